// The dialogs the main window opens: registration, results (with the ID
// selector, the photo and the spreadsheet export) and backup, reached by the
// toolbar, Ctrl+B and the context menu.
#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTest>

#include "common/controls/toolbar.h"
#include "qervo/backup/backup_dialog.h"
#include "qervo/camera/photo_view.h"
#include "qervo/record_messages/record_file_messages.h"
#include "qervo/results/record_list.h"
#include "qervo/results/result_dialog.h"
#include "qervo/shell/main_frame.h"
#include "qervo/store/data_folder.h"
#include "qervo/store/record_texts.h"
#include "qervo/subjects/registration_dialog.h"
#include "qervo/subjects/selection_dialog.h"
#include "qervo/subjects/subject_list.h"
#include "qervo/subjects/subject_registration.h"
#include "resources/qervo/dialogs/backup_dialog_table.h"
#include "tests/qervo/shell/window/fake_analyzer.h"
#include "tests/qervo/shell/window/window_fixture.h"

namespace {

namespace fs = std::filesystem;

TestRecord Record(const char* id, const char* name, std::time_t time, bool photo) {
    TestRecord record{};
    std::strncpy(record.id, id, sizeof record.id - 1);
    std::strncpy(record.name, name, sizeof record.name - 1);
    record.testTime = time;
    record.mode = 1;
    record.value = 0.02f;
    record.photoFlag = photo ? 1 : 0;
    return record;
}

class StationDialogsTest : public ShellWindowTest {
  protected:
    void SetUp() override {
        ShellWindowTest::SetUp();
        fs::create_directories(program_.path() + "Data");
        ASSERT_TRUE(
            ReportLoadResult(station_.records().Load(YearlyDataPath(station_.folder(), 2026))));
    }

    void ShowFrame() {
        Frame().resize(900, 700);
        Frame().show();
        QApplication::setActiveWindow(&Frame());
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Frame()));
    }

    void ClickToolButton(int commandId) {
        for (QAction* action : Frame().toolBar().CommandButtons()) {
            if (action->data().toInt() == commandId) {
                QTest::mouseClick(Frame().toolBar().widgetForAction(action), Qt::LeftButton);
                return;
            }
        }
        FAIL() << "no toolbar button " << commandId;
    }

    // The one visible dialog of type T the main window has open.
    template <typename T>
    T* OpenDialog() {
        T* found = nullptr;
        for (T* dialog : Frame().findChildren<T*>()) {
            if (dialog->isVisible()) {
                EXPECT_EQ(found, nullptr) << "two dialogs open";
                found = dialog;
            }
        }
        return found;
    }

    template <typename T>
    bool WaitForClosed() {
        return WaitFor([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return OpenDialog<T>() == nullptr;
        });
    }

    ResultDialog& Results() {
        ResultDialog* dialog = View().resultDialog();
        EXPECT_NE(dialog, nullptr);
        return *dialog;
    }

    void AppendTest(const TestRecord& record) { AppendOrExit(station_.records(), record, false); }
};

