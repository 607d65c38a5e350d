/*
 * Runs the registration dialog against a config file that is created and loaded afresh for each
 * test, so tests share no state on disk. Open() builds the dialog over the loaded config, the sort
 * state and the optional card service, and gives it a callback that saves to the same file.
 * Changes to the config, and UseCards(), belong before Open(), which hands over the card service
 * as it is at that moment. Register() and Delete() then type, press and wait for a card request to
 * end, and the message recorder holds what the dialog said.
 */
#pragma once
// A registration dialog over a fresh BREATH.CFG in a scratch folder, with
// recorded messages and, for the card tests, a reader over simulated cards.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <memory>

#include "breath/card/card_service.h"
#include "breath/station/breath_config.h"
#include "breath/subjects/gls_list.h"
#include "breath/subjects/registration_dialog.h"
#include "platform/message_box.h"
#include "resources/breath/dialogs/registration_dialog_table.h"
#include "tests/breath/card/card_folder.h"
#include "tests/support/qt_app.h"
#include "tests/support/scratch_folder.h"

class RegistrationTest : public testing::Test {
  protected:
    void SetUp() override {
        TestApp();
        // The new file is loaded back, so each test starts from what a load yields: 300 entries
        // and the spare room that comes with them.
        ASSERT_TRUE(CreateBreathConfig(config_, configPath()));
        ASSERT_TRUE(LoadBreathConfig(config_, configPath()).opened);
    }

    std::string configPath() const { return base_.path() + kBreathConfigName; }

    // Keeps the first `count` placeholder entries only (positions 0 .. count - 1).
    void KeepEntries(std::size_t count) { config_.subjects.resize(count); }

    // A second call replaces the dialog, so references from an earlier call are then dangling.
    BreathRegistrationDialog& Open() {
        dialog_ = std::make_unique<BreathRegistrationDialog>(
            config_, sort_, cards_.get(),
            [this](std::string& cause) {
                // Cleared first, so that an error left by some earlier call is not reported as the
                // cause of this save.
                errno = 0;
                if (SaveBreathConfig(config_, configPath())) {
                    return true;
                }
                cause = std::strerror(errno);
                return false;
            },
            configPath());
        dialog_->show();
        return *dialog_;
    }

    void Type(const QString& id, const QString& name) {
        // Setting the property by name works on the plain widget that control() returns, without a
        // cast to its edit type.
        dialog_->control(kBreathRegistrationIdEdit)->setProperty("text", id);
        dialog_->control(kBreathRegistrationNameEdit)->setProperty("text", name);
    }
    void Press(int buttonId) {
        // The cast yields null when the id is not a push button, so only button ids may be passed.
        QTest::mouseClick(qobject_cast<QPushButton*>(dialog_->control(buttonId)), Qt::LeftButton);
    }
    // Waits for the card request a press started.
    void WaitForCard() {
        // Returns at once when no request is running. A failed assertion ends only this helper;
        // the calling test goes on, already marked as failed.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !dialog_->busy(); }, 10000));
    }
    void Register(const QString& id, const QString& name) {
        Type(id, name);
        Press(kBreathRegistrationRegisterButton);
        WaitForCard();
    }
    void Delete(const QString& id, const QString& name) {
        Type(id, name);
        Press(kBreathRegistrationDeleteButton);
        WaitForCard();
    }
    QString Cell(int row, int column) const { return dialog_->list()->CellText(row, column); }

    // Turns the card system on with a reader over the simulated cards.
    void UseCards(card::CardKeyBytes key = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}) {
        config_.settings.useCardSystem = 1;
        cards_ = std::make_unique<CardService>(
            std::make_unique<card::SimulatedCardReader>(cardFolder_.path()), key);
        // The callback writes to this local, so the function has to stay here until the answer
        // comes. A reader that fails to open leaves it false and the wait runs out after 10
        // seconds.
        bool opened = false;
        QObject context;
        cards_->OpenReader(&context, [&](bool ok) { opened = ok; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return opened; }, 10000));
    }

    ScratchFolder base_;
    ScratchFolder cardsScratch_;
    CardFolder cardFolder_{cardsScratch_.path()};
    BreathConfig config_;
    BreathSortState sort_;
    std::unique_ptr<CardService> cards_;
    // Declared after the config, sort state and card service it was given, so it is destroyed
    // before them.
    std::unique_ptr<BreathRegistrationDialog> dialog_;
    MessageRecorder messages_{MessageAnswer::No};
};
