// The Breath measure dialog when the camera module cannot be loaded: the
// operator is told once why, and the preview shows the placeholder picture.
#include <gtest/gtest.h>

#include <QTest>

#include "breath/measure/breath_camera.h"
#include "breath/measure/breath_photo.h"
#include "breath/measure/measure_dialog.h"
#include "breath/station/breath_station.h"
#include "platform/message_box.h"
#include "tests/support/qt_app.h"
#include "tests/support/scratch_folder.h"

TEST(BreathCameraModuleMissingTest, NoCameraAndAClearMessage) {
    TestApp();
    MessageRecorder messages;
    ScratchFolder folder;
    BreathStation station(folder.path(), folder.path());
    BreathCamera camera(nullptr, folder.path() + "station_camera_opencv.so");
    station.SetStillFrameSource([&] { return camera.LatestFrame(); });
    BreathMeasureDialog dialog(station, QFont(), &camera);
    dialog.show();
    dialog.StartPreview();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.texts().empty(); }, 60000));
    EXPECT_EQ(messages.texts().size(), 1u);
    EXPECT_NE(messages.texts().front().find("camera module could not be loaded"),
              std::string::npos);
    EXPECT_FALSE(camera.inUse());
    EXPECT_EQ(dialog.preview().picture(), PlaceholderFrame());

    // Shown again: the camera is tried again, and the operator is not told twice.
    dialog.hide();
    dialog.show();
    QTest::qWait(300);
    EXPECT_EQ(messages.texts().size(), 1u);
}
