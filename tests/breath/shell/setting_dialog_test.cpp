// The setting dialog: what it shows, what O.K saves, the port search.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "breath/shell/setting_dialog.h"
#include "resources/breath/dialogs/setting_dialog_table.h"
#include "tests/breath/shell/window_fixture.h"
#include "tests/support/audit_trail.h"

namespace {

// Checks the setting dialog against three places: its own controls, the station's settings in
// memory and the bytes of the saved file. The dialog is built over the fixture's station, edited
// through its controls and ended by a button or accept(), after which the file is read back
// independently of the station. The port search is passed in as a function, so its result can be
// chosen without any port. One test also follows saves into the event log.
BreathSettings SettingsInFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Zeroed first, so a file that cannot be opened reads as all zeros and not as leftover memory.
    BreathSettings settings{};
    // The settings are the first bytes of the file and are read as the raw struct, so
    // BreathSettings must keep the layout the station writes.
    in.read(reinterpret_cast<char*>(&settings), sizeof settings);
    return settings;
}

// T must be the control's real class: qobject_cast gives null for another one, and the callers use
// the result directly.
template <typename T>
T* Control(const BreathSettingDialog& dialog, int id) {
    return qobject_cast<T*>(dialog.control(id));
}

TEST_F(BreathWindowTest, TheSettingDialogShowsTheSettingsInForce) {
    // Changed before the dialog is built, which fills its controls from the station's settings.
    station_->config().settings.mode = 1;
    station_->config().settings.useWebCamera = 1;
    BreathSettingDialog dialog(*station_);
    EXPECT_EQ(dialog.windowTitle(), "Setting");
    EXPECT_EQ(Control<QComboBox>(dialog, kBreathSettingModeCombo)->currentText(), "Normal");
    EXPECT_EQ(Control<QComboBox>(dialog, kBreathSettingPortCombo)->count(), 20);
    EXPECT_EQ(Control<QComboBox>(dialog, kBreathSettingPortCombo)->currentText(), "COM5");
    EXPECT_EQ(Control<QComboBox>(dialog, kBreathSettingSpeedCombo)->currentText(), "19200");
    EXPECT_EQ(Control<QLineEdit>(dialog, kBreathSettingLowEdit)->text(), "0.050");
    EXPECT_EQ(Control<QLineEdit>(dialog, kBreathSettingHighEdit)->text(), "0.200");
    EXPECT_TRUE(Control<QCheckBox>(dialog, kBreathSettingWebCamCheck)->isChecked());
    EXPECT_FALSE(Control<QCheckBox>(dialog, kBreathSettingCardCheck)->isChecked());
    EXPECT_FALSE(Control<QCheckBox>(dialog, kBreathSettingSoundCheck)->isChecked());
}

