// Photo names and the bitmap file's bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "breath/measure/breath_photo.h"
#include "tests/support/qt_app.h"
#include "tests/support/scratch_folder.h"

namespace {

// Checks photo names, photo paths and bitmap bytes against exact expected values, so a change of
// format shows up as a failure. The two reading helpers copy bytes in the host's own order and
// therefore match the file's little-endian fields on a little-endian machine. The header test
// works on a picture built in memory, while the last test writes through the file system into a
// scratch folder.
std::uint32_t Le32(const QByteArray& bytes, int offset) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.constData() + offset, 4);
    return value;
}
std::uint16_t Le16(const QByteArray& bytes, int offset) {
    std::uint16_t value = 0;
    std::memcpy(&value, bytes.constData() + offset, 2);
    return value;
}

TEST(BreathPhoto, NamesCarryTheDateAndTheTwelveHourTime) {
    // Seconds since 1970 in UTC; the tests run in UTC.
    const struct {
        std::time_t time;
        const char* name;
    } cases[] = {
        {1225119845, "KIM_2008_10_27__PM_03_04_05.bmp"},
        {1225067400, "KIM_2008_10_27__AM_00_30_00.bmp"},
        {1225108800, "KIM_2008_10_27__PM_00_00_00.bmp"},
        {1225151999, "KIM_2008_10_27__PM_11_59_59.bmp"},
        {1225065600, "KIM_2008_10_27__AM_00_00_00.bmp"},
    };
    // The hour is taken modulo twelve and noon is not written as 12: 12:00 becomes PM_00, just as
    // 00:30 becomes AM_00_30. The first case is 15:04:05, hence PM_03_04_05.
    for (const auto& c : cases) {
        EXPECT_EQ(BreathPhotoName("KIM", c.time), c.name);
    }
    EXPECT_EQ(BreathPhotoPath("/s/", "KIM", 1225119845),
              "/s/Photo/KIM_2008_10_27__PM_03_04_05.bmp");
    // A slash in the ID would name another folder, so no path is given at all. Two dots are
    // accepted below because the date follows them, which makes them the start of an ordinary file
    // name.
    EXPECT_EQ(BreathPhotoPath("/s/", "a/b", 1225119845), std::nullopt);
    EXPECT_EQ(BreathPhotoPath("/s/", "..", 1225119845), "/s/Photo/.._2008_10_27__PM_03_04_05.bmp");
}

TEST(BreathPhoto, TheBitmapFileHasTheFileAndInformationHeadersAndPaddedBottomUpRows) {
    // Three pixels make 9 bytes, so each row needs padding. QImage leaves new pixels
    // uninitialised, so only the two pixels set here are compared later.
    QImage picture(3, 2, QImage::Format_RGB32);
    picture.setPixel(0, 0, qRgb(1, 2, 3));  // top left
    picture.setPixel(2, 1, qRgb(7, 8, 9));  // bottom right
    const QByteArray bytes = BitmapFileBytes(picture);
    const int rowSize = 12;  // 9 bytes padded to 4
    ASSERT_EQ(bytes.size(), 14 + 40 + 2 * rowSize);
    EXPECT_EQ(bytes.left(2), "BM");
    EXPECT_EQ(Le32(bytes, 2), static_cast<std::uint32_t>(bytes.size()));
    EXPECT_EQ(Le32(bytes, 6), 0u);    // two reserved words
    EXPECT_EQ(Le32(bytes, 10), 54u);  // no colour table
    EXPECT_EQ(Le32(bytes, 14), 40u);
    EXPECT_EQ(Le32(bytes, 18), 3u);
    EXPECT_EQ(Le32(bytes, 22), 2u);
    EXPECT_EQ(Le16(bytes, 26), 1u);
    EXPECT_EQ(Le16(bytes, 28), 24u);
    EXPECT_EQ(Le32(bytes, 30), 0u);
    EXPECT_EQ(Le32(bytes, 34), static_cast<std::uint32_t>(2 * rowSize));
    EXPECT_EQ(Le32(bytes, 46), 0u);  // colours used
    // The bottom row comes first, blue-green-red.
    EXPECT_EQ(bytes.mid(54 + 6, 3), QByteArray("\x09\x08\x07", 3));
    // The top row is second in the file, so its first pixel is at 54 + 12 = 66.
    EXPECT_EQ(bytes.mid(54 + rowSize, 3), QByteArray("\x03\x02\x01", 3));
    EXPECT_EQ(bytes.mid(54 + 9, 3), QByteArray(3, '\0'));  // padding
}

TEST(BreathPhoto, OnlyBmpPathsAreWrittenAndThePhotoFolderIsMade) {
    TestApp();
    ScratchFolder folder;
    const QImage picture = PlaceholderFrame();
    EXPECT_FALSE(SaveBitmapFile(folder.path() + "Photo/a.jpg", picture));
    EXPECT_FALSE(SaveBitmapFile(folder.path() + "Photo/a.bmp", QImage()));
    EXPECT_FALSE(std::filesystem::exists(folder.path() + "Photo/a.jpg"));
    ASSERT_TRUE(SaveBitmapFile(folder.path() + "Photo/a.BMP", picture));
    // A row of 320 pixels takes 960 bytes, already a multiple of 4, so no padding is added: 54 +
    // 230400 = 230454 bytes.
    EXPECT_EQ(std::filesystem::file_size(folder.path() + "Photo/a.BMP"),
              14u + 40u + 320u * 3u * 240u);
}

}  // namespace
