#include "platform/window_placement.h"

#include <QScreen>
#include <QWidget>

void ShowCoveringTheScreen(QWidget& mainWindow) {
    if (const QScreen* screen = mainWindow.screen()) {
        mainWindow.setGeometry(screen->availableGeometry());
    }
    mainWindow.showMaximized();
    // The keys reach the station from the first moment, also in a kiosk.
    mainWindow.activateWindow();
}

void TakeKeyboard(QWidget& window) {
    window.raise();
    window.activateWindow();
}
