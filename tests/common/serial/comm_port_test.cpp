/*
 * Drives the serial port code against a pseudo terminal that plays the analyzer. A background
 * thread reads the device, cuts the bytes into lines and keeps just the latest frame; if the gate
 * allows it, an event is posted to the target, which fetches the frame when it handles the event.
 * The fixture links the far end as a port in a scratch folder and closes the port before its
 * members go. Since events run only while a test processes them, tests can choose whether frames
 * pile up first.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/serial/comm_port.h"
#include "platform/command_event.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/qt_app.h"
#include "tests/support/scratch_folder.h"

using namespace std::string_literals;

namespace {

// The link state the QERVO variant's frames are gated on.
std::atomic<std::int32_t> AnalyzerLinkState{0};

// The QERVO variant without its pause before opening, to keep the tests quick.
constexpr CommVariant kQuickQervo{false, -1, kReceiveOkCommand, true, true, 0};

// What one notification delivered. The length can exceed the text: it may count the closing zero
// and whatever lies behind an earlier zero in the frame.
struct Received {
    int command;
    std::string text;  // up to the first zero byte
    int length;
};

// A window that takes the latest frame whenever it is told one arrived.
class FrameTaker : public QObject {
  public:
    std::vector<Received> received;

  protected:
    bool event(QEvent* event) override {
        if (event->type() != CommandEvent::kType) {
            return QObject::event(event);
        }
        char frame[256];
        // Filled with 'z' so that a frame copied without its closing zero shows up as extra
        // letters in the text.
        std::memset(frame, 'z', sizeof frame);
        // Fetches the frame that is latest now, which may be newer than the one this event was
        // posted for.
        const int length = CommTakeFrame(frame);
        received.push_back({static_cast<CommandEvent*>(event)->commandId(), frame, length});
        return true;
    }
};

// Handles events until `done`, at most 10 s (a guard against hangs only).
bool WaitFor(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        // Notifications are handled here, on the test's own thread. The short sleep leaves the
        // reader thread time to work between rounds.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Peeks without handling events. The frame stays in place, so a notification handled later still
// finds it.
std::string LatestText() {
    char frame[256];
    CommTakeFrame(frame);
    return frame;
}

// Opens no port itself; tests do that after choosing a link state. folder_ is declared first
// because ports_ is built from its path, and it outlives the others on the way down.
class CommPortTest : public testing::Test {
  protected:
    CommPortTest() : ports_(folder_.path()) {
        TestApp();
        CommSetGate(&AnalyzerLinkState);
        analyzer_.LinkAsPort(folder_.path(), 5);
    }
    ~CommPortTest() override {
        // The port is closed first, while the target, the terminal and the gate still exist, so
        // the reader cannot use them after they are gone.
        CommClose();
        AnalyzerLinkState.store(0);
        CommSetGate(nullptr);
    }

    // Sends `bytes` and waits until the target was told of one more frame.
    const Received& SendLine(const std::string& bytes) {
        const std::size_t before = target_.received.size();
        EXPECT_TRUE(analyzer_.Write(bytes));
        EXPECT_TRUE(WaitFor([&] { return target_.received.size() > before; })) << bytes;
        if (target_.received.size() == before) {
            // Static so that the reference outlives the call; a time-out then gives failed
            // comparisons instead of an access to an empty list.
            static const Received none{0, "<nothing>", 0};
            return none;
        }
        return target_.received.back();
    }

    ScratchFolder folder_;
    ScopedStationPorts ports_;
    PseudoTerminal analyzer_;
    FrameTaker target_;
};

TEST_F(CommPortTest, FramesLinesFromTheDeviceAndNotifiesTheTarget) {
    AnalyzerLinkState.store(4);
    ASSERT_EQ(CommOpen(5, &target_, 2), kCommOk);  // the station's own variant, pause included
    EXPECT_TRUE(CommIsOpen());
    EXPECT_EQ(CommTarget(), &target_);

    const Received& ok = SendLine("$OK\r\n");
    EXPECT_EQ(ok.command, kReceiveOkCommand);
    // The '$' begins the frame and the '\n' ends it, and neither is kept; the '\r' is. The length
    // is 3 characters plus the closing zero.
    EXPECT_EQ(ok.text, "OK\r");
    EXPECT_EQ(ok.length, 4);

    // A '#' gives the fixed text "i7" and drops the rest of what was read with it, and the "AB"
    // before it is lost as well.
    const Received& presence = SendLine("AB#CD\n");
    EXPECT_EQ(presence.text, "i7");
    EXPECT_EQ(presence.length, 3);
    // "CD\n" went with the '#': the next line starts afresh.
    EXPECT_EQ(SendLine("EF\n").text, "EF");

    // The empty line announces nothing but leaves its zero at the front of the buffer, so the next
    // line is stored behind it: zero, D, E, F, zero make a length of 5 and a text that ends at
    // once.
    ASSERT_TRUE(analyzer_.Write("$\n"));
    const Received& afterEmpty = SendLine("DEF\n");
    EXPECT_EQ(afterEmpty.text, "");
    EXPECT_EQ(afterEmpty.length, 5);

    // A frame holds at most 255 characters. When cut, the length is 255 without the closing zero,
    // unlike the shorter frames above.
    const Received& cut = SendLine("$" + std::string(300, 'x') + "\n");
    EXPECT_EQ(cut.text, std::string(255, 'x'));
    EXPECT_EQ(cut.length, 255);
    // OK, the presence mark, EF, the line after the empty one and the cut one: the empty line
    // itself is not among them.
    EXPECT_EQ(target_.received.size(), 5u);
}

TEST_F(CommPortTest, BytesBeforeTheFirstNewlineAreFramedWithIt) {
    AnalyzerLinkState.store(1);
    ASSERT_EQ(CommOpen(5, &target_, 2, kQuickQervo), kCommOk);
    // Held until the '\n' comes, then framed as one chunk: the '#' takes
    // effect and "$OK\n" read together with it is lost.
    ASSERT_TRUE(analyzer_.Write("#X"));
    EXPECT_EQ(SendLine("$OK\n").text, "i7");
    EXPECT_EQ(SendLine("$NEXT\n").text, "NEXT");
    EXPECT_EQ(target_.received.size(), 2u);
}

TEST_F(CommPortTest, HeldBytesBeyondTheReadBufferKeepTheNewest) {
    AnalyzerLinkState.store(1);
    ASSERT_EQ(CommOpen(5, &target_, 2, kQuickQervo), kCommOk);
    ASSERT_TRUE(analyzer_.Write(std::string(10000, 'x')));
    // The flood is more than the reader holds. Keeping the newest bytes saves the command at its
    // end, and the '$' then drops the 'x' characters before it.
    EXPECT_EQ(SendLine("$OK\r\n").text, "OK\r");
    EXPECT_EQ(target_.received.size(), 1u);
}

TEST_F(CommPortTest, FramesInLinkStateZeroReplaceTheLatestButNotifyNobody) {
    AnalyzerLinkState.store(0);
    ASSERT_EQ(CommOpen(5, &target_, 2, kQuickQervo), kCommOk);
    ASSERT_TRUE(analyzer_.Write("$A\r\n$B\r\n"));
    // Polls the frame itself, because with the link state at 0 there is no event to wait for. B
    // has replaced A without either being announced.
    ASSERT_TRUE(WaitFor([] { return LatestText() == "B\r"; }));

    // The link state is looked at for each frame, so the change takes effect without opening the
    // port again.
    AnalyzerLinkState.store(4);
    const Received& c = SendLine("$C\r\n");
    EXPECT_EQ(c.text, "C\r");
    EXPECT_EQ(target_.received.size(), 1u);  // nothing for A and B
}

TEST_F(CommPortTest, FramesAreNotQueuedEveryNotificationTakesTheLatest) {
    AnalyzerLinkState.store(4);
    ASSERT_EQ(CommOpen(5, &target_, 2, kQuickQervo), kCommOk);
    ASSERT_TRUE(analyzer_.Write("$ONE\n"));
    ASSERT_TRUE(analyzer_.Write("$TWO\n"));
    // No event is handled until the second frame is in place.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (LatestText() != "TWO" && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(WaitFor([&] { return target_.received.size() == 2; }));
    // Even the first notification finds TWO, because both events were handled after the second
    // line had replaced the first.
    EXPECT_EQ(target_.received[0].text, "TWO");
    EXPECT_EQ(target_.received[1].text, "TWO");
}

TEST_F(CommPortTest, NotificationsFollowTheTargetAndSkipADestroyedOne) {
    AnalyzerLinkState.store(4);
    auto first = std::make_unique<FrameTaker>();
    ASSERT_EQ(CommOpen(5, first.get(), 2, kQuickQervo), kCommOk);
    ASSERT_TRUE(analyzer_.Write("$A\n"));
    ASSERT_TRUE(WaitFor([] { return LatestText() == "A"; }));
    first.reset();  // destroyed with its notification pending
    // The port notices by itself that its target is gone. Qt drops events still waiting for a
    // destroyed object, so handling events now must do no harm.
    EXPECT_EQ(CommTarget(), nullptr);
    QCoreApplication::processEvents();

    // The new target takes over while the port stays open.
    CommSetTarget(&target_);
    EXPECT_EQ(SendLine("$B\n").text, "B");
}

TEST_F(CommPortTest, LinesPendingAtCloseAreNotAnnounced) {
    AnalyzerLinkState.store(4);
    ASSERT_EQ(CommOpen(5, &target_, 2, kQuickQervo), kCommOk);
    ASSERT_TRUE(analyzer_.Write("$A\n"));
    ASSERT_TRUE(WaitFor([] { return LatestText() == "A"; }));
    // Closed with the notification for A posted but not yet handled: it has to be withdrawn, and
    // the frame with it.
    EXPECT_EQ(CommClose(), 1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(target_.received.empty());
    char frame[256] = "stale";
    // With the port closed there is no frame: the length is 0 and the caller's buffer is emptied,
    // so old contents are not mistaken for a line.
    EXPECT_EQ(CommTakeFrame(frame), 0);
    EXPECT_STREQ(frame, "");
}

TEST_F(CommPortTest, BreathVariantCountsFromZeroAndStoresHash) {
    // The same terminal gets a second name, COM6, because this variant counts ports from zero and
    // index 5 must lead there.
    analyzer_.LinkAsPort(folder_.path(), 6);
    AnalyzerLinkState.store(0);  // no link state holds the Breath station's lines back
    ASSERT_EQ(CommOpen(5, &target_, 3, kBreathComm), kCommOk);  // index 5 is COM6
    const Received& line = SendLine("$A#B\r\n");
    EXPECT_EQ(line.command, kBreathReceiveOkCommand);
    EXPECT_EQ(line.text, "A#B\r");
    // Here '#' is an ordinary character: A, #, B and '\r' are stored, and the closing zero makes
    // 5.
    EXPECT_EQ(line.length, 5);
}

TEST_F(CommPortTest, WritesTheCommandBytesUnchanged) {
    EXPECT_EQ(CommWrite("$STARTVARNOLT\r\n"), 0);  // no port yet
    ASSERT_EQ(CommOpen(5, &target_, 2, kQuickQervo), kCommOk);
    EXPECT_EQ(CommWrite("$STARTVARNOLT\r\n"), 1);
    EXPECT_EQ(analyzer_.ReadUntil("\n"), "$STARTVARNOLT\r\n");

    const std::string tooLong(5000, 'w');
    EXPECT_EQ(CommWrite(tooLong.c_str()), 1);
    // A longer command is cut to 4095 bytes and still reported as written. Asking for 5000 lets
    // surplus bytes show up, if there were some.
    EXPECT_EQ(analyzer_.Read(5000, 2000), std::string(4095, 'w'));
}

TEST_F(CommPortTest, LineSettingsForEveryBaudIndex) {
    // In the order of the index, so the 2 used by most tests here is 4800 baud and 7, the last
    // valid index, is 115200.
    const speed_t rates[] = {B1200, B2400, B4800, B9600, B19200, B38400, B57600, B115200};
    for (int index = 0; index < 8; ++index) {
        ASSERT_EQ(CommOpen(5, &target_, index, kQuickQervo), kCommOk) << index;
        termios line;
        ASSERT_EQ(tcgetattr(analyzer_.masterFd(), &line), 0);  // the master reports the slave's
        EXPECT_EQ(cfgetospeed(&line), rates[index]) << index;
        EXPECT_EQ(cfgetispeed(&line), rates[index]) << index;
        // Eight data bits with the parity, second stop bit and hardware handshake flags all clear.
        EXPECT_EQ(line.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), tcflag_t{CS8});
        EXPECT_EQ(line.c_cflag & (CLOCAL | CREAD), tcflag_t{CLOCAL | CREAD});
        // No translation or flow control on input: with ICRNL set, the '\r' before a '\n' would
        // itself become a line end and cut the frame early.
        EXPECT_EQ(line.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
        EXPECT_EQ(line.c_oflag & OPOST, 0u);
        // With line editing off, bytes arrive as they come, and control characters in the data
        // neither raise signals nor get echoed to the device.
        EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(CommClose(), 1);
    }
}

TEST_F(CommPortTest, DeviceNamesShortBelowTenLongFromTen) {
    char name[15];
    CommDeviceName(9, name);
    EXPECT_STREQ(name, "COM9");
    CommDeviceName(10, name);
    EXPECT_STREQ(name, "\\\\.\\COM10");
    // The full name needs 7 characters and 10 digits, 17 in all, but the buffer has room for 14
    // and the closing zero.
    CommDeviceName(2147483647, name);  // cut to the buffer, never past it
    EXPECT_EQ(std::strlen(name), 14u);

    // Both forms reach the device through the ports folder.
    for (int port : {9, 10}) {
        PseudoTerminal far;
        far.LinkAsPort(folder_.path(), port);
        ASSERT_EQ(CommOpen(port, &target_, 2, kQuickQervo), kCommOk) << port;
        EXPECT_EQ(CommWrite("?"), 1);
        EXPECT_EQ(far.Read(1), "?") << port;
        EXPECT_EQ(CommClose(), 1);
    }
}

struct OpenFailure {
    const char* name;
    int port;
    int baudIndex;
    CommVariant variant;
    int code;
};

// GoogleTest finds this by the argument's type and prints the case name instead of the raw bytes
// of the struct.
void PrintTo(const OpenFailure& failure, std::ostream* out) {
    *out << failure.name;
}

class CommOpenFailures : public CommPortTest, public testing::WithParamInterface<OpenFailure> {
  protected:
    void SetUp() override {
        // Runs after the fixture's constructor, so COM5 is already linked to a working terminal.
        // COM3 points at nothing, while COM8 opens but is no terminal and fails only at the line
        // settings.
        std::filesystem::create_symlink(folder_.path() + "gone", folder_.path() + "COM3");
        std::filesystem::create_symlink("/dev/null", folder_.path() + "COM8");
        // Index 6 would be COM7 for the Breath variant. As a free device waits there, the refusal
        // must come from the rule on the index and not from a missing port.
        analyzer_.LinkAsPort(folder_.path(), 7);  // a free device at Breath index 6
    }
};

TEST_P(CommOpenFailures, ReturnsItsCodeAndLeavesNoPort) {
    const OpenFailure& f = GetParam();
    // After a failure nothing may be left half open: writing and closing both report that there is
    // no port.
    EXPECT_EQ(CommOpen(f.port, &target_, f.baudIndex, f.variant), f.code);
    EXPECT_FALSE(CommIsOpen());
    EXPECT_EQ(CommWrite("x"), 0);
    EXPECT_EQ(CommClose(), 0);
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores. The rows with bad baud indexes use a working port, so the index is the sole
// reason for the failure.
INSTANTIATE_TEST_SUITE_P(
    CommPort, CommOpenFailures,
    testing::Values(OpenFailure{"PortZero", 0, 2, kQervoComm, kCommDeviceOpenFailed},
                    OpenFailure{"MissingDevice", 3, 2, kQuickQervo, kCommDeviceOpenFailed},
                    OpenFailure{"NotATerminal", 8, 2, kQuickQervo, kCommLineSettingsFailed},
                    OpenFailure{"BaudIndexAboveTable", 5, 8, kQuickQervo, kCommBadBaudIndex},
                    OpenFailure{"NegativeBaudIndex", 5, -1, kQuickQervo, kCommBadBaudIndex},
                    OpenFailure{"BreathIndexSix", 6, 2, kBreathComm, kCommBreathIndexRefused},
                    OpenFailure{"BreathBadBaudIndex", 4, 9, kBreathComm, kCommBadBaudIndex}),
    [](const testing::TestParamInfo<OpenFailure>& info) { return std::string(info.param.name); });

TEST_F(CommPortTest, DeviceHeldByAnotherOwnerFailsWithFour) {
    const int held = open(analyzer_.slavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(held, 0);
    // An flock belongs to the open file, so it holds even against another open in the same
    // process. That lets one test play both owners.
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(CommOpen(5, &target_, 2, kQuickQervo), kCommDeviceOpenFailed);
    EXPECT_FALSE(CommIsOpen());
    // This was the only descriptor of that open file, so closing it gives up the lock and the next
    // attempt succeeds.
    close(held);
    EXPECT_EQ(CommOpen(5, &target_, 2, kQuickQervo), kCommOk);
}

TEST_F(CommPortTest, OpeningAgainClosesTheFormerPort) {
    ASSERT_EQ(CommOpen(5, &target_, 2, kQuickQervo), kCommOk);
    // A device in use is refused, as the test before shows, so the former port has to be closed
    // before the new one is opened, not after.
    ASSERT_EQ(CommOpen(5, &target_, 2, kQuickQervo), kCommOk);  // same device: free again
    AnalyzerLinkState.store(4);
    EXPECT_EQ(SendLine("$OK\n").text, "OK");
    EXPECT_EQ(CommClose(), 1);
    EXPECT_EQ(CommClose(), 0);
}

// ---- hang-up and floods ----

// CPU time used so far by the thread named `name`, in clock ticks; -1 when none.
long ThreadCpuTicks(const std::string& name) {
    // Linux lists the threads of the process here, a folder per thread, with the thread's name in
    // `comm`.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string taskName;
        std::getline(comm, taskName);
        if (taskName != name) {
            continue;
        }
        std::ifstream stat(task.path() / "stat");
        // The name in the second field may contain spaces or brackets, so counting starts behind
        // the last ')' and the space that follows it.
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

long ResidentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            // The number follows the 6 characters of the label; stol skips the blanks before it
            // and stops at the unit.
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

TEST_F(CommPortTest, HangUpLeavesTheReaderAsleepAndCloseStillWorks) {
    AnalyzerLinkState.store(4);
    ASSERT_EQ(CommOpen(5, &target_, 2, kQuickQervo), kCommOk);
    ASSERT_EQ(SendLine("$OK\n").text, "OK");
    analyzer_.CloseFarSide();

    const long before = ThreadCpuTicks("comm-reader");
    ASSERT_GE(before, 0);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long used = ThreadCpuTicks("comm-reader") - before;
    // With 100 ticks a second this allows fewer than 10 ticks. A reader that kept polling the dead
    // line would use up close to the whole second.
    EXPECT_LT(used * 1000 / sysconf(_SC_CLK_TCK), 100) << "ms of CPU in the second after";

    EXPECT_EQ(CommWrite("$STARTVARNOLT\r\n"), 0);  // a failed write is reported
    EXPECT_EQ(CommClose(), 1);
    // Closing ends the reader thread as well; -1 means that no thread of that name is left.
    EXPECT_EQ(ThreadCpuTicks("comm-reader"), -1);
}

TEST_F(CommPortTest, AMegabyteWithoutNewlineGrowsNothing) {
    AnalyzerLinkState.store(4);
    ASSERT_EQ(CommOpen(5, &target_, 7, kQuickQervo), kCommOk);
    // One ordinary line first, so that memory needed once for the first frame and its event is in
    // use before the baseline is taken.
    ASSERT_EQ(SendLine("$OK\n").text, "OK");
    // Filled before the memory is measured, so the test's own megabyte is part of the baseline. A
    // reader that kept the whole flood would add about 1024 kB, far above the 256 allowed.
    const std::string flood(1 << 20, 'x');
    const long residentBefore = ResidentKilobytes();

    ASSERT_TRUE(analyzer_.Write(flood));
    const Received& cut = SendLine("\n");
    EXPECT_EQ(cut.length, 255);
    EXPECT_EQ(cut.text, std::string(255, 'x'));
    EXPECT_EQ(target_.received.size(), 2u);  // the flood itself announced nothing

    EXPECT_LT(ResidentKilobytes() - residentBefore, 256);
    // The cut line leaves nothing behind: the next one is framed from its start.
    EXPECT_EQ(SendLine("$END\r\n").text, "END\r");
}

}  // namespace
