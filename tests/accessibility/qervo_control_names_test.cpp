// Every window and dialog of the QERVO station, built as the station builds
// them, walked as an assistive tool walks it: no control that takes input may
// be without an accessible name.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <memory>

#include "common/serial/serial_port.h"
#include "platform/message_box.h"
#include "qervo/analyzer/wire_protocol.h"
#include "qervo/backup/backup_dialog.h"
#include "qervo/camera/photo_view.h"
#include "qervo/camera/select_video_dialog.h"
#include "qervo/measure/measure_dialog.h"
#include "qervo/results/result_dialog.h"
#include "qervo/settings/program_folder.h"
#include "qervo/shell/application.h"
#include "qervo/shell/main_frame.h"
#include "qervo/shell/qervo_view.h"
#include "qervo/shell/setting_dialog.h"
#include "qervo/shell/startup.h"
#include "qervo/station/station_context.h"
#include "qervo/subjects/registration_dialog.h"
#include "qervo/subjects/selection_dialog.h"
#include "resources/qervo/dialogs/measure_dialog_table.h"
#include "tests/accessibility/control_names_fixture.h"
#include "tests/support/scratch_folder.h"

namespace {

// The walk itself: an unnamed edit field is found, the parts of a named combo
// box are not.
TEST_F(ControlNamesTest, TheWalkFindsAnUnnamedEditField) {
    QDialog window;
    window.setWindowTitle("Probe");
    auto* unnamed = new QLineEdit(&window);
    unnamed->setObjectName("unnamedEdit");
    auto* combo = new QComboBox(&window);
    combo->setEditable(true);
    combo->setAccessibleName("Named combo box");
    EXPECT_EQ(UnnamedControls(window), QStringList{"Probe unnamedEdit (QLineEdit)"});
    unnamed->setAccessibleName("Named edit field");
    EXPECT_TRUE(UnnamedControls(window).isEmpty());
}

TEST_F(ControlNamesTest, EveryQervoWindowAndDialog) {
    ScratchFolder program;
    const ProgramFolder programFolder(program.path());
    QervoStation station(programFolder);
    ASSERT_EQ(StationStartup(station), 0);
    std::unique_ptr<QervoMainWindow> frame = CreateMainFrame(station);
    ExpectAccessible(*frame);

    StationConfig editCopy{};
    SettingDialog setting(station.settings(), false, editCopy);
    ExpectAccessible(setting);

    auto* measure = new MeasureDialog(station, {}, nullptr);
    ExpectAccessible(*measure);
    // The subject box is named by its role and shows the chosen ID as its value.
    QAccessibleInterface* box =
        QAccessible::queryAccessibleInterface(measure->control(kSubjectChoice));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(QAccessible::Name), "Subject ID");
    EXPECT_EQ(box->text(QAccessible::Value),
              qobject_cast<QComboBox*>(measure->control(kSubjectChoice))->currentText());
    delete measure;

    RegistrationDialog registration(station.subjects(), [] { return SaveResult{}; });
    ExpectAccessible(registration);
    SelectionDialog selection(station.subjects());
    ExpectAccessible(selection);

    ResultDialog result(&station.records().records(), station.records().path(),
                        station.subjects().entries());
    ExpectAccessible(result);
    BackupDialog backup(BackupDialogInputs{program.path(), station.records().path(), 0});
    ExpectAccessible(backup);
    SelectVideoDlg cameras(nullptr, nullptr);
    ExpectAccessible(cameras);
    PhotoView photo;
    ExpectAccessible(photo);
    frame.reset();
}

}  // namespace
