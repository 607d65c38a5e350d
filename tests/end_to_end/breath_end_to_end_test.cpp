// One test through the real Breath station: BREATH.CFG made at the first
// start, the main window opening the simulated analyzer (a separate program
// on a pseudo-terminal), the stand-in camera's picture in the measure dialog,
// Measure, the camera's still on disk, the level shown, and the camera let go
// when the dialog closes.
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QProcess>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "breath/measure/breath_photo.h"
#include "breath/measure/measure_dialog.h"
#include "breath/shell/breath_view.h"
#include "breath/shell/main_frame.h"
#include "breath/station/breath_station.h"
#include "common/camera/camera_module.h"
#include "common/controls/text_button.h"
#include "common/controls/toolbar.h"
#include "platform/message_box.h"
#include "resources/breath/dialogs/measure_dialog_table.h"
#include "tests/end_to_end/breath_simulator.h"
#include "tests/support/event_pump.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/qt_app.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/stand_in_cameras.h"

namespace {

// The stand-in camera's picture (blue, green, red), 160 x 120.
const cv::Scalar kCameraColour(30, 140, 210);
constexpr int kWaitMs = 60000;  // for a camera to open on a busy machine

void ClickToolButton(BreathMainWindow& frame, const QString& actionName) {
    for (QAction* action : frame.toolBar().CommandButtons()) {
        if (action->objectName() == actionName) {
            QTest::mouseClick(frame.toolBar().widgetForAction(action), Qt::LeftButton);
            return;
        }
    }
    FAIL() << "no toolbar button " << actionName.toStdString();
}

TEST(BreathEndToEnd, OneFastTestFromTheFirstStartToThePhotoAndTheLevel) {
    TestApp();
    MessageRecorder messages;
    ScratchFolder base;
    ScratchFolder ports;
    // The camera module as the build lays it out, and camera 0 standing in.
    ASSERT_NE(LoadCameraModule(CAMERA_MODULE_PATH).backend, nullptr);
    StandInCameras cameras;
    cameras.AddClip(0, PlainFrames({kCameraColour}, 25));

    BreathSimulator simulator(ports.path(), "0.1 M");
    if (!simulator.running()) {
        GTEST_SKIP() << "the analyzer simulator did not start";
    }
    ScopedStationPorts scopedPorts(ports.path());

    BreathStation station(base.path(), STATION_RUNTIME_FOLDER);
    LoadStationConfig(station);
    ASSERT_EQ(std::filesystem::file_size(base.path() + "BREATH.CFG"), 12036u);
    station.config().settings.useWebCamera = 1;
    station.config().settings.useSound = 0;
    ASSERT_TRUE(station.Save().saved);

    BreathMainWindow frame(station);
    frame.view().OnInitialUpdate();
    frame.showMaximized();
    ASSERT_TRUE(station.link().IsOpen()) << "port index 4 is the simulator's COM5";

    ClickToolButton(frame, "measureAction");
    BreathMeasureDialog* dialog = frame.view().measureDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(PumpUntil(40, 50, [&] { return dialog->previewRunning(); }));
    // The camera's picture in the preview before the test starts.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return dialog->preview().picture().size() == QSize(160, 120); }, kWaitMs));
    EXPECT_TRUE(NearColour(dialog->preview().picture().pixel(80, 60), kCameraColour));
    qobject_cast<QLineEdit*>(dialog->control(kBreathMeasureIdEdit))->setText("ID5");
    qobject_cast<QLineEdit*>(dialog->control(kBreathMeasureNameEdit))->setText("NAME5");
    QTest::mouseClick(dialog->control(kBreathMeasureMeasureButton), Qt::LeftButton);
    ASSERT_TRUE(
        PumpUntil(100, 50, [&] { return station.cycle().state() == BreathCycleState::Running; }));
    ASSERT_TRUE(
        PumpUntil(200, 50, [&] { return station.cycle().state() == BreathCycleState::Idle; }));

    auto* display = qobject_cast<TextButton*>(dialog->control(kBreathMeasureResultDisplay));
    EXPECT_EQ(display->text, "Low");
    EXPECT_EQ(station.record().level, 1);
    EXPECT_EQ(station.record().unit, 1);
    EXPECT_EQ(station.record().photo, 1);
    const std::string photo =
        base.path() + "Photo/" +
        BreathPhotoName("NAME5", static_cast<std::time_t>(station.record().time));
    ASSERT_TRUE(std::filesystem::exists(photo)) << photo;
    const QImage still(QString::fromStdString(photo), "BMP");
    ASSERT_EQ(still.size(), QSize(160, 120));
    EXPECT_TRUE(NearColour(still.pixel(80, 60), kCameraColour));
    EXPECT_EQ(std::filesystem::file_size(photo), 14u + 40u + 160u * 3u * 120u);
    EXPECT_TRUE(messages.texts().empty()) << messages.texts().front();

    // Exit hides the dialog, which lets the camera go; Measure brings both back.
    const auto capture = station.camera().capture()->shared();
    QTest::mouseClick(dialog->control(kBreathMeasureExitButton), Qt::LeftButton);
    ASSERT_TRUE(PumpUntil(40, 50, [&] { return !dialog->isVisible(); }));
    EXPECT_TRUE(CameraCapture::WaitReleased(capture, kWaitMs));
    EXPECT_FALSE(station.camera().inUse());
    ClickToolButton(frame, "measureAction");
    ASSERT_TRUE(QTest::qWaitFor([&] { return station.camera().inUse(); }, kWaitMs));

    // Closing the main window ends the dialog and lets the camera go.
    const auto reopened = station.camera().capture()->shared();
    frame.close();
    EXPECT_FALSE(station.link().IsOpen());
    EXPECT_FALSE(station.camera().inUse());
    EXPECT_TRUE(CameraCapture::WaitReleased(reopened, kWaitMs));
}

}  // namespace
