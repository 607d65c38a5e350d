// The stations' pictures: of the sizes the controls expect, with their mask
// and face colours where the controls look for them.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QString>

#include "tests/support/qt_app.h"

namespace {

// Loads the stations' numbered pictures from their folders and checks size, background and drawn
// content. Three tables give station, number and size, and the tests walk them through Load.
// Toolbar strips are also judged slot by slot, by counting the pixels that pass a colour test. The
// fixture calls TestApp before each test. A new picture needs a row in a table to have its size
// checked.
const QRgb kSilver = qRgb(192, 192, 192);
const QRgb kButtonFace = qRgb(236, 233, 216);
// Slot n of a strip covers the columns from n * 96 to n * 96 + 95, so 672 pixels hold seven slots
// and 768 hold eight.
constexpr int kSlotWidth = 96;

struct PictureSize {
    const char* station;
    int id;
    int width;
    int height;
};

// The picture files the resource libraries compile in.
QImage Load(const char* station, int id) {
    // Station "breath" and number 187 give breath/pictures/187.png below the resources folder; a
    // missing file gives a null image, not an error.
    return QImage(QString(STATION_RESOURCES_DIR "/%1/pictures/%2.png").arg(station).arg(id));
}

QImage Load(const PictureSize& picture) {
    return Load(picture.station, picture.id);
}

const PictureSize kToolbarStrips[] = {
    {"qervo", 130, 672, 58},  {"qervo", 131, 672, 58},  {"qervo", 132, 672, 58},
    {"breath", 130, 768, 58}, {"breath", 131, 768, 58}, {"breath", 132, 768, 58},
};

// Every picture that sits on an image button or in a list header.
const PictureSize kFacePictures[] = {
    {"qervo", 134, 48, 16},  {"qervo", 135, 72, 52},  {"qervo", 136, 56, 52},
    {"qervo", 137, 72, 52},  {"qervo", 138, 72, 52},  {"qervo", 139, 72, 52},
    {"qervo", 140, 72, 52},  {"qervo", 141, 72, 52},  {"qervo", 142, 72, 52},
    {"qervo", 143, 72, 52},  {"qervo", 146, 14, 12},  {"qervo", 148, 14, 12},
    {"qervo", 157, 72, 52},  {"qervo", 172, 96, 32},  {"qervo", 173, 96, 32},
    {"qervo", 174, 96, 32},  {"qervo", 175, 96, 32},  {"qervo", 176, 96, 32},
    {"breath", 134, 14, 12}, {"breath", 186, 14, 12}, {"breath", 187, 40, 32},
    {"breath", 188, 40, 32}, {"breath", 189, 40, 32}, {"breath", 190, 40, 32},
    {"breath", 191, 40, 32}, {"breath", 192, 40, 32}, {"breath", 193, 40, 32},
    {"breath", 194, 40, 32}, {"breath", 195, 40, 32}, {"breath", 196, 40, 32},
};

const PictureSize kIcons[] = {{"qervo", 128, 48, 48}, {"breath", 128, 48, 48}};

// Saturation runs from 0 to 255 and is 0 for greys, silver among them, so neither the background
// of a strip nor a picture drawn in greys counts.
bool IsColourful(QRgb pixel) {
    return QColor(pixel).hsvSaturation() > 60;
}

bool IsRed(QRgb pixel) {
    return qRed(pixel) > 170 && qGreen(pixel) < 90 && qBlue(pixel) < 90;
}

// Takes any callable on a pixel, so named functions and lambdas both fit. The strip must be wide
// enough to hold the slot; a null strip has height 0 and counts 0.
template <typename Test>
int CountInSlot(const QImage& strip, int slot, Test test) {
    int count = 0;
    for (int y = 0; y < strip.height(); ++y) {
        for (int x = slot * kSlotWidth; x < (slot + 1) * kSlotWidth; ++x) {
            count += test(strip.pixel(x, y)) ? 1 : 0;
        }
    }
    return count;
}

int ColourfulPixels(const QImage& strip, int slot) {
    return CountInSlot(strip, slot, IsColourful);
}

class StationPictures : public ::testing::Test {
  protected:
    void SetUp() override { TestApp(); }
};

TEST_F(StationPictures, EveryPictureLoadsAtItsSize) {
    auto check = [](const PictureSize& expected) {
        const QImage image = Load(expected);
        EXPECT_FALSE(image.isNull()) << expected.station << " " << expected.id;
        EXPECT_EQ(image.size(), QSize(expected.width, expected.height))
            << expected.station << " " << expected.id;
    };
    for (const auto& picture : kToolbarStrips) check(picture);
    for (const auto& picture : kFacePictures) check(picture);
    for (const auto& picture : kIcons) check(picture);
}

// Each number is in use at the other station, 186 at Breath and 143 at Qervo, so pictures put in
// the wrong folder show up here.
TEST_F(StationPictures, NumbersWithoutAPictureLoadNothing) {
    EXPECT_TRUE(Load("qervo", 186).isNull());
    EXPECT_TRUE(Load("breath", 143).isNull());
}

TEST_F(StationPictures, ToolbarStripsAreTwentyFourBitWithSilverAroundEachPicture) {
    for (const auto& expected : kToolbarStrips) {
        const QImage strip = Load(expected);
        ASSERT_FALSE(strip.isNull());
        EXPECT_FALSE(strip.hasAlphaChannel()) << expected.station << " " << expected.id;
        for (int slot = 0; slot < strip.width() / kSlotWidth; ++slot) {
            const int left = slot * kSlotWidth;
            // Two opposite corners stand for the border of the slot: in slot 2 they are in columns
            // 192 and 287.
            EXPECT_EQ(strip.pixel(left, 0), kSilver) << expected.id << " slot " << slot;
            EXPECT_EQ(strip.pixel(left + kSlotWidth - 1, strip.height() - 1), kSilver)
                << expected.id << " slot " << slot;
        }
    }
}

TEST_F(StationPictures, QervoStripsShowTheLinkStateOnConnectAndDisconnect) {
    constexpr int kConnect = 0, kDisconnect = 1, kMeasure = 3;
    // In strips 130 and 131 Connect has colour and Disconnect has none; strip 132 reverses the
    // two, while Measure keeps its colour in all three.
    for (int id : {130, 131}) {
        const QImage notLinked = Load("qervo", id);
        EXPECT_GT(ColourfulPixels(notLinked, kConnect), 50) << id;
        EXPECT_EQ(ColourfulPixels(notLinked, kDisconnect), 0) << id;
        EXPECT_GT(ColourfulPixels(notLinked, kMeasure), 50) << id;
    }
    const QImage linked = Load("qervo", 132);
    EXPECT_EQ(ColourfulPixels(linked, kConnect), 0);
    EXPECT_GT(ColourfulPixels(linked, kDisconnect), 50);
    EXPECT_GT(CountInSlot(linked, kDisconnect, IsRed), 10) << "red cross";
    EXPECT_GT(ColourfulPixels(linked, kMeasure), 50);
}

TEST_F(StationPictures, BreathStripsHaveSixPicturesAndTwoEmptySlots) {
    const QImage normal = Load("breath", 130);
    const QImage hot = Load("breath", 131);
    const QImage disabled = Load("breath", 132);
    for (int slot = 0; slot < 6; ++slot) {
        EXPECT_GT(ColourfulPixels(normal, slot), 50) << slot;
        EXPECT_GT(ColourfulPixels(hot, slot), 50) << slot;
        EXPECT_EQ(ColourfulPixels(disabled, slot), 0) << slot;
    }
    auto isSilver = [](QRgb pixel) { return pixel == kSilver; };
    for (int slot : {6, 7}) {
        for (const QImage* strip : {&normal, &hot, &disabled}) {
            // The whole slot must be silver, not just its corners: 96 * 58 = 5568 pixels in a
            // strip of the listed height.
            EXPECT_EQ(CountInSlot(*strip, slot, isSilver), kSlotWidth * strip->height());
        }
    }
    // The counts above would also pass if one file were a copy of the other.
    EXPECT_NE(normal, hot);
}

TEST_F(StationPictures, ButtonPicturesStandOnTheButtonFaceColour) {
    for (const auto& expected : kFacePictures) {
        const QImage image = Load(expected);
        ASSERT_FALSE(image.isNull()) << expected.station << " " << expected.id;
        const int right = image.width() - 1, bottom = image.height() - 1;
        for (QPoint corner :
             {QPoint(0, 0), QPoint(right, 0), QPoint(0, bottom), QPoint(right, bottom)}) {
            EXPECT_EQ(image.pixel(corner), kButtonFace) << expected.station << " " << expected.id;
        }
        int drawn = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                drawn += image.pixel(x, y) != kButtonFace ? 1 : 0;
            }
        }
        // A blank picture would pass the corner checks, so more than a tenth of the pixels must
        // differ from the background. For 14 by 12 pixels that means at least 17, as 168 / 10
        // rounds down to 16.
        EXPECT_GT(drawn, image.width() * image.height() / 10)
            << expected.station << " " << expected.id;
    }
}

}  // namespace
