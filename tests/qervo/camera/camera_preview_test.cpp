// The measure dialog's preview: the fit's geometry, camera frames on screen,
// the placeholder without a camera, and the photo taken at "BRE".
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <filesystem>

#include "qervo/camera/camera_choice.h"
#include "qervo/camera/camera_preview.h"
#include "qervo/camera/camera_session.h"
#include "qervo/camera/photo_files.h"
#include "qervo/settings/station_config.h"
#include "tests/support/qt_app.h"
#include "tests/support/stand_in_cameras.h"

namespace {

TEST(PreviewFitTest, FitsIntoMultiplesOfFour) {
    struct Case {
        int rows, columns, clientWidth, clientHeight;
        PreviewPlacement expected;
    };
    const Case cases[] = {
        {480, 640, 610, 450, {8, 2, 592, 444}},   // the height limits
        {240, 320, 300, 300, {2, 2, 296, 220}},   // the width limits
        {720, 1280, 608, 448, {2, 2, 604, 336}},  // a wide frame
        {0, 0, 300, 300, {0, 0, 0, 0}},           // nothing to draw
        {480, 640, 7, 7, {0, 0, 0, 0}},           // no room left after the margin
    };
    for (const Case& c : cases) {
        const PreviewPlacement p = FitPreview(c.rows, c.columns, c.clientWidth, c.clientHeight);
        EXPECT_EQ(p.x, c.expected.x) << c.columns << "x" << c.rows;
        EXPECT_EQ(p.y, c.expected.y) << c.columns << "x" << c.rows;
        EXPECT_EQ(p.width, c.expected.width) << c.columns << "x" << c.rows;
        EXPECT_EQ(p.height, c.expected.height) << c.columns << "x" << c.rows;
    }
}

TEST(PreviewFitTest, GreyFrameIsShownInGreyAndUpright) {
    QImage grey(320, 240, QImage::Format_Grayscale8);
    grey.fill(90);
    // A white top row: it must stay at the top after the fit.
    for (int x = 0; x < 320; ++x) {
        grey.scanLine(0)[x] = 255;
        grey.scanLine(1)[x] = 255;
        grey.scanLine(2)[x] = 255;
    }
    const QImage image = FitPreviewImage(grey, 300, 300);
    ASSERT_EQ(image.size(), QSize(296, 220));
    EXPECT_EQ(image.pixel(10, 110), qRgb(90, 90, 90));
    EXPECT_EQ(image.pixel(10, 0), qRgb(255, 255, 255));
    EXPECT_TRUE(FitPreviewImage(QImage(), 300, 300).isNull());
}

class CameraPreviewTest : public testing::Test {
  protected:
    void SetUp() override {
        TestApp();
        frame_ = std::make_unique<QWidget>();
        frame_->resize(612, 452);  // a client area of 610 x 450 inside the border
        preview_ = new CameraPreview(frame_.get());
        frame_->show();
    }
    // A session over the stand-ins, settled.
    std::unique_ptr<CameraSession> OpenSession(int expectedChoice) {
        auto session = std::make_unique<CameraSession>(nullptr, CAMERA_MODULE_PATH);
        QSignalSpy chosen(session.get(), &CameraSession::chosen);
        session->Open(kNoTimeout);
        [&] { QTRY_COMPARE_WITH_TIMEOUT(chosen.count(), 1, 60000); }();
        EXPECT_EQ(session->choice(), expectedChoice);
        return session;
    }

