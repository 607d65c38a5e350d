// The backup dialog on the offscreen platform: its fields, its messages, the
// folder picker, the copy behind the progress dialog and the exit request.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>

#include "platform/message_box.h"
#include "qervo/backup/backup_dialog.h"
#include "qervo/backup/backup_messages.h"
#include "qervo/backup/last_backup_target.h"
#include "resources/qervo/dialogs/backup_dialog_table.h"
#include "tests/qervo/backup/backup_fixture.h"
#include "tests/qervo/open_message_box.h"
#include "tests/support/qt_app.h"
#include "tests/support/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

constexpr int kCopyTimeoutMs = 60'000;

class BackupDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TestApp();
        // The last target lives in the operator's settings: the test's own.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           QString::fromStdString(scratch_.path() + "config"));
        program_ = scratch_.path() + "station/";
        MakeFolder(program_);
        FillWorkingFolder(program_);
        inputs_ = {program_, program_ + "Data/QERVO_2016.DAT", 31};
        // The chooser's first folder is the home folder: the test's own, so a
        // backup taken there by mistake moves nothing of the machine's.
        home_ = qgetenv("HOME");
        MakeFolder(scratch_.path() + "home");
        qputenv("HOME", QByteArray::fromStdString(scratch_.path() + "home"));
    }
    void TearDown() override { qputenv("HOME", home_); }

    QString Text(BackupDialog& dialog, int id) {
        QWidget* control = dialog.control(id);
        if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            return edit->text();
        }
        return qobject_cast<QLabel*>(control)->text();
    }

    // Shows the dialog and lets it run its opening checks (which may close it).
    void Open(BackupDialog& dialog) {
        dialog.show();
        QTest::qWait(20);
    }

    // Backup and Yes to the question: the folder chooser, window-modal.
    QFileDialog* OpenPicker(BackupDialog& dialog) {
        QTest::mouseClick(qobject_cast<QPushButton*>(dialog.control(kBackupButton)),
                          Qt::LeftButton);
        QFileDialog* picker = dialog.targetPicker();
        if (picker != nullptr) {
            EXPECT_EQ(picker->windowTitle(), "Select a target drive and folder");
            EXPECT_EQ(picker->fileMode(), QFileDialog::Directory);
            EXPECT_EQ(picker->windowModality(), Qt::WindowModal);
        }
        return picker;
    }

    // The chooser's Directory field.
    static QLineEdit* NameField(QFileDialog* picker) {
        return picker->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    }

    // `typed` written into the chooser's Directory field over what it offered,
    // and Return pressed, as the operator names a folder.
    static void TypeIntoChooser(QFileDialog* picker, const QString& typed) {
        QLineEdit* field = NameField(picker);
        ASSERT_NE(field, nullptr);
        // The chooser has the keyboard, in its Directory field: keys typed
        // elsewhere (its list) would write other names into the field.
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == picker; }));
        field->setFocus();
        ASSERT_TRUE(field->hasFocus());
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, typed);
        QTest::keyClick(field, Qt::Key_Return);
    }

    // `target` typed into the folder chooser: an existing folder or a new one.
    void BackupTo(BackupDialog& dialog, const std::string& target) {
        QFileDialog* picker = OpenPicker(dialog);
        ASSERT_NE(picker, nullptr);
        TypeIntoChooser(picker, QString::fromStdString(target));
        EXPECT_EQ(dialog.targetPicker(), nullptr) << "the chooser took " << target;
    }

    ScratchFolder scratch_;
    QByteArray home_;
    std::string program_;
    BackupDialogInputs inputs_;
};

