#pragma once
// The station's real message boxes, as the operator meets them: found open,
// answered by their buttons, and whether the event loop runs while they are up.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <vector>

// The visible message boxes of the application.
inline std::vector<QMessageBox*> VisibleMessageBoxes() {
    std::vector<QMessageBox*> open;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(window); box != nullptr && box->isVisible()) {
            open.push_back(box);
        }
    }
    return open;
}

// Pumps events until exactly one box is up (or about `milliseconds`, a hang
// guard only); that box, or nullptr.
inline QMessageBox* WaitForMessageBox(int milliseconds = 5000) {
    QElapsedTimer waited;
    waited.start();
    while (VisibleMessageBoxes().size() != 1 && waited.elapsed() < milliseconds) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    const std::vector<QMessageBox*> open = VisibleMessageBoxes();
    return open.size() == 1 ? open.front() : nullptr;
}

// Runs `action`, which opens a box; false (and every box rejected) when the
// action waited for its box in place instead of returning while it is up.
inline bool ReturnsWhileItsBoxIsUp(const std::function<void()>& action) {
    bool waitedInPlace = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        waitedInPlace = true;
        for (QMessageBox* box : VisibleMessageBoxes()) {
            box->reject();
        }
    });
    guard.start(5000);
    action();
    return !waitedInPlace;
}

// Whether a timer started now fires while `box` stays up: the event loop
// goes on meanwhile.
inline bool TimerFiresWhileUp(QMessageBox* box) {
    const QPointer<QMessageBox> watched(box);
    bool fired = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&] { fired = true; });
    timer.start(20);
    QElapsedTimer waited;
    waited.start();
    while (!fired && waited.elapsed() < 5000) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return fired && watched != nullptr && watched->isVisible();
}

// Answers `box` with `button`, as a click on it does.
inline void Answer(QMessageBox* box, QMessageBox::StandardButton button) {
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->button(button), nullptr);
    box->button(button)->click();
    QApplication::processEvents();
}