    ScratchFolder program_;
    ProgramFolder programFolder_{program_.path()};
    StandInCameras cameras_;
    std::unique_ptr<QWidget> frame_;
    CameraPreview* preview_ = nullptr;
};

TEST_F(CameraPreviewTest, ShowsTheCameraFrameWhereTheFitPutsIt) {
    // A frame whose left half is blue and right half orange, 640 x 480.
    cv::Mat known(480, 640, CV_8UC3, cv::Scalar(200, 40, 30));
    known(cv::Rect(320, 0, 320, 480)).setTo(cv::Scalar(20, 140, 240));
    cameras_.AddClip(0, std::vector<cv::Mat>(5, known));
    auto session = OpenSession(kFirstCamera);
    QTRY_VERIFY_WITH_TIMEOUT(!session->LatestFrame().image.isNull(), 60000);

    preview_->Show(PreviewFrame(session.get(), programFolder_));
    EXPECT_EQ(preview_->placement().x, 8);
    EXPECT_EQ(preview_->placement().y, 2);
    ASSERT_EQ(preview_->picture().size(), QSize(592, 444));

    const QImage screen = preview_->grab().toImage();
    EXPECT_TRUE(NearColour(screen.pixel(8 + 100, 2 + 200), cv::Scalar(200, 40, 30)));
    EXPECT_TRUE(NearColour(screen.pixel(8 + 500, 2 + 200), cv::Scalar(20, 140, 240)));
    // Outside the picture nothing is painted.
    EXPECT_EQ(screen.pixel(3, 300), screen.pixel(605, 300));
    EXPECT_FALSE(NearColour(screen.pixel(3, 300), cv::Scalar(200, 40, 30), 40));
}

TEST_F(CameraPreviewTest, PlaceholderWithoutCameraAndNothingWhenItIsMissing) {
    auto session = OpenSession(kNoCamera);
    preview_->Show(PreviewFrame(session.get(), programFolder_));
    EXPECT_TRUE(preview_->picture().isNull());  // no Resources/no_image.bmp yet

    std::filesystem::create_directories(program_.path() + "Resources");
    QImage placeholder(64, 48, QImage::Format_RGB888);
    placeholder.fill(QColor(30, 200, 10));
    ASSERT_TRUE(
        placeholder.save(QString::fromStdString(PlaceholderPicturePath(programFolder_)), "BMP"));
    preview_->Show(PreviewFrame(session.get(), programFolder_));
    ASSERT_FALSE(preview_->picture().isNull());
    EXPECT_EQ(preview_->picture().pixel(20, 20), qRgb(30, 200, 10));
}

TEST_F(CameraPreviewTest, PhotoAtBreIsTheFrameShownThen) {
    // Every frame of the clip differs, so the photo shows which one was shown.
    std::vector<cv::Mat> frames;
    for (int i = 0; i < 40; ++i) {
        frames.emplace_back(120, 160, CV_8UC3, cv::Scalar(6 * i, 255 - 6 * i, 128));
    }
    cameras_.AddClip(0, frames);
    auto session = OpenSession(kFirstCamera);
    QTRY_VERIFY_WITH_TIMEOUT(!session->LatestFrame().image.isNull(), 60000);

    TestRecord record{};
    std::strcpy(record.id, "A7");
    record.testTime = 1767225599;  // 2025-12-31 23:59:59 UTC (the tests run in UTC)
    PhotoState photo;
    photo.cameraChoice = session->choice();
    // The tick shows a frame; "BRE" arrives a while later, after the camera moved on.
    const QImage shown = PreviewFrame(session.get(), programFolder_);
    preview_->Show(shown);
    QTest::qWait(200);
    ASSERT_NE(PreviewFrame(session.get(), programFolder_).pixel(5, 5), shown.pixel(5, 5));
    TakePhoto(programFolder_, photo, shown, record);

    EXPECT_EQ(photo.tempPath, program_.path() + "Photo/A7/temp_photo.jpg");
    EXPECT_EQ(photo.finalPath, program_.path() + "Photo/A7/A7_20251231_235959.jpg");
    const QImage written(QString::fromStdString(photo.tempPath), "JPG");
    ASSERT_EQ(written.size(), shown.size());  // as delivered: not resized
    for (const QPoint p : {QPoint(5, 5), QPoint(80, 60), QPoint(150, 110)}) {
        EXPECT_TRUE(NearColour(
            written.pixel(p),
            [&] {
                const QColor c = QColor::fromRgb(shown.pixel(p));
                return cv::Scalar(c.blue(), c.green(), c.red());
            }(),
            6));
    }
    EXPECT_TRUE(MovePhoto(programFolder_, photo).moved);
    EXPECT_TRUE(std::filesystem::exists(photo.finalPath));
    EXPECT_FALSE(std::filesystem::exists(photo.tempPath));
}

}  // namespace