TEST_F(BackupDialogTest, ShowsTheDataFileItsPeriodAndThePhotoFolder) {
    MessageRecorder messages;
    BackupDialog dialog(inputs_);
    Open(dialog);
    EXPECT_EQ(dialog.windowTitle(), "Backup");
    EXPECT_EQ(Text(dialog, kBackupDataFileEdit).toStdString(), program_ + "Data/QERVO_2016.DAT");
    EXPECT_EQ(Text(dialog, kBackupPeriodLabel), "2016/03/01 ~ 2016/03/31");
    EXPECT_EQ(Text(dialog, kBackupPhotoFolderEdit).toStdString(), program_ + "Photo");
    EXPECT_TRUE(messages.texts().empty());
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(BackupDialogTest, OpeningMessages) {
    struct Case {
        const char* name;
        int recordCount;
        std::string dataFile;
        std::string message;
        bool closes;
    };
    const Case cases[] = {
        {"no records in memory", 0, inputs_.dataFilePath, kEmptyDataFileMessage, true},
        {"data file missing", 5, program_ + "Data/QERVO_2099.DAT", kFileOpenFailMessage, false},
    };
    for (const Case& c : cases) {
        MessageRecorder messages;
        BackupDialog dialog({program_, c.dataFile, c.recordCount});
        Open(dialog);
        QTRY_COMPARE(messages.texts().size(), 1u);
        EXPECT_EQ(messages.texts().front(), c.message) << c.name;
        EXPECT_EQ(dialog.isVisible(), !c.closes) << c.name;
        EXPECT_TRUE(Text(dialog, kBackupDataFileEdit).isEmpty()) << c.name;
        EXPECT_TRUE(Text(dialog, kBackupPeriodLabel).isEmpty()) << c.name;
    }
}

// The question holds the backup up, not the event loop: the chooser opens
// only once it is answered Yes.
TEST_F(BackupDialogTest, TheBackupQuestionWaitsWithoutHoldingTheEventLoop) {
    BackupDialog dialog(inputs_);
    Open(dialog);
    ASSERT_TRUE(ReturnsWhileItsBoxIsUp([&] {
        QTest::mouseClick(qobject_cast<QPushButton*>(dialog.control(kBackupButton)),
                          Qt::LeftButton);
    }));
    QMessageBox* box = WaitForMessageBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QString::fromLatin1(kBackupQuestion));
    EXPECT_EQ(box->parentWidget(), &dialog);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(TimerFiresWhileUp(box));
    EXPECT_EQ(dialog.targetPicker(), nullptr);
    Answer(box, QMessageBox::Yes);
    ASSERT_NE(dialog.targetPicker(), nullptr);
    dialog.targetPicker()->reject();
    QTest::qWait(20);
    EXPECT_EQ(dialog.job(), nullptr);
    EXPECT_TRUE(dialog.isVisible());
}

// A first backup: the chooser offers "QERVO" in the home folder; a new folder
// typed there is made, one level deep, and receives the backup.
TEST_F(BackupDialogTest, BackupToATypedNewFolderThenAsksTheStationToEnd) {
    const TreePicture photo = PictureOf(program_ + "Photo");
    const std::string target = scratch_.path() + "QERVO";
    ASSERT_FALSE(fs::exists(target));
    MessageRecorder messages(MessageAnswer::Yes);
    BackupDialog dialog(inputs_);
    QSignalSpy exitRequests(&dialog, &BackupDialog::exitRequested);
    Open(dialog);

    QFileDialog* picker = OpenPicker(dialog);
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(NameField(picker)->text(), "QERVO");
    EXPECT_EQ(picker->directory().absolutePath(), QDir::homePath());
    // Typed, it can be taken with the Choose button as well as with Return.
    QLineEdit* field = NameField(picker);
    field->setText(QString::fromStdString(target));
    auto* buttons = picker->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    ASSERT_FALSE(buttons->buttons().isEmpty());
    QAbstractButton* choose = buttons->buttons().front();
    for (QAbstractButton* button : buttons->buttons()) {
        if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole) {
            choose = button;
        }
    }
    EXPECT_TRUE(choose->isEnabled()) << choose->text().toStdString();
    TypeIntoChooser(picker, QString::fromStdString(target));
    ASSERT_EQ(dialog.targetPicker(), nullptr) << "the chooser took the new folder";
    ASSERT_NE(dialog.progressDialog(), nullptr) << "a progress dialog while the copy runs";
    QTRY_COMPARE_WITH_TIMEOUT(exitRequests.count(), 1, kCopyTimeoutMs);

    ASSERT_EQ(messages.texts().size(), 2u);
    EXPECT_EQ(messages.texts()[0], kBackupQuestion);
    EXPECT_EQ(messages.texts()[1], kBackupCompletedMessage);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(PictureOf(target + "/Photo"), photo);
    EXPECT_TRUE(fs::exists(target + "/Data/QERVO_2016.DAT"));
    EXPECT_TRUE(fs::is_empty(program_ + "Data"));
    EXPECT_TRUE(fs::is_empty(program_ + "Photo"));
    EXPECT_EQ(LastBackupTarget().toStdString(), target) << "the next chooser starts there";
}

