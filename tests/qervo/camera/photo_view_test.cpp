// The photo view of a stored test and the result dialog's photo button.
#include <gtest/gtest.h>

#include <QTest>
#include <filesystem>
#include <fstream>

#include "qervo/camera/photo_view.h"
#include "qervo/settings/station_config.h"
#include "tests/support/qt_app.h"
#include "tests/support/scratch_folder.h"

namespace {

// The tests write small single-colour JPEGs into a scratch program folder, hand their paths to the
// photo window or button, and sample one pixel of what was drawn or loaded. The fixture makes both
// folders first, because QImage::save does not create missing directories. Resources starts empty,
// so a test that needs the stock picture has to save it itself.
class PhotoViewTest : public testing::Test {
  protected:
    void SetUp() override {
        TestApp();
        std::filesystem::create_directories(folder_.path() + "Photo/A7");
        std::filesystem::create_directories(folder_.path() + "Resources");
    }
    std::string SavePhoto(const std::string& name, QColor colour, QSize size) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        const std::string path = folder_.path() + name;
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(image.save(QString::fromStdString(path), "JPG"));
        return path;
    }
    ScratchFolder folder_;
    ProgramFolder programFolder_{folder_.path()};
};

TEST_F(PhotoViewTest, ShowsStoredPhotosAtTheirSizeInOneWindow) {
    PhotoView view;
    const std::string first = SavePhoto("Photo/A7/A7_20251231_235959.jpg", Qt::red, {320, 240});
    const std::string second = SavePhoto("Photo/A7/A7_20260101_000001.jpg", Qt::blue, {160, 120});
    EXPECT_EQ(ShowPhotoFile(view, first), "");
    EXPECT_TRUE(view.isVisible());
    EXPECT_EQ(view.windowTitle(), "Photo View");
    EXPECT_EQ(view.size(), QSize(320, 240));
    // JPEG is lossy, so the colour is checked against a bound instead of exactly 255.
    EXPECT_GT(QColor(view.grab().toImage().pixel(100, 100)).red(), 240);

    EXPECT_EQ(ShowPhotoFile(view, second), "");  // the same window, the second photo
    EXPECT_EQ(view.size(), QSize(160, 120));
    EXPECT_GT(QColor(view.photo().pixel(50, 50)).blue(), 240);
}

TEST_F(PhotoViewTest, MissingOrBrokenPhotoGivesTheMessage) {
    std::ofstream(folder_.path() + "Photo/A7/broken.jpg") << "not a picture";
    PhotoView view;
    // In turn: no such file, a file that does not decode, and a folder.
    for (const std::string name : {"Photo/A7/missing.jpg", "Photo/A7/broken.jpg", "Photo/A7/"}) {
        EXPECT_EQ(ShowPhotoFile(view, folder_.path() + name),
                  "Image file cannot be read!, Check Image")
            << name;
    }
    EXPECT_FALSE(view.isVisible());
}

TEST_F(PhotoViewTest, PhotoButtonFallsBackToTheStockPicture) {
    PhotoButton button(programFolder_);
    button.resize(200, 100);
    button.show();
    // grab() paints synchronously, so the state checked next needs no event loop.
    button.grab();
    EXPECT_TRUE(button.shownPhoto().isNull());  // an empty path draws nothing

    const std::string photo = SavePhoto("Photo/A7/A7_20251231_235959.jpg", Qt::red, {32, 24});
    button.SetPhotoPath(photo);
    QImage screen = button.grab().toImage();
    // Keeping its proportions, the 32x24 photo would be about 133 wide at height 100, and centred
    // would end near x = 167, so red at x = 190 proves the stretch.
    EXPECT_GT(QColor(screen.pixel(190, 90)).red(), 240);  // stretched over the whole button

    button.SetPhotoPath(folder_.path() + "Photo/A7/missing.jpg");
    button.grab();
    EXPECT_TRUE(button.shownPhoto().isNull());  // no stock picture either: blank
    EXPECT_EQ(button.photoPath(), StockPersonPicturePath(programFolder_));

    SavePhoto("Resources/person.jpg", Qt::green, {16, 16});
    // Set again because the earlier fallback replaced the button's path with the stock one.
    button.SetPhotoPath(folder_.path() + "Photo/A7/missing.jpg");
    screen = button.grab().toImage();
    EXPECT_EQ(button.photoPath(), StockPersonPicturePath(programFolder_));
    EXPECT_GT(QColor(screen.pixel(100, 50)).green(), 200);
}

}  // namespace
