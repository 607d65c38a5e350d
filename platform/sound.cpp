#include "platform/sound.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <QSoundEffect>
#include <QUrl>

namespace {

// A sound file by the name given, or with ".wav" added (sounds are named
// without an extension, "START", "Shutter"). Empty when there is none.
QString FindSoundFile(const std::string& path) {
    const QString given = QString::fromStdString(path);
    for (const QString& candidate : {given, given + ".wav", given + ".WAV"}) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isReadable()) {
            return candidate;
        }
    }
    return {};
}

// One player for the program: a new sound replaces the one playing, and the
// player lives as long as the application so that playing never waits.
QSoundEffect* Player() {
    static QPointer<QSoundEffect> player;
    if (player.isNull()) {
        player = new QSoundEffect(QCoreApplication::instance());
    }
    return player;
}

}  // namespace

void DefaultBeep() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
        QApplication::beep();
    }
}

void PlaySoundAsync(const std::string& path) {
    if (QCoreApplication::instance() == nullptr) {
        return;
    }
    const QString file = FindSoundFile(path);
    if (file.isEmpty()) {
        DefaultBeep();
        return;
    }
    // Without an audio device the effect reports an error status and stays
    // silent; nothing here waits for it.
    QSoundEffect* player = Player();
    player->stop();
    player->setSource(QUrl::fromLocalFile(file));
    player->play();
}
