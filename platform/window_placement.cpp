#include "platform/window_placement.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

constexpr char kReturnsKeyboard[] = "stationReturnsKeyboard";
constexpr char kKeeperName[] = "stationKeyboardKeeper";

// The window's own parent, or the window it is shown over.
QWindow* Above(const QWindow* window) {
    return window->parent() != nullptr ? window->parent() : window->transientParent();
}

// True when `modal`, shown, keeps `window` from input: an application-modal
// window blocks every window but those shown over it; a window-modal one the
// windows it is shown over.
bool Blocks(QWindow* modal, QWindow* window) {
    if (modal == window || !modal->isVisible() || modal->modality() == Qt::NonModal ||
        modal->isAncestorOf(window, QWindow::IncludeTransients)) {
        return false;
    }
    if (modal->modality() == Qt::ApplicationModal) {
        return true;
    }
    for (QWindow* below = window; below != nullptr; below = Above(below)) {
        for (QWindow* over = modal; over != nullptr; over = Above(over)) {
            if (over == below) {
                return true;
            }
        }
    }
    return false;
}

// The window that answers for `window` while boxes and dialogs block it: the
// last of a stack of them (a box over a dialog over the main window), or
// `window` itself when nothing blocks it.
QWindow* AnsweringWindow(QWindow* window) {
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (qsizetype step = 0; window != nullptr && step <= windows.size(); ++step) {
        QWindow* blocker = nullptr;
        for (QWindow* candidate : windows) {
            if (Blocks(candidate, window)) {
                blocker = candidate;
                // A box (window-modal over this one) before an unrelated application-modal window.
                if (candidate->modality() == Qt::WindowModal) {
                    break;
                }
            }
        }
        if (blocker == nullptr) {
            return window;
        }
        window = blocker;
    }
    return window;
}

// Asked even where the toolkit counts the window active already: it does so
// for every window shown over the active one, and its idea of the focus can
// lag behind the X server's (a box just hidden).
void Activate(QWindow* window) {
    if (window != nullptr && window->isVisible()) {
        window->raise();
        window->requestActivate();
    }
}

// Where the keyboard goes once `hidden` is gone: the window it was shown over
// (or what now blocks that), else the open box or modal dialog, else a shown
// main window. Without a window manager nothing else gives it back: the X
// server leaves it to whatever window lies under the pointer.
QWidget* KeyboardAfter(const QWidget* hidden, QWidget* below) {
    if (below != nullptr && below->isVisible()) {
        return below;
    }
    if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal != hidden) {
        return modal;
    }
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window != hidden && window->isVisible() && window->windowType() == Qt::Window) {
            return window;
        }
    }
    return nullptr;
}

// Gives the keyboard back once the window is hidden (closed, or hidden by its
// command).
class KeyboardReturn : public QObject {
  public:
    KeyboardReturn(QWidget& window, QWidget* below) : QObject(&window), below_(below) {
        window.installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Hide && watched == parent()) {
            // Once the hide is done, the window system has taken the keyboard
            // from the window, and its answer has opened what comes next. A
            // box is deleted by then: the application times the return.
            auto* window = static_cast<QWidget*>(watched);
            QTimer::singleShot(
                0, QCoreApplication::instance(),
                [hidden = QPointer<QWidget>(window), address = window, below = below_] {
                    if (hidden != nullptr && hidden->isVisible()) {
                        return;  // shown again meanwhile
                    }
                    if (QWidget* next = KeyboardAfter(address, below)) {
                        Activate(AnsweringWindow(next->windowHandle()));
                    }
                });
        }
        return false;
    }

  private:
    QPointer<QWidget> below_;
};

// One for the application: every message box and modal dialog shown, the
// toolkit's own among them, takes the keyboard; a click that gives the
// keyboard to a window a box blocks hands it on to the box.
class KeyboardKeeper : public QObject {
  public:
    explicit KeyboardKeeper(QApplication& application) : QObject(&application) {
        setObjectName(QLatin1String(kKeeperName));
        application.installEventFilter(this);
        connect(&application, &QGuiApplication::focusWindowChanged, this,
                &KeyboardKeeper::FocusMoved);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->isWindow() && !widget->property(kReturnsKeyboard).toBool() &&
                (qobject_cast<QMessageBox*>(widget) != nullptr ||
                 (qobject_cast<QDialog*>(widget) != nullptr && widget->isModal()))) {
                TakeKeyboard(*widget);
            }
        }
        return false;
    }

  private:
    void FocusMoved(QWindow* focused) {
        if (focused == nullptr || AnsweringWindow(focused) == focused) {
            return;
        }
        // Once the toolkit is done with the focus change.
        QTimer::singleShot(0, this, [focused = QPointer<QWindow>(focused)] {
            if (focused != nullptr && QGuiApplication::focusWindow() == focused) {
                Activate(AnsweringWindow(focused));
            }
        });
    }
};

void KeepKeyboard() {
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (application != nullptr &&
        application->findChild<KeyboardKeeper*>(QLatin1String(kKeeperName),
                                                Qt::FindDirectChildrenOnly) == nullptr) {
        new KeyboardKeeper(*application);
    }
}

}  // namespace

void ShowCoveringTheScreen(QWidget& mainWindow) {
    KeepKeyboard();
    if (const QScreen* screen = mainWindow.screen()) {
        mainWindow.setGeometry(screen->availableGeometry());
    }
    mainWindow.showMaximized();
    // The keys reach the station from the first moment, also in a kiosk.
    mainWindow.activateWindow();
}

void TakeKeyboard(QWidget& window) {
    KeepKeyboard();
    window.raise();
    // Asked of the window itself: the toolkit counts a box or dialog shown over
    // the active window as active already, and would not ask for it.
    if (QWindow* handle = window.windowHandle()) {
        handle->requestActivate();
    } else {
        window.activateWindow();
    }
    // Once for a dialog shown again and again (a modeless one).
    if (!window.property(kReturnsKeyboard).toBool()) {
        window.setProperty(kReturnsKeyboard, true);
        QWidget* below =
            window.parentWidget() != nullptr ? window.parentWidget()->window() : nullptr;
        new KeyboardReturn(window, below);
    }
}