TEST_F(StationDialogsTest, ToolbarShortcutAndContextMenuOpenTheirDialogs) {
    AppendTest(Record("NONE", "ANYBODY", kMarch2026, false));  // Backup needs a record to stay open
    ShowFrame();

    ClickToolButton(kRegistrationCommand);
    RegistrationDialog* registration = OpenDialog<RegistrationDialog>();
    ASSERT_NE(registration, nullptr);
    EXPECT_TRUE(registration->isModal());
    registration->reject();
    ASSERT_TRUE(WaitForClosed<RegistrationDialog>());

    // The result dialog exists hidden from the start; the button shows it.
    ResultDialog* results = View().resultDialog();
    ASSERT_NE(results, nullptr);
    EXPECT_FALSE(results->isVisible());
    ClickToolButton(kResultCommand);
    EXPECT_EQ(OpenDialog<ResultDialog>(), results);
    EXPECT_EQ(results->loadedPath(), YearlyDataPath(station_.folder(), 2026));
    EXPECT_TRUE(results->showsCurrentFile());
    QTest::mouseClick(results->control(kResultExitButton), Qt::LeftButton);
    EXPECT_FALSE(results->isVisible());
    ClickToolButton(kResultCommand);  // the same dialog again, its filter kept
    EXPECT_EQ(OpenDialog<ResultDialog>(), results);
    results->hide();

    // Backup: Ctrl+B anywhere in the window.
    QApplication::setActiveWindow(&Frame());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Frame()));
    QTest::keyClick(&View(), Qt::Key_B, Qt::ControlModifier);
    BackupDialog* backup = OpenDialog<BackupDialog>();
    ASSERT_NE(backup, nullptr);
    EXPECT_TRUE(backup->isModal());
    auto* dataFile = qobject_cast<QLineEdit*>(backup->control(kBackupDataFileEdit));
    EXPECT_EQ(dataFile->text().toStdString(), YearlyDataPath(station_.folder(), 2026));
    backup->reject();
    ASSERT_TRUE(WaitForClosed<BackupDialog>());

    // ... and Backup… in the context menus of the view and the toolbar.
    ASSERT_TRUE(View().actions().contains(Frame().backupAction()));
    EXPECT_EQ(View().contextMenuPolicy(), Qt::ActionsContextMenu);
    EXPECT_EQ(Frame().backupAction()->text(), QString::fromUtf8("Backup…"));
    std::unique_ptr<QMenu> toolbarMenu(Frame().createPopupMenu());
    ASSERT_TRUE(toolbarMenu->actions().contains(Frame().backupAction()));
    Frame().backupAction()->trigger();
    ASSERT_NE(OpenDialog<BackupDialog>(), nullptr);
    OpenDialog<BackupDialog>()->reject();
    ASSERT_TRUE(WaitForClosed<BackupDialog>());

    // The toolbar keeps its seven buttons; Settings' flyby help names the backup.
    ASSERT_EQ(Frame().toolBar().CommandButtons().size(), 7);
    for (QAction* button : Frame().toolBar().CommandButtons()) {
        if (button->data().toInt() == kSettingsCommand) {
            EXPECT_TRUE(button->statusTip().contains("Ctrl+B"))
                << button->statusTip().toStdString();
            EXPECT_EQ(button->toolTip(), "setting (F8)");
        }
    }
    EXPECT_TRUE(messages_.texts().empty());
}

TEST_F(StationDialogsTest, RegistrationSavesTheTableAndNamesTheFileWhenItCannot) {
    ShowFrame();
    Command(kRegistrationCommand);
    RegistrationDialog* registration = OpenDialog<RegistrationDialog>();
    ASSERT_NE(registration, nullptr);
    QTest::keyClicks(registration->control(kRegistrationIdEdit), "B12");
    QTest::keyClicks(registration->control(kRegistrationNameEdit), "Berta");
    QTest::mouseClick(registration->control(kRegistrationRegisterButton), Qt::LeftButton);
    QTest::mouseClick(registration->control(kRegistrationExitButton), Qt::LeftButton);
    ASSERT_TRUE(WaitForClosed<RegistrationDialog>());
    ASSERT_EQ(station_.subjects().count(), 2);
    StationConfig settings{};
    std::vector<SubjectEntry> saved;
    ASSERT_TRUE(ConfigLoad(station_.folder(), settings, saved));
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_STREQ(saved[1].id, "B12");
    EXPECT_STREQ(saved[1].name, "Berta");
    EXPECT_TRUE(messages_.texts().empty());

    // A folder in QERVO.CFG's place: the save fails and the message names the
    // file and the reason; the table stays as registered.
    fs::remove(ConfigPath(station_.folder()));
    fs::create_directory(ConfigPath(station_.folder()));
    Command(kRegistrationCommand);
    registration = OpenDialog<RegistrationDialog>();
    ASSERT_NE(registration, nullptr);
    QTest::keyClick(registration, Qt::Key_Escape);
    ASSERT_TRUE(WaitForClosed<RegistrationDialog>());
    ASSERT_EQ(messages_.texts().size(), 1u);
    const std::string& text = messages_.texts()[0];
    EXPECT_EQ(
        text.rfind("QERVO.CFG could not be written: " + ConfigPath(station_.folder()) + ": ", 0),
        0u)
        << text;
    EXPECT_EQ(station_.subjects().count(), 2);
}

