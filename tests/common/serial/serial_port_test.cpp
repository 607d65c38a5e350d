// The serial port object: lines framed from the device and emitted as
// signals, the link-state gate, the wire bytes, line settings and open codes.
#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "breath/measure/breath_serial.h"
#include "common/serial/line_framer.h"
#include "common/serial/serial_open_failure.h"
#include "common/serial/serial_port.h"
#include "qervo/analyzer/qervo_serial.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/qt_app.h"
#include "tests/support/scratch_folder.h"

namespace {

// The QERVO variant without its pause before opening, to keep the tests quick.
constexpr CommVariant kQuickQervo{false, -1, true, true, 0};

// Handles events until `done`, at most `milliseconds` (a guard against hangs only).
bool WaitFor(const std::function<bool()>& done, int milliseconds = 10000) {
    QElapsedTimer guard;
    guard.start();
    while (!done() && guard.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return done();
}

// Waits until the reader has framed `text` as the latest frame, without
// handling any event: frames announced meanwhile stay waiting. At most 10 s
// (a guard against hangs only).
bool FramedWithoutHandling(const SerialPort& port, const QByteArray& text) {
    QElapsedTimer guard;
    guard.start();
    while (port.LatestFrame() != text && guard.elapsed() < 10000) {
        QThread::msleep(1);
    }
    return port.LatestFrame() == text;
}

// A listener that keeps every frame it was handed.
class FrameTaker : public QObject {
  public:
    void Listen(SerialPort& port) {
        connect(&port, &SerialPort::frameReceived, this,
                [this](const QByteArray& frame) { received.push_back(frame.toStdString()); });
    }
    std::vector<std::string> received;
};

class SerialPortTest : public testing::Test {
  protected:
    SerialPortTest() {
        TestApp();
        port_.SetGate(&linkState_);
        analyzer_.LinkAsPort(folder_.path(), 5);
        listener_.Listen(port_);
    }

    // Sends `bytes` and waits until the listener was handed one more frame.
    std::string SendLine(const std::string& bytes) {
        const std::size_t before = listener_.received.size();
        EXPECT_TRUE(analyzer_.Write(bytes));
        EXPECT_TRUE(WaitFor([&] { return listener_.received.size() > before; })) << bytes;
        return listener_.received.size() == before ? "<nothing>" : listener_.received.back();
    }

    std::string LatestText() const { return port_.LatestFrame().toStdString(); }

    ScratchFolder folder_;
    ScopedStationPorts ports_{folder_.path()};
    PseudoTerminal analyzer_;
    // The link state the QERVO variant's frames are gated on: up unless a test says otherwise.
    std::atomic<std::int32_t> linkState_{4};
    SerialPort port_{kQuickQervo};
    FrameTaker listener_;
};

TEST_F(SerialPortTest, EmitsEachFrameWithoutDollarAndLineFeed) {
    ASSERT_EQ(port_.Open(5, 4), kCommOk);
    EXPECT_TRUE(port_.IsOpen());
    analyzer_.Write("$END\r\n$R:0.045 H R\r\n");
    ASSERT_TRUE(WaitFor([&] { return listener_.received.size() >= 2; }));
    EXPECT_EQ(listener_.received.back(), "R:0.045 H R\r");
    EXPECT_EQ(port_.Write("$U0000\r\n"), 1);
    EXPECT_EQ(analyzer_.ReadUntil("\n"), "$U0000\r\n");
    EXPECT_EQ(port_.Close(), 1);
    EXPECT_FALSE(port_.IsOpen());
    EXPECT_EQ(port_.Close(), 0);
    EXPECT_EQ(port_.Write("x"), 0);
}

TEST_F(SerialPortTest, FramesLinesFromTheDeviceAfterTheSettlePause) {
    SerialPort station(kQervoComm);  // the station's own variant, pause included
    station.SetGate(&linkState_);
    FrameTaker listener;
    listener.Listen(station);
    std::vector<int> codes;
    QObject::connect(&station, &SerialPort::openFinished, [&](int code) { codes.push_back(code); });
    station.OpenAfterPause(5, 2);
    EXPECT_TRUE(station.OpenPending());
    EXPECT_FALSE(station.IsOpen());
    ASSERT_TRUE(WaitFor([&] { return !codes.empty(); }));
    ASSERT_EQ(codes, std::vector<int>{kCommOk});
    EXPECT_TRUE(station.IsOpen());

    const auto send = [&](const std::string& bytes) {
        const std::size_t before = listener.received.size();
        EXPECT_TRUE(analyzer_.Write(bytes));
        EXPECT_TRUE(WaitFor([&] { return listener.received.size() > before; })) << bytes;
        return listener.received.size() == before ? "<nothing>" : listener.received.back();
    };
    EXPECT_EQ(send("$OK\r\n"), "OK\r");
    EXPECT_EQ(send("AB#CD\n"), "i7");
    // "CD\n" went with the '#': the next line starts afresh.
    EXPECT_EQ(send("EF\n"), "EF");

    ASSERT_TRUE(analyzer_.Write("$\n"));
    // An empty line completes nothing: its zero stays in front of the next line.
    EXPECT_EQ(send("DEF\n"), "");

    EXPECT_EQ(send("$" + std::string(300, 'x') + "\n"), std::string(255, 'x'));
    EXPECT_EQ(listener.received.size(), 5u);
}

TEST_F(SerialPortTest, BytesBeforeTheFirstNewlineAreFramedWithIt) {
    linkState_.store(1);
    ASSERT_EQ(port_.Open(5, 2), kCommOk);
    // Held until the '\n' comes, then framed as one chunk: the '#' takes
    // effect and "$OK\n" read together with it is lost.
    ASSERT_TRUE(analyzer_.Write("#X"));
    EXPECT_EQ(SendLine("$OK\n"), "i7");
    EXPECT_EQ(SendLine("$NEXT\n"), "NEXT");
    EXPECT_EQ(listener_.received.size(), 2u);
}

TEST_F(SerialPortTest, HeldBytesBeyondTheReadBufferKeepTheNewest) {
    linkState_.store(1);
    ASSERT_EQ(port_.Open(5, 2), kCommOk);
    ASSERT_TRUE(analyzer_.Write(std::string(10000, 'x')));
    EXPECT_EQ(SendLine("$OK\r\n"), "OK\r");
    EXPECT_EQ(listener_.received.size(), 1u);
}

TEST_F(SerialPortTest, GateHoldsFramesBackWhileZero) {
    std::atomic<std::int32_t> gate{0};
    port_.SetGate(&gate);
    ASSERT_EQ(port_.Open(5, 4), kCommOk);
    analyzer_.Write("$END\r\n");
    // Nothing is emitted however long the closed gate is watched.
    EXPECT_FALSE(WaitFor([&] { return !listener_.received.empty(); }, 300));
    gate = 4;
    analyzer_.Write("#");
    ASSERT_TRUE(
        WaitFor([&] { return !listener_.received.empty() && listener_.received.back() == "i7"; }));
}

TEST_F(SerialPortTest, FramesInLinkStateZeroReplaceTheLatestButReachNobody) {
    linkState_.store(0);
    ASSERT_EQ(port_.Open(5, 2), kCommOk);
    ASSERT_TRUE(analyzer_.Write("$A\r\n$B\r\n"));
    ASSERT_TRUE(WaitFor([&] { return LatestText() == "B\r"; }));

    linkState_.store(4);
    EXPECT_EQ(SendLine("$C\r\n"), "C\r");
    EXPECT_EQ(listener_.received.size(), 1u);  // nothing for A and B
}

// The analyzer may send its result and END in one burst, before the window
// handles the first: both must reach it, in order, or the result is lost.
TEST_F(SerialPortTest, FramesCompletedBeforeTheFirstIsHandledAllArriveInOrder) {
    ASSERT_EQ(port_.Open(5, 4), kCommOk);
    analyzer_.Write("$BRE\r\n$R:0.045 H R\r\n$END\r\n");
    // The reader frames all three before any is handled.
    ASSERT_TRUE(FramedWithoutHandling(port_, "END\r"));
    ASSERT_TRUE(WaitFor([&] { return listener_.received.size() >= 3; }));
    EXPECT_EQ(listener_.received, (std::vector<std::string>{"BRE\r", "R:0.045 H R\r", "END\r"}));
}

TEST_F(SerialPortTest, AFloodBeforeAnyIsHandledKeepsTheNewest64InOrder) {
    ASSERT_EQ(port_.Open(5, 4), kCommOk);
    std::string flood;
    std::vector<std::string> newest;
    for (int line = 0; line < 100; ++line) {
        const std::string text = "L" + std::to_string(line);
        flood += "$" + text + "\n";
        if (line >= 36) {
            newest.push_back(text);
        }
    }
    ASSERT_TRUE(analyzer_.Write(flood));
    // No event is handled until the last frame is in place.
    ASSERT_TRUE(FramedWithoutHandling(port_, "L99"));
    ASSERT_TRUE(WaitFor([&] { return listener_.received.size() >= newest.size(); }));
    QCoreApplication::processEvents();  // the dropped frames' notices hand on nothing
    EXPECT_EQ(listener_.received, newest);
}

TEST_F(SerialPortTest, ADestroyedListenerGetsNothingAndANewOneTheNextFrame) {
    SerialPort port(kQuickQervo);
    port.SetGate(&linkState_);
    auto first = std::make_unique<FrameTaker>();
    first->Listen(port);
    ASSERT_EQ(port.Open(5, 2), kCommOk);
    ASSERT_TRUE(analyzer_.Write("$A\n"));
    ASSERT_TRUE(FramedWithoutHandling(port, "A"));
    first.reset();  // destroyed with its frame pending
    QCoreApplication::processEvents();

    FrameTaker second;
    second.Listen(port);
    ASSERT_TRUE(analyzer_.Write("$B\n"));
    ASSERT_TRUE(WaitFor([&] { return !second.received.empty(); }));
    EXPECT_EQ(second.received.back(), "B");
}

TEST_F(SerialPortTest, LinesPendingAtCloseAreNotAnnounced) {
    ASSERT_EQ(port_.Open(5, 2), kCommOk);
    ASSERT_TRUE(analyzer_.Write("$A\n"));
    ASSERT_TRUE(FramedWithoutHandling(port_, "A"));
    EXPECT_EQ(port_.Close(), 1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(listener_.received.empty());
    EXPECT_EQ(LatestText(), "");
}

TEST_F(SerialPortTest, BreathVariantCountsFromZeroAndStoresHash) {
    analyzer_.LinkAsPort(folder_.path(), 6);
    SerialPort breath(kBreathComm);
    linkState_.store(0);
    breath.SetGate(&linkState_);  // no link state holds the Breath station's lines back
    FrameTaker listener;
    listener.Listen(breath);
    ASSERT_EQ(breath.Open(5, 3), kCommOk);  // index 5 is COM6
    ASSERT_TRUE(analyzer_.Write("$A#B\r\n"));
    ASSERT_TRUE(WaitFor([&] { return !listener.received.empty(); }));
    EXPECT_EQ(listener.received.back(), "A#B\r");
}

TEST_F(SerialPortTest, WritesTheCommandBytesUnchanged) {
    EXPECT_EQ(port_.Write("$STARTVARNOLT\r\n"), 0);  // no port yet
    ASSERT_EQ(port_.Open(5, 2), kCommOk);
    EXPECT_EQ(port_.Write("$STARTVARNOLT\r\n"), 1);
    EXPECT_EQ(analyzer_.ReadUntil("\n"), "$STARTVARNOLT\r\n");

    const std::string tooLong(5000, 'w');
    EXPECT_EQ(port_.Write(tooLong.c_str()), 1);
    EXPECT_EQ(analyzer_.Read(5000, 2000), std::string(4095, 'w'));
}

TEST_F(SerialPortTest, LineSettingsForEveryBaudIndex) {
    const speed_t rates[] = {B1200, B2400, B4800, B9600, B19200, B38400, B57600, B115200};
    for (int index = 0; index < 8; ++index) {
        ASSERT_EQ(port_.Open(5, index), kCommOk) << index;
        termios line;
        ASSERT_EQ(tcgetattr(analyzer_.masterFd(), &line), 0);  // the master reports the slave's
        EXPECT_EQ(cfgetospeed(&line), rates[index]) << index;
        EXPECT_EQ(cfgetispeed(&line), rates[index]) << index;
        EXPECT_EQ(line.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), tcflag_t{CS8});
        EXPECT_EQ(line.c_cflag & (CLOCAL | CREAD), tcflag_t{CLOCAL | CREAD});
        EXPECT_EQ(line.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
        EXPECT_EQ(line.c_oflag & OPOST, 0u);
        EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(port_.Close(), 1);
    }
}

TEST_F(SerialPortTest, DeviceNamesShortBelowTenLongFromTen) {
    char name[15];
    CommDeviceName(9, name);
    EXPECT_STREQ(name, "COM9");
    CommDeviceName(10, name);
    EXPECT_STREQ(name, "\\\\.\\COM10");
    CommDeviceName(2147483647, name);  // cut to the buffer, never past it
    EXPECT_EQ(std::strlen(name), 14u);

    // Both forms reach the device through the ports folder.
    for (int port : {9, 10}) {
        PseudoTerminal far;
        far.LinkAsPort(folder_.path(), port);
        ASSERT_EQ(port_.Open(port, 2), kCommOk) << port;
        EXPECT_EQ(port_.Write("?"), 1);
        EXPECT_EQ(far.Read(1), "?") << port;
        EXPECT_EQ(port_.Close(), 1);
    }
}

struct OpenFailure {
    const char* name;
    int port;
    int baudIndex;
    CommVariant variant;
    int code;
    const char* says;  // a part of the message's second line
};

void PrintTo(const OpenFailure& failure, std::ostream* out) {
    *out << failure.name;
}

class SerialOpenFailures : public SerialPortTest, public testing::WithParamInterface<OpenFailure> {
  protected:
    void SetUp() override {
        std::filesystem::create_symlink(folder_.path() + "gone", folder_.path() + "COM3");
        std::filesystem::create_symlink("/dev/null", folder_.path() + "COM8");
        analyzer_.LinkAsPort(folder_.path(), 7);  // a free device at Breath index 6
    }
};

TEST_P(SerialOpenFailures, ReturnsItsCodeAndLeavesNoPort) {
    const OpenFailure& f = GetParam();
    SerialPort port(f.variant);
    EXPECT_EQ(port.Open(f.port, f.baudIndex), f.code);
    EXPECT_EQ(port.lastOpenFailure().code, f.code);
    const std::string text = SerialOpenFailureText(port.lastOpenFailure());
    EXPECT_NE(text.find(f.says), std::string::npos) << text;
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.Write("x"), 0);
    EXPECT_EQ(port.Close(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    SerialPort, SerialOpenFailures,
    testing::Values(
        OpenFailure{"PortZero", 0, 2, kQervoComm, kCommDeviceOpenFailed,
                    "COM0 (no device) could not be opened: No such file or directory."},
        OpenFailure{"MissingDevice", 3, 2, kQuickQervo, kCommDeviceOpenFailed,
                    "could not be opened: No such file or directory. Check that the analyzer is "
                    "plugged in"},
        OpenFailure{"NotATerminal", 8, 2, kQuickQervo, kCommLineSettingsFailed,
                    "could not be opened: Inappropriate ioctl for device."},
        OpenFailure{"BaudIndexAboveTable", 5, 8, kQuickQervo, kCommBadBaudIndex, "COM5"},
        OpenFailure{"NegativeBaudIndex", 5, -1, kQuickQervo, kCommBadBaudIndex, "COM5"},
        OpenFailure{"UnknownPort", 99, 4, kQuickQervo, kCommDeviceOpenFailed,
                    "COM99 (no device) could not be opened"},
        OpenFailure{"BreathIndexSix", 6, 2, kBreathComm, kCommIndexRefused,
                    "COM7 is not one of the ports this station can use"},
        OpenFailure{"BreathBadBaudIndex", 4, 9, kBreathComm, kCommBadBaudIndex, "COM5"}),
    [](const testing::TestParamInfo<OpenFailure>& caseInfo) {
        return std::string(caseInfo.param.name);
    });

// The tests run as root, whom a device's permissions never refuse: the
// operator's case, a user outside the dialout group, is told what to do.
TEST(SerialOpenFailureText, PermissionDeniedNamesTheDialoutGroup) {
    const char* user = std::getenv("USER");
    const std::string formerUser = user != nullptr ? user : "";
    setenv("USER", "kiosk", 1);
    const std::string text =
        SerialOpenFailureText(SerialOpenFailure{"COM33", "/dev/ttyUSB0", EACCES, 4});
    user != nullptr ? setenv("USER", formerUser.c_str(), 1) : unsetenv("USER");
    EXPECT_EQ(text,
              "COM33 (/dev/ttyUSB0) could not be opened: Permission denied. The station's user "
              "must be in the dialout group: sudo adduser kiosk dialout, then log in again.");
}

TEST_F(SerialPortTest, DeviceHeldByAnotherOwnerFailsWithFour) {
    const int held = open(analyzer_.slavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(port_.Open(5, 2), kCommDeviceOpenFailed);
    EXPECT_FALSE(port_.IsOpen());
    const std::string text = SerialOpenFailureText(port_.lastOpenFailure());
    EXPECT_NE(text.find("could not be opened: Device or resource busy. Another program holds the "
                        "port"),
              std::string::npos)
        << text;
    close(held);
    EXPECT_EQ(port_.Open(5, 2), kCommOk);
}

TEST_F(SerialPortTest, OpeningAgainClosesTheFormerPort) {
    ASSERT_EQ(port_.Open(5, 2), kCommOk);
    ASSERT_EQ(port_.Open(5, 2), kCommOk);  // same device: free again
    EXPECT_EQ(SendLine("$OK\n"), "OK");
    EXPECT_EQ(port_.Close(), 1);
    EXPECT_EQ(port_.Close(), 0);
}

// ---- hang-up and floods ----

// CPU time used so far by the thread named `name`, in clock ticks; -1 when none.
long ThreadCpuTicks(const std::string& name) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string taskName;
        std::getline(comm, taskName);
        if (taskName != name) {
            continue;
        }
        std::ifstream stat(task.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // Fields after the parenthesised name: state is field 3, utime 14, stime 15.
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        long utime = 0, stime = 0;
        for (int index = 3; index <= 15 && fields >> field; ++index) {
            if (index == 14) {
                utime = std::stol(field);
            } else if (index == 15) {
                stime = std::stol(field);
            }
        }
        return utime + stime;
    }
    return -1;
}

TEST_F(SerialPortTest, HangUpLeavesTheReaderAsleepAndCloseStillWorks) {
    ASSERT_EQ(port_.Open(5, 2), kCommOk);
    ASSERT_EQ(SendLine("$OK\n"), "OK");
    analyzer_.CloseFarSide();

    const long before = ThreadCpuTicks("serial-reader");
    ASSERT_GE(before, 0);
    QThread::sleep(1);
    const long used = ThreadCpuTicks("serial-reader") - before;
    EXPECT_LT(used * 1000 / sysconf(_SC_CLK_TCK), 100) << "ms of CPU in the second after";

    EXPECT_EQ(port_.Write("$STARTVARNOLT\r\n"), 0);  // a failed write is reported
    EXPECT_EQ(port_.Close(), 1);
    EXPECT_EQ(ThreadCpuTicks("serial-reader"), -1);
}

// The line being collected lives in the framer's fixed buffer, which owns no
// memory of its own: a flood without a line end cannot grow anything. The port
// keeps the first 255 bytes of such a line and announces nothing until its end.
static_assert(std::is_trivially_destructible_v<LineFramer>);
static_assert(sizeof(LineFramer) < 2 * LineFramer::kFrameCapacity);

TEST_F(SerialPortTest, AMegabyteWithoutNewlineGrowsNothing) {
    ASSERT_EQ(port_.Open(5, 7), kCommOk);
    ASSERT_EQ(SendLine("$OK\n"), "OK");
    const std::string flood(1 << 20, 'x');

    ASSERT_TRUE(analyzer_.Write(flood));
    EXPECT_EQ(SendLine("\n"), std::string(255, 'x'));
    EXPECT_EQ(listener_.received.size(), 2u);  // the flood itself announced nothing
    EXPECT_EQ(SendLine("$END\r\n"), "END\r");
}

}  // namespace
