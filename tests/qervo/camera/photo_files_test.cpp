// Photo files and the preview fit: names and folders, the placeholder picture
// as the photo while no camera is in use, moves that never replace a photo.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <opencv2/imgcodecs.hpp>

#include "qervo/camera/photo_files.h"
#include "qervo/camera/photo_preview.h"
#include "qervo/shell/station_config.h"
#include "tests/support/scratch_folder.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct FitCase {
    int rows, columns, clientWidth, clientHeight;
    PreviewPlacement expected;
};

TEST(PreviewFitTest, FitsIntoMultiplesOfFour) {
    const FitCase cases[] = {
        {480, 640, 610, 450, {8, 2, 592, 444}},  // the height limits
        {240, 320, 300, 300, {2, 2, 296, 220}},  // the width limits
        {0, 0, 300, 300, {0, 0, 0, 0}},          // nothing to draw
        {480, 640, 7, 7, {0, 0, 0, 0}},          // no room left after the margin
    };
    for (const FitCase& c : cases) {
        const PreviewPlacement p = FitPreview(c.rows, c.columns, c.clientWidth, c.clientHeight);
        EXPECT_EQ(p.x, c.expected.x) << c.columns << "x" << c.rows;
        EXPECT_EQ(p.y, c.expected.y);
        EXPECT_EQ(p.width, c.expected.width);
        EXPECT_EQ(p.height, c.expected.height);
    }
}

TEST(PreviewFitTest, GreyFrameIsShownInGrey) {
    const cv::Mat grey(240, 320, CV_8UC1, cv::Scalar(90));
    const QImage image = FitPreviewImage(grey, 300, 300);
    ASSERT_EQ(image.size(), QSize(296, 220));
    EXPECT_EQ(image.pixel(10, 10), qRgb(90, 90, 90));
    EXPECT_TRUE(FitPreviewImage(cv::Mat(), 300, 300).isNull());
}

class PhotoFilesTest : public testing::Test {
  protected:
    void SetUp() override { SetProgramFolder(folder_.path()); }
    ScratchFolder folder_;
};

TEST_F(PhotoFilesTest, PlaceholderBecomesThePhotoUnderItsFinalName) {
    std::filesystem::create_directories(folder_.path() + "Resources");
    cv::imwrite(folder_.path() + "Resources/no_image.bmp",
                cv::Mat(48, 64, CV_8UC3, cv::Scalar(10, 200, 30)));
    TestRecord record{};
    std::strcpy(record.id, "A7");
    record.testTime = 1767225599;  // 2025-12-31 23:59:59 UTC

    PhotoState state;
    TakePhoto(state, record, false);
    EXPECT_EQ(state.tempPath, folder_.path() + "Photo/A7/temp_photo.jpg");
    EXPECT_EQ(state.finalPath, folder_.path() + "Photo/A7/A7_20251231_235959.jpg");
    ASSERT_TRUE(MovePhoto(state).moved);

    const cv::Mat photo = cv::imread(state.finalPath, cv::IMREAD_COLOR);
    ASSERT_EQ(photo.size(), cv::Size(64, 48));
    EXPECT_NEAR(photo.at<cv::Vec3b>(20, 20)[1], 200, 8);
    EXPECT_FALSE(std::filesystem::exists(state.tempPath));
}

TEST_F(PhotoFilesTest, MoveNeverReplacesAPhotoAndNamesTheCause) {
    PhotoState state;
    state.tempPath = folder_.path() + "temp_photo.jpg";
    state.finalPath = folder_.path() + "A1_20260305_140709.jpg";

    PhotoMoveResult missing = MovePhoto(state);
    EXPECT_FALSE(missing.moved);
    EXPECT_EQ(missing.error, state.tempPath + " was not found.");

    std::ofstream(state.tempPath) << "new";
    std::ofstream(state.finalPath) << "old";
    const PhotoMoveResult taken = MovePhoto(state);
    EXPECT_FALSE(taken.moved);
    EXPECT_NE(taken.error.find(state.tempPath), std::string::npos);
    EXPECT_NE(taken.error.find("already exists"), std::string::npos);
    EXPECT_EQ(ReadFile(state.finalPath), "old");
}

TEST_F(PhotoFilesTest, IdsThatLeaveThePhotoFolderGetNoFiles) {
    std::filesystem::create_directories(folder_.path() + "Resources");
    cv::imwrite(folder_.path() + "Resources/no_image.bmp", cv::Mat(8, 8, CV_8UC3));
    for (const char* id : {"..", ".", "../x", "a/b"}) {
        TestRecord record{};
        std::strcpy(record.id, id);
        record.testTime = 1767225599;
        PhotoState state;
        TakePhoto(state, record, false);
        EXPECT_FALSE(MovePhoto(state).moved) << id;
    }
    EXPECT_FALSE(std::filesystem::exists(folder_.path() + "Photo"));
    EXPECT_FALSE(std::filesystem::exists(folder_.path() + "temp_photo.jpg"));
}

}  // namespace