// A backup killed part way leaves temporaries in the target. Run again into
// the same folder (the chooser opens there, Choose takes it as it is), it
// completes, and nothing of the killed run is left.
TEST_F(BackupDialogTest, ABackupKilledPartWayRunsAgainIntoTheSameFolder) {
    AddPhotos(program_, 300, 2000);
    const TreePicture photo = PictureOf(program_ + "Photo");
    const std::string target = scratch_.path() + "QERVO";
    MakeFolder(target);
    RememberBackupTarget(QString::fromStdString(target));
    KillBackupAfter({program_, target}, 150);
    ASSERT_GT(CountTemporaries(target), 0) << "the kill should leave temporaries behind";

    MessageRecorder messages(MessageAnswer::Yes);
    BackupDialog dialog(inputs_);
    QSignalSpy exitRequests(&dialog, &BackupDialog::exitRequested);
    Open(dialog);
    QFileDialog* picker = OpenPicker(dialog);
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->directory().absolutePath().toStdString() + "/QERVO", target);
    EXPECT_EQ(NameField(picker)->text(), "QERVO") << "the last target's name offered";
    QTest::keyClick(NameField(picker), Qt::Key_Return);  // taken as offered
    QTRY_COMPARE_WITH_TIMEOUT(exitRequests.count(), 1, kCopyTimeoutMs);

    EXPECT_EQ(messages.texts().back(), kBackupCompletedMessage);
    EXPECT_EQ(CountTemporaries(target), 0);
    EXPECT_TRUE(PictureOf(target + "/Photo") == photo) << "every photo copied whole";
    EXPECT_FALSE(fs::exists(target + "/QERVO"));
    EXPECT_TRUE(fs::is_empty(program_ + "Photo"));
}

