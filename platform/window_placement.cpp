#include "platform/window_placement.h"

#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace {

// Gives the keyboard back to the window below once the dialog is hidden
// (closed, or hidden by its command).
class KeyboardReturn : public QObject {
  public:
    KeyboardReturn(QWidget& dialog, QWidget& below) : QObject(&dialog), below_(&below) {
        dialog.installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Hide && watched == parent() && below_ != nullptr) {
            // Once the hide is done and the window system has taken the
            // keyboard from the dialog.
            QTimer::singleShot(0, below_, [below = below_] {
                if (below != nullptr && below->isVisible()) {
                    below->activateWindow();
                }
            });
        }
        return false;
    }

  private:
    QPointer<QWidget> below_;
};

}  // namespace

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
    QWidget* below = window.parentWidget() != nullptr ? window.parentWidget()->window() : nullptr;
    // Once for a dialog shown again and again (a modeless one).
    constexpr char kReturnsKeyboard[] = "stationReturnsKeyboard";
    if (below != nullptr && !window.property(kReturnsKeyboard).toBool()) {
        window.setProperty(kReturnsKeyboard, true);
        new KeyboardReturn(window, *below);
    }
}
