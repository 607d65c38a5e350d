// The Breath station's camera over stand-ins: the first camera that opens,
// the still saved at "BRE" from the camera's frame, and the measure dialog
// that shows the camera only while it shows itself.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "breath/measure/breath_camera.h"
#include "breath/measure/breath_photo.h"
#include "breath/measure/measure_dialog.h"
#include "breath/station/breath_station.h"
#include "common/camera/camera_module.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "tests/support/event_pump.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/qt_app.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/stand_in_cameras.h"

namespace {

constexpr int kPortNumber = 5;  // port index 4
constexpr int kWaitMs = 60000;  // for a camera to open on a busy machine

// Stand-in colours (blue, green, red) of cameras 0 and 1.
const cv::Scalar kCameraColour[2] = {cv::Scalar(200, 40, 30), cv::Scalar(20, 180, 60)};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t Le32(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

// Blue, green and red of the pixel at `offset` of a bitmap file, against `bgr`.
bool BitmapPixelNear(const std::string& bytes, std::size_t offset, const cv::Scalar& bgr) {
    for (int channel = 0; channel < 3; ++channel) {
        const int value = static_cast<unsigned char>(bytes[offset + channel]);
        if (std::abs(value - static_cast<int>(bgr[channel])) > 12) {
            return false;
        }
    }
    return true;
}

class BreathCameraTest : public testing::Test {
  protected:
    void SetUp() override {
        TestApp();
        ASSERT_NE(LoadCameraModule(CAMERA_MODULE_PATH).backend, nullptr);
        analyzer_.LinkAsPort(ports_.path(), kPortNumber);
        scopedPorts_ = std::make_unique<ScopedStationPorts>(ports_.path());
        station_ = std::make_unique<BreathStation>(base_.path(), base_.path());
        station_->config().settings.useWebCamera = 1;
        station_->config().settings.useSound = 0;
        BreathSubjectEntry kim{};
        SetEntryText(kim.id, sizeof kim.id, "KIM");
        SetEntryText(kim.name, sizeof kim.name, "KIM");
        station_->config().subjects = {kim};
        ASSERT_TRUE(station_->link().Open(kPortNumber - 1, 4).opened);
    }
    void TearDown() override {
        delete dialog_;
        station_->link().Close();
        SetClockForTesting({});
    }

    // Sends one analyzer line and waits until the cycle has handled it.
    void Line(const std::string& text) {
        QSignalSpy handled(&station_->link(), &BreathLink::frameReceived);
        ASSERT_TRUE(analyzer_.Write("$" + text + "\r\n"));
        ASSERT_TRUE(PumpUntil(250, 20, [&] { return handled.count() > 0; })) << text;
    }
    // Opens the station's camera and waits for its first frame.
    void OpenCamera() {
        station_->camera().Open();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !station_->camera().LatestFrame().isNull(); }, kWaitMs));
    }
    void MakeDialog() {
        dialog_ = new BreathMeasureDialog(*station_, QFont(), &station_->camera());
        dialog_->show();
        dialog_->StartPreview();
    }
    // Waits until the camera has been let go.
    bool WaitReleased(const std::shared_ptr<CameraCapture::Shared>& capture) {
        return !station_->camera().inUse() && CameraCapture::WaitReleased(capture, kWaitMs);
    }

    StandInCameras cameras_;
    ScratchFolder base_;
    ScratchFolder ports_;
    PseudoTerminal analyzer_;
    std::unique_ptr<ScopedStationPorts> scopedPorts_;
    std::unique_ptr<BreathStation> station_;
    BreathMeasureDialog* dialog_ = nullptr;
};

// Cameras 0 and 1 in turn, as the station took the first capture driver that
// answered: the first open one is used, and without one there is no picture.
TEST_F(BreathCameraTest, TheFirstCameraThatOpensIsUsed) {
    const struct {
        bool first, second;
        int used;  // index whose picture shows, -1 for none
    } cases[] = {{true, true, 0}, {false, true, 1}, {true, false, 0}, {false, false, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << c.second);
        StandInCameras cameras;
        if (c.first) {
            cameras.AddClip(0, PlainFrames({kCameraColour[0]}, 5));
        }
        if (c.second) {
            cameras.AddClip(1, PlainFrames({kCameraColour[1]}, 5));
        }
        BreathCamera camera;
        QSignalSpy opened(&camera, &BreathCamera::opened);
        camera.Open();
        EXPECT_TRUE(camera.opening());
        ASSERT_TRUE(opened.wait(kWaitMs));
        EXPECT_EQ(opened.at(0).at(0).toBool(), c.used >= 0);
        if (c.used < 0) {
            EXPECT_TRUE(camera.LatestFrame().isNull());
            continue;
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !camera.LatestFrame().isNull(); }, kWaitMs));
        EXPECT_TRUE(NearColour(camera.LatestFrame().pixel(80, 60), kCameraColour[c.used]));
        const auto capture = camera.capture()->shared();
        camera.Release();
        EXPECT_TRUE(CameraCapture::WaitReleased(capture, kWaitMs));
        EXPECT_TRUE(camera.LatestFrame().isNull());
    }
}