TEST_F(BackupDialogTest, RefusedOrDeclinedBackupsChangeNothing) {
    fs::create_symlink(program_ + "Photo", scratch_.path() + "photo_link");
    const TreePicture before = PictureOf(program_);
    struct Case {
        const char* name;
        MessageAnswer answer;
        std::string target;
        std::vector<std::string> messages;
    };
    const std::string station = program_.substr(0, program_.size() - 1);
    const Case cases[] = {
        {"No to the question", MessageAnswer::No, "", {kBackupQuestion}},
        {"inside the working folder",
         MessageAnswer::Yes,
         program_ + "QERVO",
         {kBackupQuestion, kInsideWorkingFolderMessage}},
        {"inside through a link",
         MessageAnswer::Yes,
         scratch_.path() + "photo_link/QERVO",
         {kBackupQuestion, kInsideWorkingFolderMessage}},
        {"the working folder itself",
         MessageAnswer::Yes,
         station,
         {kBackupQuestion, kInsideWorkingFolderMessage}},
        {"the folder that holds the working folder",
         MessageAnswer::Yes,
         scratch_.path(),
         {kBackupQuestion, kHoldsWorkingFolderMessage}},
        {"the root of the file system",
         MessageAnswer::Yes,
         "/",
         {kBackupQuestion, kFileSystemRootMessage}},
        // As keys landing in the field after it lost the keyboard wrote it.
        {"two folders",
         MessageAnswer::Yes,
         R"("/" "tmp")",
         {kBackupQuestion, kNotOneFolderMessage}},
    };
    for (const Case& c : cases) {
        MessageRecorder messages(c.answer);
        BackupDialog dialog(inputs_);
        QSignalSpy exitRequests(&dialog, &BackupDialog::exitRequested);
        Open(dialog);
        if (c.answer == MessageAnswer::No) {
            QTest::mouseClick(qobject_cast<QPushButton*>(dialog.control(kBackupButton)),
                              Qt::LeftButton);
            EXPECT_EQ(dialog.targetPicker(), nullptr) << c.name;
        } else {
            BackupTo(dialog, c.target);
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(messages.texts(), c.messages) << c.name;
        EXPECT_EQ(dialog.job(), nullptr) << c.name;
        EXPECT_EQ(exitRequests.count(), 0) << c.name;
        EXPECT_TRUE(dialog.isVisible()) << c.name;
        EXPECT_EQ(PictureOf(program_), before) << c.name;
        EXPECT_FALSE(fs::exists(program_ + "QERVO")) << c.name;
    }
}

TEST_F(BackupDialogTest, WhatTheCentralDatabaseLacksIsSentFirstAndCountedInTheQuestion) {
    struct Case {
        int stillMissing;
        std::string question;
    };
    const Case cases[] = {
        {0, kBackupQuestion},
        {1, std::string("1 test has not reached the central results database yet")},
        {12, std::string("12 tests have not reached the central results database yet")},
    };
    for (const Case& c : cases) {
        MessageRecorder messages(MessageAnswer::No);
        std::function<void(int)> answer;
        inputs_.sendToCentral = [&answer](std::function<void(int)> done) {
            answer = std::move(done);
        };
        BackupDialog dialog(inputs_);
        Open(dialog);
        auto* backup = qobject_cast<QPushButton*>(dialog.control(kBackupButton));
        QTest::mouseClick(backup, Qt::LeftButton);
        ASSERT_TRUE(answer) << c.stillMissing;
        EXPECT_FALSE(backup->isEnabled()) << "no second backup while the tests are sent";
        EXPECT_TRUE(messages.texts().empty());
        answer(c.stillMissing);
        ASSERT_EQ(messages.texts().size(), 1u);
        EXPECT_EQ(messages.texts()[0].substr(0, c.question.size()), c.question);
        EXPECT_NE(messages.texts()[0].find(kBackupQuestion), std::string::npos);
        EXPECT_TRUE(backup->isEnabled());
        EXPECT_EQ(dialog.targetPicker(), nullptr) << "No to the question";
    }
}

TEST_F(BackupDialogTest, AFailedCopyNamesTheFileAndDeletesNothing) {
    const std::string pipePath = program_ + "Photo/A100/pipe";
    ASSERT_EQ(mkfifo(pipePath.c_str(), 0644), 0);
    const TreePicture before = PictureOf(program_);
    MessageRecorder messages(MessageAnswer::Yes);
    BackupDialog dialog(inputs_);
    QSignalSpy exitRequests(&dialog, &BackupDialog::exitRequested);
    Open(dialog);

    BackupTo(dialog, scratch_.path() + "QERVO");
    QTRY_COMPARE_WITH_TIMEOUT(messages.texts().size(), 2u, kCopyTimeoutMs);

    EXPECT_NE(messages.texts()[1].find(pipePath), std::string::npos) << messages.texts()[1];
    EXPECT_NE(messages.texts()[1].find("Nothing was deleted"), std::string::npos);
    QTRY_COMPARE(dialog.job(), nullptr);
    EXPECT_EQ(exitRequests.count(), 0);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(PictureOf(program_), before);
}

TEST_F(BackupDialogTest, AFileInTheTargetIsReplacedOnlyAfterAsking) {
    const std::string target = scratch_.path() + "QERVO";
    MakeFolder(target + "/Data");
    WriteFile(target + "/Data/QERVO_2016.DAT", "last month");
    const TreePicture before = PictureOf(program_);
    MessageRecorder messages(MessageAnswer::Yes);
    int questions = 0;
    // Yes to the backup, No to replacing the file.
    SetMessageResponder([&](const MessageRequest& request) {
        if (request.buttons == MessageButtons::Ok) {
            return MessageAnswer::Ok;
        }
        return ++questions == 1 ? MessageAnswer::Yes : MessageAnswer::No;
    });
    BackupDialog dialog(inputs_);
    Open(dialog);
    BackupTo(dialog, target);
    QTRY_COMPARE_WITH_TIMEOUT(questions, 2, kCopyTimeoutMs);
    QTRY_COMPARE(dialog.job(), nullptr);
    EXPECT_EQ(PictureOf(program_), before);
    EXPECT_EQ(PictureOf(target + "/Data").at("QERVO_2016.DAT").bytes, "last month");
}

// The copy waits on its thread for the answer to the replace question; the
// window goes on (timers, the progress) while the box is up.
TEST_F(BackupDialogTest, TheReplaceQuestionHoldsOnlyTheCopy) {
    const std::string target = scratch_.path() + "QERVO";
    MakeFolder(target + "/Data");
    WriteFile(target + "/Data/QERVO_2016.DAT", "last month");
    const TreePicture before = PictureOf(program_);
    BackupDialog dialog(inputs_);
    Open(dialog);
    QTest::mouseClick(qobject_cast<QPushButton*>(dialog.control(kBackupButton)), Qt::LeftButton);
    Answer(WaitForMessageBox(), QMessageBox::Yes);
    ASSERT_NE(dialog.targetPicker(), nullptr);
    TypeIntoChooser(dialog.targetPicker(), QString::fromStdString(target));
    ASSERT_NE(dialog.job(), nullptr) << "the chooser took " << target;

    QMessageBox* replace = WaitForMessageBox(kCopyTimeoutMs);
    ASSERT_NE(replace, nullptr);
    EXPECT_NE(replace->text().indexOf("QERVO_2016.DAT"), -1) << replace->text().toStdString();
    EXPECT_EQ(replace->standardButtons(), QMessageBox::Yes | QMessageBox::No);
    EXPECT_TRUE(TimerFiresWhileUp(replace));
    EXPECT_NE(dialog.job(), nullptr) << "the copy waits for the answer";
    Answer(replace, QMessageBox::No);
    QTRY_COMPARE_WITH_TIMEOUT(dialog.job(), nullptr, kCopyTimeoutMs);
    EXPECT_EQ(PictureOf(program_), before);
    EXPECT_EQ(PictureOf(target + "/Data").at("QERVO_2016.DAT").bytes, "last month");
}

}  // namespace
