// Draws the Breath station's windows on the offscreen platform (the main
// window, the setting dialog, the measure dialog ready and with a result, the
// registration dialog sorted by name, the result and backup dialogs) and
// saves each as a PNG in the folder given on the command line. The analyzer is
// played on a pseudo-terminal.
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <filesystem>
#include <iostream>

#include "breath/measure/measure_dialog.h"
#include "breath/shell/breath_view.h"
#include "breath/shell/main_frame.h"
#include "breath/shell/setting_dialog.h"
#include "breath/station/breath_station.h"
#include "breath/subjects/backup_dialog.h"
#include "breath/subjects/gls_list.h"
#include "breath/subjects/registration_dialog.h"
#include "breath/subjects/result_dialog.h"
#include "platform/message_box.h"
#include "resources/breath/dialogs/measure_dialog_table.h"
#include "tests/support/event_pump.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/scratch_folder.h"

namespace {

// Plays one scripted session and saves a picture of each window as it goes. Saving first lets the
// event loop run for a moment, so that pending layout and painting are done before the widget is
// grabbed; a picture that cannot be written is reported and the run goes on. The windows share one
// station, whose settings come from a scratch folder. The measurement in the middle depends on
// order: the dialog sends its recall first, and the analyzer's lines answer it one at a time.
void Save(QWidget& widget, const std::string& file) {
    PumpStep(150);
    if (!widget.grab().save(QString::fromStdString(file))) {
        std::cerr << "cannot write " << file << "\n";
    }
}

// A stand-in camera picture: a face-like shape on a wall.
QImage StandInPicture() {
    QImage picture(320, 240, QImage::Format_RGB888);
    picture.fill(QColor(170, 180, 190));
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(60, 70, 110));
    painter.drawRoundedRect(90, 150, 140, 120, 40, 40);
    painter.setBrush(QColor(225, 190, 160));
    // Drawn last so that it covers the top of the body: the ellipse reaches down to 105 + 60 =
    // 165, and the body begins at 150.
    painter.drawEllipse(QPoint(160, 105), 48, 60);
    return picture;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: breath_screenshots <runtime resources folder> <output folder>\n";
        return 2;
    }
    // Qt picks its platform when the application object is constructed, so this has to be set
    // before it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName("Breath");
    MessageRecorder messages;
    const std::string output = std::string(argv[2]) + "/";
    ScratchFolder base;
    ScratchFolder ports;
    PseudoTerminal analyzer;
    // Port 5 has index 4, which is the port the default settings name, so the station finds the
    // analyzer without further setup.
    analyzer.LinkAsPort(ports.path(), 5);
    ScopedStationPorts scopedPorts(ports.path());

    BreathStation station(base.path(), std::string(argv[1]) + "/");
    // Loading fills in the configuration, so the two settings are changed after it. The folder is
    // empty, and the defaults with their placeholder subjects are written there.
    LoadStationConfig(station);
    station.config().settings.useSound = 0;
    station.config().settings.useWebCamera = 1;
    const QImage picture = StandInPicture();
    // The picture is captured by value, so the source does not depend on the local variable.
    station.SetStillFrameSource([picture] { return picture; });

    BreathMainWindow frame(station);
    frame.view().OnInitialUpdate();
    frame.resize(1280, 800);
    frame.show();
    Save(frame, output + "main_window.png");

    BreathSettingDialog setting(station, &frame);
    // Shown with show() because exec() would wait for the dialog to be closed and the picture
    // would not be taken.
    setting.show();
    Save(setting, output + "setting_dialog.png");
    setting.hide();

    // The action is found by its object name, so the two names have to stay the same. Triggering
    // it creates the dialog that the next line fetches.
    frame.findChild<QAction*>("measureAction")->trigger();
    BreathMeasureDialog* dialog = frame.view().measureDialog();
    dialog->StartPreview();
    qobject_cast<QLineEdit*>(dialog->control(kBreathMeasureIdEdit))->setText("ID7");
    qobject_cast<QLineEdit*>(dialog->control(kBreathMeasureNameEdit))->setText("NAME7");
    Save(*dialog, output + "measure_ready.png");

    dialog->control(kBreathMeasureMeasureButton)->setFocus();
    qobject_cast<QPushButton*>(dialog->control(kBreathMeasureMeasureButton))->click();
    // The analyzer speaks only after the recall has arrived, as it would in a real measurement.
    analyzer.ReadUntil("$RECALL\r\n");
    // The pause after each line lets the station handle it before the next. In the default Fast
    // mode, with thresholds of 0.05 and 0.2, the result 0.1 is graded Low.
    for (const char* line : {"$U/M\r\n", "$INI READY\r\n", "$STA\r\n", "$RES    0.1\r\n"}) {
        analyzer.Write(line);
        PumpStep(100);
    }
    // Taken before END is sent, while the result has arrived but the analyzer's test is still
    // open.
    Save(*dialog, output + "measure_result.png");
    analyzer.Write("$END\r\n");
    PumpStep(100);

    BreathSortState sort;
    BreathRegistrationDialog registration(station.config(), sort, nullptr, {}, station.configPath(),
                                          &frame);
    registration.show();
    // Emits the header's signal directly, which has the same effect on the list as a click. The
    // row is selected afterwards, so it is the first one in the new order.
    registration.list()->header()->sectionClicked(2);  // descending by name
    registration.list()->selectRow(0);
    Save(registration, output + "registration_dialog.png");
    registration.hide();

    BreathResultDialog result(&frame);
    result.show();
    Save(result, output + "result_dialog.png");
    result.hide();

    BreathBackupDialog backup(&frame);
    backup.show();
    Save(backup, output + "backup_dialog.png");
    backup.hide();

    frame.close();
    return 0;
}