// The still saved at "BRE" is the camera's frame, as a 24-bit bottom-up
// bitmap named after the subject and the time.
TEST_F(BreathCameraTest, TheStillAtBreIsTheCamerasFrameAsABitmap) {
    // Top half red, bottom half blue, so the rows' order shows in the file.
    cv::Mat frame(120, 160, CV_8UC3, cv::Scalar(0, 0, 230));
    frame(cv::Rect(0, 60, 160, 60)).setTo(cv::Scalar(230, 0, 0));
    cameras_.AddClip(0, std::vector<cv::Mat>(5, frame));
    OpenCamera();

    // 27 October 2008, 15:04:05 UTC (the tests run in UTC).
    SetClockForTesting([] { return std::time_t{1225119845}; });
    ASSERT_EQ(station_->Measure("KIM", "KIM"), MeasureOutcome::RecallSent);
    Line("U/M");
    Line("STA");
    Line("BRE");

    const std::string path = base_.path() + "Photo/KIM_2008_10_27__PM_03_04_05.bmp";
    EXPECT_EQ(station_->cycle().lastPhotoPath(), path);
    EXPECT_EQ(station_->record().photo, 1);
    const std::string bytes = ReadFile(path);
    const std::size_t rowSize = 160 * 3;  // already a multiple of 4
    ASSERT_EQ(bytes.size(), 14u + 40u + 120u * rowSize);
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    EXPECT_EQ(Le32(bytes, 2), bytes.size());
    EXPECT_EQ(Le32(bytes, 6), 0u);    // two reserved words
    EXPECT_EQ(Le32(bytes, 10), 54u);  // no colour table
    EXPECT_EQ(Le32(bytes, 14), 40u);
    EXPECT_EQ(Le32(bytes, 18), 160u);
    EXPECT_EQ(Le32(bytes, 22), 120u);            // positive: bottom row first
    EXPECT_EQ(Le32(bytes, 26), 1u | 24u << 16);  // one plane, 24 bits a pixel
    EXPECT_EQ(Le32(bytes, 30), 0u);              // plain RGB
    EXPECT_EQ(Le32(bytes, 34), 120u * rowSize);
    // The file's first row is the picture's bottom row (blue), its last the top (red).
    EXPECT_TRUE(BitmapPixelNear(bytes, 54 + 80 * 3, cv::Scalar(230, 0, 0)));
    EXPECT_TRUE(BitmapPixelNear(bytes, 54 + 119 * rowSize + 80 * 3, cv::Scalar(0, 0, 230)));
}

// The dialog shows the camera's frames; hiding it lets the camera go, but a
// test under way keeps it for its photo until its end; showing it again opens
// the camera again, and the dialog's end lets it go.
TEST_F(BreathCameraTest, TheDialogUsesTheCameraOnlyWhileItShows) {
    cameras_.AddClip(0, PlainFrames({kCameraColour[0]}, 5));
    MakeDialog();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return dialog_->preview().picture().size() == QSize(160, 120); }, kWaitMs));
    EXPECT_TRUE(NearColour(dialog_->preview().picture().pixel(80, 60), kCameraColour[0]));

    const auto first = station_->camera().capture()->shared();
    dialog_->hide();
    EXPECT_TRUE(WaitReleased(first));
    EXPECT_FALSE(dialog_->previewRunning());

    dialog_->show();
    EXPECT_TRUE(dialog_->previewRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return station_->camera().inUse(); }, kWaitMs));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !station_->camera().LatestFrame().isNull(); }, kWaitMs));

    // Hidden while the analyzer analyses: the photo is still taken.
    ASSERT_EQ(station_->Measure("KIM", "KIM"), MeasureOutcome::RecallSent);
    Line("U/M");
    dialog_->hide();
    EXPECT_TRUE(station_->camera().inUse());
    Line("BRE");
    EXPECT_TRUE(std::filesystem::exists(station_->cycle().lastPhotoPath()));
    const auto capture = station_->camera().capture()->shared();
    Line("END");
    EXPECT_TRUE(WaitReleased(capture));

    dialog_->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return station_->camera().inUse(); }, kWaitMs));
    const auto last = station_->camera().capture()->shared();
    delete dialog_;
    dialog_ = nullptr;
    EXPECT_TRUE(WaitReleased(last));
}

}  // namespace