TEST_F(StationDialogsTest, ResultDialogFollowsNewTestsSubjectsAndTheYearsEnd) {
    AppendTest(Record("NONE", "ANYBODY", kMarch2026, false));
    Command(kResultCommand);
    ResultDialog& results = Results();
    ASSERT_EQ(results.rowCount(), 1);

    // A test stored while the dialog is open shows on top.
    AppendTest(Record("NONE", "ANYBODY", kMarch2026 + 60, false));
    ASSERT_EQ(results.rowCount(), 2);
    EXPECT_EQ(results.CellText(0, 3).toStdString(), "12:01:00");

    // A subject registered meanwhile is known to the ID filter.
    station_.subjects().Append(MakeSubjectEntry("C3", "Carl"));
    results.SetChosenId("C3");
    QTest::mouseClick(results.control(kResultOkButton), Qt::LeftButton);
    EXPECT_TRUE(messages_.texts().empty());
    EXPECT_EQ(results.rowCount(), 0);

    // The year's end: the first test of the new year still goes into the old
    // file; then the dialog shows the new, empty file.
    SetClockForTesting([] { return kJanuary2027; });
    AppendTest(Record("NONE", "ANYBODY", kJanuary2027, false));
    ASSERT_TRUE(
        WaitFor([&] { return results.loadedPath() == YearlyDataPath(station_.folder(), 2027); }));
    EXPECT_TRUE(results.showsCurrentFile());
    EXPECT_EQ(results.recordCount(), 0);
    EXPECT_EQ(results.windowTitle().toStdString(), YearlyDataPath(station_.folder(), 2027));
    // The new file's tests arrive under the filter in force.
    AppendTest(Record("NONE", "ANYBODY", kJanuary2027 + 5, false));
    AppendTest(Record("C3", "Carl", kJanuary2027 + 9, false));
    ASSERT_EQ(results.rowCount(), 1);
    EXPECT_EQ(results.CellText(0, 0).toStdString(), "C3");
}

TEST_F(StationDialogsTest, IdSelectorPutsTheChosenSubjectIntoTheFilter) {
    station_.subjects().SetEntries({MakeSubjectEntry("NONE", "ANYBODY"),
                                    MakeSubjectEntry("K\x80", "Euro"),  // € in the code page
                                    MakeSubjectEntry("A1", "Ann")});
    AppendTest(Record("K\x80", "Euro", kMarch2026, false));
    AppendTest(Record("A1", "Ann", kMarch2026 + 1, false));
    ShowFrame();
    Command(kResultCommand);
    ResultDialog& results = Results();

    QTest::mouseClick(results.control(kResultIdSelectButton), Qt::LeftButton);
    SelectionDialog* chooser = OpenDialog<SelectionDialog>();
    ASSERT_NE(chooser, nullptr);
    SubjectListView* list = chooser->list();
    ASSERT_EQ(list->rowCount(), 3);
    const QRect cell = list->visualRect(list->model()->index(1, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_TRUE(WaitForClosed<SelectionDialog>());

    auto* edit = qobject_cast<QLineEdit*>(results.control(kResultIdEdit));
    EXPECT_EQ(edit->text(), QString::fromUtf8("K€"));
    EXPECT_FALSE(qobject_cast<QCheckBox*>(results.control(kResultAllIdsCheck))->isChecked());
    QTest::mouseClick(results.control(kResultOkButton), Qt::LeftButton);
    EXPECT_TRUE(messages_.texts().empty()) << messages_.texts().front();
    ASSERT_EQ(results.rowCount(), 1);
    EXPECT_EQ(results.CellText(0, 1).toStdString(), "Euro");

    // Esc chooses nothing: the filter stays.
    QTest::mouseClick(results.control(kResultIdSelectButton), Qt::LeftButton);
    chooser = OpenDialog<SelectionDialog>();
    ASSERT_NE(chooser, nullptr);
    QTest::keyClick(chooser, Qt::Key_Escape);
    ASSERT_TRUE(WaitForClosed<SelectionDialog>());
    EXPECT_EQ(edit->text(), QString::fromUtf8("K€"));
}

TEST_F(StationDialogsTest, PhotoButtonShowsTheChosenTestsPhotoFoundByTheFolderRule) {
    // Photos as the camera lays them out: the folder and the file name's ID
    // part by the photo folder rule, so the ID "A/B" stays inside Photo.
    const std::time_t withPhoto = kMarch2026;
    const std::time_t photoMissing = kMarch2026 + 60;
    AppendTest(Record("A/B", "Slash", withPhoto, true));
    AppendTest(Record("A/B", "Slash", photoMissing, true));
    const std::string photoPath = program_.path() + "Photo/A%2FB/" + PhotoName("A%2FB", withPhoto);
    fs::create_directories(program_.path() + "Photo/A%2FB");
    QImage photo(40, 30, QImage::Format_RGB32);
    photo.fill(qRgb(0, 128, 255));
    ASSERT_TRUE(photo.save(QString::fromStdString(photoPath), "JPG"));

    ShowFrame();
    Command(kResultCommand);
    ResultDialog& results = Results();
    PhotoButton* button = View().results().photoButton();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->parentWidget(), &results);

    results.list()->selectRow(1);  // the older test, whose photo is there
    EXPECT_EQ(button->photoPath(), photoPath);
    QTest::mouseClick(button, Qt::LeftButton);
    PhotoView* view = View().results().photoView();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->windowTitle(), kPhotoViewTitle);
    EXPECT_EQ(view->photo().size(), QSize(40, 30));
    EXPECT_TRUE(messages_.texts().empty());

    // A photo that is not there: the button falls back to the stock picture,
    // a click tells the operator.
    results.list()->selectRow(0);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(messages_.texts(), std::vector<std::string>{kUnreadablePhotoText});
}

