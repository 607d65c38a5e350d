#include "platform/window_placement.h"

#include <QEvent>
#include <QPointer>
#include <QScreen>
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
        if (event->type() == QEvent::Hide && watched == parent() && below_ != nullptr &&
            below_->isVisible()) {
            below_->activateWindow();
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
    if (below != nullptr &&
        window.findChild<KeyboardReturn*>(QString(), Qt::FindDirectChildrenOnly) == nullptr) {
        new KeyboardReturn(window, *below);
    }
}
