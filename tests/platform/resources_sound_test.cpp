#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QSoundEffect>
#include <QUrl>

#include "platform/resources.h"
#include "platform/sound.h"
#include "tests/support/event_pump.h"
#include "tests/support/qt_app.h"
#include "tests/support/scratch_folder.h"

TEST(Resources, LookUpByNumber) {
    TestApp();
    const QImage bitmap = LoadBitmapResource(5);
    ASSERT_FALSE(bitmap.isNull());
    EXPECT_EQ(bitmap.size(), QSize(12, 10));
    EXPECT_EQ(bitmap.pixel(3, 2), qRgb(60, 40, 100));
    EXPECT_TRUE(LoadBitmapResource(6).isNull());
    EXPECT_FALSE(LoadIconResource(5).isNull());
    EXPECT_TRUE(LoadIconResource(6).isNull());
}

namespace {

// A short silent 8-bit mono WAV file.
void WriteWav(const std::string& path) {
    QByteArray samples(800, char(0x80));
    QByteArray wav;
    auto put32 = [&](quint32 v) { wav.append(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&](quint16 v) { wav.append(reinterpret_cast<const char*>(&v), 2); };
    wav.append("RIFF");
    put32(36 + samples.size());
    wav.append("WAVEfmt ");
    put32(16);
    put16(1);
    put16(1);
    put32(8000);
    put32(8000);
    put16(1);
    put16(8);
    wav.append("data");
    put32(samples.size());
    wav.append(samples);
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(wav);
}

// The one player of the program: what it was last given to play.
QUrl PlayerSource() {
    const auto* player = QCoreApplication::instance()->findChild<QSoundEffect*>();
    return player != nullptr ? player->source() : QUrl();
}

}  // namespace

// A sound named without its extension is found with ".wav"; a missing one is
// not handed to the player (the desktop's beep sounds instead). Whatever the
// machine's audio, playing returns at once and never fails.
TEST(Sound, PlaysTheFileFoundByItsNameWithOrWithoutExtension) {
    TestApp();
    ScratchFolder folder;
    WriteWav(folder.path() + "START.wav");
    WriteWav(folder.path() + "Shutter.wav");
    const QUrl start = QUrl::fromLocalFile(QString::fromStdString(folder.path() + "START.wav"));
    const QUrl shutter = QUrl::fromLocalFile(QString::fromStdString(folder.path() + "Shutter.wav"));

    PlaySoundAsync(folder.path() + "START");
    EXPECT_EQ(PlayerSource(), start);
    PlaySoundAsync(folder.path() + "Shutter.wav");
    EXPECT_EQ(PlayerSource(), shutter);

    PlaySoundAsync(folder.path() + "missing");
    DefaultBeep();
    EXPECT_EQ(PlayerSource(), shutter) << "a missing sound replaced the one playing";
    PlaySoundAsync(folder.path());  // a folder is no sound
    EXPECT_EQ(PlayerSource(), shutter);
    PumpStep(50);
}
