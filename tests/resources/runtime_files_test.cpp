// The files each station reads from its Resources folder at run time.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QtEndian>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "tests/support/qt_app.h"

namespace {

// Checks the sound and picture files of two stations by loading them from disk and looking at
// their bytes and pixels. Both folder paths come from build macros and end in a slash, so a file
// name is simply appended. The sound test reads a whole file through ReadAll and picks header
// fields out with Le16 and Le32. The picture tests call TestApp first and then let QImageReader
// decode.
const std::string kQervo = QERVO_RUNTIME_DIR "/";
const std::string kBreath = BREATH_RUNTIME_DIR "/";

// A file that can't be opened gives an empty array, which the size check in the sound test then
// reports.
QByteArray ReadAll(const std::string& path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

quint32 Le32(const QByteArray& bytes, int offset) {
    return qFromLittleEndian<quint32>(bytes.constData() + offset);
}

quint16 Le16(const QByteArray& bytes, int offset) {
    return qFromLittleEndian<quint16>(bytes.constData() + offset);
}

TEST(RuntimeSounds, AreShortSixteenBitMonoPcmWaveFilesThatCanBeHeard) {
    for (const std::string& path :
         {kQervo + "START", kQervo + "Shutter", kBreath + "START", kBreath + "Shutter"}) {
        SCOPED_TRACE(path);
        const QByteArray wave = ReadAll(path);
        // Stops the test before a fixed offset is read: the header takes 44 bytes, and Le16 and
        // Le32 check no range.
        ASSERT_GT(wave.size(), 44);
        EXPECT_EQ(wave.left(4), "RIFF");
        EXPECT_EQ(Le32(wave, 4), static_cast<quint32>(wave.size() - 8));
        EXPECT_EQ(wave.mid(8, 8), "WAVEfmt ");
        // A format chunk of 16 bytes from offset 20 puts the data chunk at 36 and the samples at
        // 44.
        EXPECT_EQ(Le32(wave, 16), 16u);
        EXPECT_EQ(Le16(wave, 20), 1) << "PCM";
        EXPECT_EQ(Le16(wave, 22), 1) << "mono";
        EXPECT_EQ(Le32(wave, 24), 22050u);
        EXPECT_EQ(Le32(wave, 28), 44100u) << "bytes per second";
        EXPECT_EQ(Le16(wave, 32), 2) << "bytes per frame";
        EXPECT_EQ(Le16(wave, 34), 16);
        EXPECT_EQ(wave.mid(36, 4), "data");
        const quint32 dataBytes = Le32(wave, 40);
        ASSERT_EQ(dataBytes, static_cast<quint32>(wave.size() - 44));
        // Two bytes make a sample, so 44100 data bytes are 22050 samples, or one second.
        const double seconds = dataBytes / 2 / 22050.0;
        EXPECT_GT(seconds, 0.05);
        EXPECT_LT(seconds, 2.0);
        int peak = 0;
        for (quint32 offset = 44; offset < static_cast<quint32>(wave.size()); offset += 2) {
            // The cast restores the sign; std::abs works on int here, so a sample of -32768 gives
            // 32768 without overflow.
            peak = std::max(peak, std::abs(static_cast<qint16>(Le16(wave, offset))));
        }
        EXPECT_GT(peak, 8000);
        EXPECT_LT(std::abs(static_cast<qint16>(Le16(wave, wave.size() - 2))), 200)
            << "ends on silence";
    }
}

struct Logo {
    std::string path;
    QRgb viewBackground;
};

TEST(RuntimePictures, LogosAreBitmapsThatBlendIntoTheirViewBackground) {
    TestApp();
    for (const Logo& logo : {Logo{kQervo + "breathlogo.bmp", qRgb(1, 1, 1)},
                             Logo{kBreath + "breathlogo.bmp", qRgb(0, 0, 30)}}) {
        SCOPED_TRACE(logo.path);
        QImageReader reader(QString::fromStdString(logo.path));
        EXPECT_EQ(reader.format(), "bmp");
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(480, 240));
        for (QPoint corner : {QPoint(0, 0), QPoint(479, 0), QPoint(0, 239), QPoint(479, 239)}) {
            EXPECT_EQ(image.pixel(corner), logo.viewBackground);
        }
    }
}

TEST(RuntimePictures, PlaceholderAndStockPortraitLoad) {
    TestApp();
    QImageReader placeholder(QString::fromStdString(kQervo + "no_image.bmp"));
    EXPECT_EQ(placeholder.format(), "bmp");
    // A picture that fails to load has size 0 by 0, so this check covers that too.
    EXPECT_EQ(placeholder.read().size(), QSize(640, 480));
    QImageReader portrait(QString::fromStdString(kQervo + "person.jpg"));
    EXPECT_EQ(portrait.format(), "jpeg");
    EXPECT_FALSE(portrait.read().isNull());
}

}  // namespace
