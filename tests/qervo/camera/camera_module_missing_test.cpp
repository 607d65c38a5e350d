// A station whose camera module cannot be loaded: the cameras count as not
// open, the preview shows the placeholder, and the window layer is told why.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "common/camera/camera_module.h"
#include "qervo/camera/camera_choice.h"
#include "qervo/camera/camera_session.h"
#include "tests/support/qt_app.h"
#include "tests/support/scratch_folder.h"

TEST(CameraModuleMissingTest, NoCameraAndAClearError) {
    TestApp();
    ScratchFolder folder;
    const std::string path = folder.path() + "station_camera_opencv.so";
    CameraSession session(nullptr, path);
    QSignalSpy chosen(&session, &CameraSession::chosen);
    QSignalSpy failed(&session, &CameraSession::moduleFailed);
    session.Open();
    QTRY_COMPARE_WITH_TIMEOUT(chosen.count(), 1, 60000);
    EXPECT_EQ(session.choice(), kNoCamera);
    ASSERT_EQ(failed.count(), 1);
    EXPECT_NE(failed.at(0).at(0).toString().indexOf("camera module could not be loaded"), -1);
    EXPECT_FALSE(LoadCameraModule(path).error.empty());
}