TEST_F(StationDialogsTest, ExcelWithoutASessionBusShowsItsMessagesAndEnds) {
    fs::copy_file(QERVO_RUNTIME_DIR "/QERVOForm.xls", program_.path() + "Resources/QERVOForm.xls");
    AppendTest(Record("NONE", "ANYBODY", kMarch2026, false));
    ScratchFolder runtime;  // holds no bus socket
    const QByteArray busAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray runtimeDir = qgetenv("XDG_RUNTIME_DIR");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.path()));

    ShowFrame();
    Command(kResultCommand);
    QTest::mouseClick(Results().control(kResultExcelButton), Qt::LeftButton);
    const bool ended = WaitFor([&] {
        return !View().results().sheetExport().IsRunning() && messages_.texts().size() >= 3;
    });
    qputenv("DBUS_SESSION_BUS_ADDRESS", busAddress);
    qputenv("XDG_RUNTIME_DIR", runtimeDir);
    ASSERT_TRUE(ended);
    ASSERT_EQ(messages_.texts().size(), 3u);
    EXPECT_EQ(messages_.texts()[0], "DDE Initialization Failed: 0x4001\n");
    EXPECT_NE(messages_.texts()[1].find("session bus"), std::string::npos) << messages_.texts()[1];
    EXPECT_EQ(messages_.texts()[2], "Connection to server fails");
    EXPECT_FALSE(View().results().sheetExport().Client().IsInitialized());
}

TEST_F(StationDialogsTest, CompletedBackupEndsTheStationAsExitDoes) {
    AppendTest(Record("NONE", "ANYBODY", kMarch2026, false));
    FakeAnalyzer analyzer(ports_.path(), 5);
    analyzer.answer = AnswerProbesWith("$END\r\n");
    ShowFrame();
    Command(kConnectCommand);
    ASSERT_TRUE(View().connected());

    // Not while a measure dialog could store a test in the folders being emptied.
    Command(kMeasureCommand);
    ASSERT_NE(View().measureDialog(), nullptr);
    Command(kBackupCommand);
    EXPECT_EQ(OpenDialog<BackupDialog>(), nullptr);
    EXPECT_EQ(messages_.texts(), std::vector<std::string>{kCloseMeasureBeforeBackupText});
    View().measureDialog()->close();
    ASSERT_TRUE(WaitFor([&] { return View().measureDialog() == nullptr; }));

    Command(kBackupCommand);
    BackupDialog* backup = OpenDialog<BackupDialog>();
    ASSERT_NE(backup, nullptr);
    emit backup->exitRequested();  // what the dialog says once its copy is complete
    EXPECT_FALSE(PortIsOpen());    // the link is let go before the exit command is handled
    EXPECT_EQ(station_.link().state(), LinkState::Idle);
    EXPECT_TRUE(WaitFor([&] { return !Frame().isVisible(); }));
    EXPECT_TRUE(WaitFor([&] { return analyzer.Count(kReleaseLine) == 1; }));
}

}  // namespace
