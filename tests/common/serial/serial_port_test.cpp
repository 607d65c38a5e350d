// The port object: frames as signals, the gate, and the object's own port
// beside the module's.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "common/serial/serial_port.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/qt_app.h"
#include "tests/support/scratch_folder.h"

namespace {

constexpr CommVariant kQuickQervo{false, -1, kReceiveOkCommand, true, true, 0};

bool WaitFor(const std::function<bool()>& done, int milliseconds = 5000) {
    QElapsedTimer guard;  // a hang guard only
    guard.start();
    while (!done() && guard.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return done();
}

class SerialPortTest : public testing::Test {
  protected:
    void SetUp() override {
        TestApp();
        analyzer_.LinkAsPort(folder_.path(), 5);
        QObject::connect(&port_, &SerialPort::frameReceived, [this](const QByteArray& frame) {
            frames_.push_back(frame.toStdString());
        });
    }

    ScratchFolder folder_;
    ScopedStationPorts ports_{folder_.path()};
    PseudoTerminal analyzer_;
    SerialPort port_{kQuickQervo};
    std::vector<std::string> frames_;
};

TEST_F(SerialPortTest, EmitsEachFrameWithoutDollarAndLineFeed) {
    ASSERT_EQ(port_.Open(5, 4), kCommOk);
    EXPECT_TRUE(port_.IsOpen());
    analyzer_.Write("$END\r\n$R:0.045 H R\r\n");
    ASSERT_TRUE(WaitFor([&] { return frames_.size() >= 2; }));
    EXPECT_EQ(frames_.back(), "R:0.045 H R\r");
    EXPECT_EQ(port_.Write("$U0000\r\n"), 1);
    EXPECT_EQ(analyzer_.ReadUntil("\n"), "$U0000\r\n");
    EXPECT_EQ(port_.Close(), 1);
    EXPECT_FALSE(port_.IsOpen());
    EXPECT_EQ(port_.Close(), 0);
    EXPECT_EQ(port_.Write("x"), 0);
}

TEST_F(SerialPortTest, GateHoldsFramesBackWhileZero) {
    std::atomic<std::int32_t> gate{0};
    port_.SetGate(&gate);
    ASSERT_EQ(port_.Open(5, 4), kCommOk);
    analyzer_.Write("$END\r\n");
    // Nothing is emitted however long the closed gate is watched.
    EXPECT_FALSE(WaitFor([&] { return !frames_.empty(); }, 300));
    gate = 4;
    analyzer_.Write("#");
    ASSERT_TRUE(WaitFor([&] { return !frames_.empty() && frames_.back() == "i7"; }));
}

TEST_F(SerialPortTest, RefusesWhatTheModuleRefuses) {
    EXPECT_EQ(port_.Open(5, 8), kCommBadBaudIndex);
    EXPECT_EQ(port_.Open(99, 4), kCommDeviceOpenFailed);
    EXPECT_FALSE(port_.IsOpen());
}

}  // namespace

// The analyzer may send its result and END in one burst, before the window
// handles the first: both must reach it, in order, or the result is lost.
TEST_F(SerialPortTest, FramesCompletedBeforeTheFirstIsHandledAllArriveInOrder) {
    ASSERT_EQ(port_.Open(5, 4), kCommOk);
    analyzer_.Write("$BRE\r\n$R:0.045 H R\r\n$END\r\n");
    QElapsedTimer guard;  // a hang guard only: the reader frames all three before any is handled
    guard.start();
    while (port_.LatestFrame() != "END\r" && guard.elapsed() < 5000) {
        QThread::msleep(1);
    }
    ASSERT_TRUE(WaitFor([&] { return frames_.size() >= 3; }));
    EXPECT_EQ(frames_, (std::vector<std::string>{"BRE\r", "R:0.045 H R\r", "END\r"}));
}
