#pragma once
// Real message boxes in a test: the station's boxes come up instead of a test
// responder's answers, and the test finds the ones on screen to read and answer.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <vector>

#include "platform/message_box.h"

// From now on the boxes come up; the test answers them.
inline void UseRealBoxes() {
    SetMessageResponder({});
}

// The message boxes on screen now.
inline std::vector<QMessageBox*> OpenBoxes() {
    std::vector<QMessageBox*> open;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(window);
        if (box != nullptr && box->isVisible()) {
            open.push_back(box);
        }
    }
    return open;
}

// True once a timer started now has fired: the event loop ran meanwhile.
inline bool TimerFires() {
    bool fired = false;
    QTimer::singleShot(10, [&fired] { fired = true; });
    return QTest::qWaitFor([&fired] { return fired; }, 5000);
}