TEST_F(BreathWindowTest, OkStoresTheEditsAsTypedAndWritesTheFile) {
    BreathSettingDialog dialog(*station_);
    Control<QComboBox>(dialog, kBreathSettingModeCombo)->setCurrentIndex(1);
    // The combo's index is stored as it is: 11 stands for COM12.
    Control<QComboBox>(dialog, kBreathSettingPortCombo)->setCurrentIndex(11);
    Control<QComboBox>(dialog, kBreathSettingSpeedCombo)->setCurrentIndex(3);
    // Low above high is accepted; only the first nine characters count.
    Control<QLineEdit>(dialog, kBreathSettingLowEdit)->setText("  0.3xyz");
    Control<QLineEdit>(dialog, kBreathSettingHighEdit)->setText("0.0500001234");
    Control<QCheckBox>(dialog, kBreathSettingCardCheck)->setChecked(true);
    Control<QCheckBox>(dialog, kBreathSettingSoundCheck)->setChecked(true);
    QTest::mouseClick(dialog.control(kBreathSettingOkButton), Qt::LeftButton);

    const BreathSettings saved = SettingsInFile(station_->configPath());
    EXPECT_EQ(saved.mode, 1);
    EXPECT_EQ(saved.portIndex, 11);
    EXPECT_EQ(saved.speedIndex, 3);
    // "  0.3xyz" is eight characters, so none are cut; the leading spaces are skipped and the
    // number ends at the x, leaving 0.3.
    EXPECT_FLOAT_EQ(saved.lowThreshold, 0.3f);
    EXPECT_FLOAT_EQ(saved.highThreshold, 0.0500001f);  // "0.0500001" of "0.0500001234"
    EXPECT_EQ(saved.useCardSystem, 1);
    EXPECT_EQ(saved.useSound, 1);
    // The web camera box was not touched and must keep its old value.
    EXPECT_EQ(saved.useWebCamera, 0);
    EXPECT_EQ(saved.entryCount, 300);
    // The size takes in the 300 subject entries, so a save that wrote the settings alone would
    // fail here.
    EXPECT_EQ(std::filesystem::file_size(station_->configPath()), 12036u);
    // The running station must use the new value too, without loading the file again.
    EXPECT_FLOAT_EQ(station_->config().settings.lowThreshold, 0.3f);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(BreathWindowTest, TheAboutTellsTheKeyAndEachSaveNotesWhatItChanged) {
    ASSERT_TRUE(LoadStationTests(*station_).empty());
    // Evidence has to be started before the dialog is built, since the help text quotes the key's
    // fingerprint and the saves below are logged.
    ASSERT_TRUE(station_->StartEvidence().ok());
    {
        BreathSettingDialog dialog(*station_);
        EXPECT_TRUE(dialog.whatsThis().contains(
            QString::fromStdString(station_->evidenceKey()->ReadableFingerprint())))
            << dialog.whatsThis().toStdString();
        Control<QLineEdit>(dialog, kBreathSettingLowEdit)->setText("0.3");
        QTest::mouseClick(dialog.control(kBreathSettingOkButton), Qt::LeftButton);
    }
    // A registration, then a deletion, each saved as the registration dialog does.
    BreathSubjectEntry added{};
    SetEntryText(added.id, sizeof added.id, "NEW-1");
    station_->config().subjects.push_back(added);
    ASSERT_TRUE(station_->Save().saved);
    // The first entry is ID0, which the log must name as deleted; NEW-1 was added at the end and
    // stays.
    station_->config().subjects.erase(station_->config().subjects.begin());
    ASSERT_TRUE(station_->Save().saved);

    // Events may still be waiting to be written, so the log is read only once the queue is idle.
    station_->events()->WaitIdle();
    const std::vector<std::string> events = AuditTrailAt(base_.path() + "Data/" + kEventLogName);
    for (const char* expected : {"start: ", "settings-changed: lowThreshold 0.050 -> 0.300",
                                 "subject-registered: ID NEW-1", "subject-deleted: ID ID0"}) {
        EXPECT_TRUE(AuditTrailHas(events, expected))
            << expected << " not in " << ::testing::PrintToString(events);
    }
    // The start and three saves make four. A save that repeated an earlier change, or logged an
    // untouched setting, would raise the count.
    EXPECT_EQ(events.size(), 4u) << ::testing::PrintToString(events);
}

TEST_F(BreathWindowTest, AThresholdThatIsNoNumberIsStoredAsZero) {
    BreathSettingDialog dialog(*station_);
    Control<QLineEdit>(dialog, kBreathSettingLowEdit)->setText("abc");
    // Calls what O.K leads to directly, without the button.
    dialog.accept();
    EXPECT_EQ(SettingsInFile(station_->configPath()).lowThreshold, 0.0f);
}

TEST_F(BreathWindowTest, APortSearchSavesAtOnceAndExitKeepsIt) {
    // The third argument replaces the real search and reports index 11, so the result does not
    // depend on the machine's ports.
    BreathSettingDialog dialog(*station_, nullptr, [] { return std::optional<int>(11); });
    // A pending edit that the search's immediate save must not carry into the file.
    Control<QComboBox>(dialog, kBreathSettingModeCombo)->setCurrentIndex(1);
    QTest::mouseClick(dialog.control(kBreathSettingPortSearchButton), Qt::LeftButton);
    EXPECT_EQ(messages_.texts(), std::vector<std::string>{"Port serach O.K"});
    EXPECT_EQ(Control<QComboBox>(dialog, kBreathSettingPortCombo)->currentText(), "COM12");
    QTest::mouseClick(dialog.control(kBreathSettingExitButton), Qt::LeftButton);
    const BreathSettings saved = SettingsInFile(station_->configPath());
    EXPECT_EQ(saved.portIndex, 11);
    EXPECT_EQ(saved.mode, 0);  // the other edits were dropped
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST_F(BreathWindowTest, APortSearchThatFindsNothingSaysSo) {
    // An empty optional is how a search reports that it found nothing.
    BreathSettingDialog dialog(*station_, nullptr, [] { return std::optional<int>(); });
    QTest::mouseClick(dialog.control(kBreathSettingPortSearchButton), Qt::LeftButton);
    EXPECT_EQ(messages_.texts(), std::vector<std::string>{"Port serach fail"});
    // The index must still be 4; the 0 of an unreadable file would fail as well.
    EXPECT_EQ(SettingsInFile(station_->configPath()).portIndex, 4);
}

}  // namespace
