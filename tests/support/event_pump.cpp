#include "tests/support/event_pump.h"

#include <QEventLoop>
#include <QTimer>

void PumpStep(int milliseconds) {
    // A local event loop handles every event of the thread (frames, timers,
    // input) and sleeps in between, until the step's timer ends it.
    QEventLoop loop;
    QTimer::singleShot(milliseconds, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}
