#include "common/serial/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "common/serial/line_framer.h"
#include "platform/port_map.h"
#include "platform/ui_dispatcher.h"

namespace {

constexpr int kWriteBufferSize = 4096;
constexpr int kReadBufferSize = 4608;
constexpr int kMaxReadSize = 4096;
constexpr int kMaxCommandLength = kWriteBufferSize - 1;
// Before the first '\n' the read buffer holds what has arrived; when it fills
// up, the newest bytes are kept, as many as this, so that the line just
// before that '\n' survives.
constexpr int kKeptWhenFull = 512;
// A write may take 1 ms per byte plus this long before it counts as failed.
constexpr int kWriteTimeoutConstantMs = 5'000'000;

constexpr speed_t kBitRates[] = {B1200, B2400, B4800, B9600, B19200, B38400, B57600, B115200};
constexpr int kBitRateCount = sizeof kBitRates / sizeof kBitRates[0];

void FrameCompleted(void* context, const char* frame, int length);

// One open port: the device, its reader thread and the frames it completed.
struct PortRecord {
    explicit PortRecord(const CommVariant& v)
        : variant(v), framer(v.hashMeansPresence, &FrameCompleted, this) {}

    CommVariant variant;
    // Announces a frame; the gate (when set) must be non-zero for it.
    std::function<void()> notify;
    const std::atomic<std::int32_t>* gate = nullptr;
    int fd = -1;      // the open serial device
    int wakeFd = -1;  // eventfd: closing wakes the reader through it
    std::atomic<int> runFlag{0};
    std::thread reader;
    int writeLength = 0;
    std::unique_ptr<char[]> writeBuffer;  // kWriteBufferSize
    std::unique_ptr<char[]> readBuffer;   // kReadBufferSize
    LineFramer framer;                    // the frame buffer with its position

    // The latest completed frame, handed over whole under the lock.
    std::mutex frameLock;
    char latestFrame[LineFramer::kFrameCapacity] = {};
    int latestLength = 0;
    // Each announced frame is kept until it is handled, so a result line
    // followed at once by END is not lost behind it. The queue is bounded: a
    // flood drops its oldest frames, never grows without end.
    std::deque<std::string> announced;
};

// Frames a port holds for the user-interface thread at the most.
constexpr std::size_t kQueuedFrameLimit = 64;

// Reader thread: the frame becomes the latest one, and is announced when the
// gate lets it through.
void FrameCompleted(void* context, const char* frame, int length) {
    auto* port = static_cast<PortRecord*>(context);
    {
        std::lock_guard<std::mutex> lock(port->frameLock);
        std::memcpy(port->latestFrame, frame, static_cast<std::size_t>(length));
        port->latestLength = length;
    }
    if (port->gate != nullptr && port->gate->load() == 0) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(port->frameLock);
        if (port->announced.size() >= kQueuedFrameLimit) {
            port->announced.pop_front();
        }
        port->announced.emplace_back(frame, strnlen(frame, static_cast<std::size_t>(length)));
    }
    port->notify();
}

// ---- reader thread ----

enum class Wait { Device, Stop, DeviceGone };

// Blocks until the device has bytes or hung up, or closing signals.
// After a hang-up only the eventfd is watched, so the thread sleeps until then.
Wait WaitForInput(PortRecord& port, bool deviceGone) {
    pollfd fds[2] = {{port.wakeFd, POLLIN, 0}, {port.fd, POLLIN, 0}};
    const nfds_t count = deviceGone ? 1 : 2;
    while (poll(fds, count, -1) < 0) {
        if (errno != EINTR) {
            return Wait::Stop;  // cannot wait without spinning: give up reading
        }
    }
    if (fds[0].revents != 0 || port.runFlag.load() == 0) {
        return Wait::Stop;
    }
    if ((fds[1].revents & POLLIN) != 0) {
        return Wait::Device;
    }
    return Wait::DeviceGone;  // POLLHUP, POLLERR or POLLNVAL without data
}

// Reads at most `room` bytes into `into`. Returns the count, 0 when nothing was
// queued, -1 when the device is gone (unplugged, hung up).
int ReadQueued(PortRecord& port, char* into, int room) {
    for (;;) {
        const ssize_t count = read(port.fd, into, static_cast<std::size_t>(room));
        if (count > 0) {
            return static_cast<int>(count);
        }
        if (count == 0) {
            return -1;
        }
        if (errno == EINTR) {
            continue;
        }
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
    }
}

// Nothing is framed before the first '\n' after opening: bytes are held in
// the read buffer until it arrives, and then framed together as one chunk.
// Returns the number of bytes still held, or -1 once the '\n' has been framed.
int HoldUntilFirstNewline(PortRecord& port, int held, int read) {
    char* buffer = port.readBuffer.get();
    if (std::memchr(buffer + held, '\n', static_cast<std::size_t>(read)) != nullptr) {
        port.framer.FeedChunk(buffer,
                              static_cast<std::size_t>(held) + static_cast<std::size_t>(read));
        return -1;
    }
    held += read;
    if (held == kReadBufferSize) {
        std::memmove(buffer, buffer + held - kKeptWhenFull, kKeptWhenFull);
        held = kKeptWhenFull;
    }
    return held;
}

void ReaderLoop(PortRecord* port) {
    char* buffer = port->readBuffer.get();
    bool deviceGone = false;
    int held = 0;  // bytes held before the first '\n'; -1 once it has been seen
    while (port->runFlag.load() != 0) {
        const Wait wait = WaitForInput(*port, deviceGone);
        if (wait == Wait::Stop) {
            break;
        }
        if (wait == Wait::DeviceGone) {
            deviceGone = true;
            continue;
        }
        const int offset = held < 0 ? 0 : held;
        const int room = std::min(kMaxReadSize, kReadBufferSize - offset);
        const int count = ReadQueued(*port, buffer + offset, room);
        if (count < 0) {
            deviceGone = true;
        } else if (count > 0 && held >= 0) {
            held = HoldUntilFirstNewline(*port, held, count);
        } else if (count > 0) {
            port->framer.FeedChunk(buffer, static_cast<std::size_t>(count));
        }
    }
}

void RunReader(PortRecord* port) {
    pthread_setname_np(pthread_self(), "serial-reader");
    ReaderLoop(port);
}

// ---- device ----

void DropModemLines(int fd) {
    // A pseudo-terminal has no modem lines: failures here mean nothing.
    const int dtr = TIOCM_DTR;
    const int rts = TIOCM_RTS;
    (void)ioctl(fd, TIOCMBIC, &dtr);
    (void)ioctl(fd, TIOCMBIC, &rts);
}

// Opens the device for this process alone. -1 when missing or in use.
// `error` takes the system's reason of a failure.
int OpenDevice(const std::string& path, int& error) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    // The lock also holds against processes with the right to ignore TIOCEXCL.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK ? EBUSY : errno;
        close(fd);
        return -1;
    }
    return fd;
}

// Raw 8N1 at the table's bit rate, no flow control, XON 0x11 / XOFF 0x13.
bool ApplyLineSettings(int fd, int baudIndex) {
    termios settings;
    if (tcgetattr(fd, &settings) != 0) {
        return false;
    }
    cfmakeraw(&settings);
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    settings.c_cc[VSTART] = 0x11;
    settings.c_cc[VSTOP] = 0x13;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    if (cfsetispeed(&settings, kBitRates[baudIndex]) != 0 ||
        cfsetospeed(&settings, kBitRates[baudIndex]) != 0 ||
        tcsetattr(fd, TCSANOW, &settings) != 0) {
        return false;
    }
    // tcsetattr succeeds when any part applies: check what the line took.
    termios applied;
    return tcgetattr(fd, &applied) == 0 && cfgetospeed(&applied) == kBitRates[baudIndex] &&
           (applied.c_cflag & (CSIZE | PARENB | CSTOPB)) == CS8;
}

void ReleaseDevice(PortRecord& port) {
    if (port.fd >= 0) {
        DropModemLines(port.fd);
        // Only what came in is discarded: every write has waited for its bytes
        // to leave, and on a pseudo-terminal the peer may not have read the
        // last command yet (the release) when the line closes.
        tcflush(port.fd, TCIFLUSH);
        // A pseudo-terminal keeps its exclusive flag while its other side is
        // open; clear it so the station (or a peer) can open the line again.
        ioctl(port.fd, TIOCNXCL);
        close(port.fd);
        port.fd = -1;
    }
    if (port.wakeFd >= 0) {
        close(port.wakeFd);
        port.wakeFd = -1;
    }
}

// Device, line settings and buffers of a new record. kCommOk or a failure code.
int PreparePort(PortRecord& port, int portNumber, int baudIndex, SerialOpenFailure& failure) {
    char name[15];
    CommDeviceName(portNumber, name);
    const std::string path = PortDevicePathForName(name);
    failure.port = "COM" + std::to_string(portNumber);
    failure.device = path;
    if (path.empty()) {
        failure.errorNumber = ENOENT;
        return kCommDeviceOpenFailed;
    }
    if ((port.fd = OpenDevice(path, failure.errorNumber)) < 0) {
        return kCommDeviceOpenFailed;
    }
    if (!isatty(port.fd)) {
        failure.errorNumber = ENOTTY;
        return kCommLineSettingsFailed;
    }
    if (ioctl(port.fd, TIOCEXCL) != 0) {
        failure.errorNumber = errno;
        return kCommDeviceOpenFailed;
    }
    tcflush(port.fd, TCIOFLUSH);
    if (!ApplyLineSettings(port.fd, baudIndex)) {
        return kCommLineSettingsFailed;
    }
    DropModemLines(port.fd);  // DTR and RTS line control are off
    port.readBuffer.reset(new (std::nothrow) char[kReadBufferSize]);
    if (port.readBuffer == nullptr) {
        return kCommReadBufferFailed;
    }
    port.writeBuffer.reset(new (std::nothrow) char[kWriteBufferSize]);
    if (port.writeBuffer == nullptr) {
        return kCommWriteBufferFailed;
    }
    return kCommOk;
}

bool StartReader(PortRecord& port) {
    port.runFlag.store(1);
    try {
        port.reader = std::thread(&RunReader, &port);
    } catch (const std::system_error&) {
        port.runFlag.store(0);
        return false;
    }
    return true;
}

void StopReader(PortRecord& port) {
    port.runFlag.store(0);
    if (port.wakeFd >= 0) {
        const std::uint64_t one = 1;
        (void)write(port.wakeFd, &one, sizeof one);
    }
    if (port.reader.joinable()) {
        port.reader.join();
    }
}

// Waits until `fd` takes more bytes, at most until `deadline`.
bool WaitWritable(int fd, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd pfd{fd, POLLOUT, 0};
        const int ready =
            poll(&pfd, 1, static_cast<int>(std::min<long long>(left.count(), 60'000)));
        if (ready > 0) {
            return (pfd.revents & POLLOUT) != 0;
        }
        if (ready < 0 && errno != EINTR) {
            return false;
        }
    }
}

bool WriteAll(int fd, const char* bytes, int length) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(kWriteTimeoutConstantMs + length);
    int sent = 0;
    while (sent < length) {
        const ssize_t count = write(fd, bytes + sent, static_cast<std::size_t>(length - sent));
        if (count > 0) {
            sent += static_cast<int>(count);
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!WaitWritable(fd, deadline)) {
                return false;
            }
        } else {
            return false;
        }
    }
    return tcdrain(fd) == 0;
}

}  // namespace

void CommDeviceName(int portNumber, char name[15]) {
    std::snprintf(name, 15, portNumber < 10 ? "COM%d" : "\\\\.\\COM%d", portNumber);
}

namespace {

bool ValidOpenArguments(int port, int baudIndex, const CommVariant& variant, int& failure) {
    if (variant.maxPortIndex >= 0 && port >= variant.maxPortIndex) {
        failure = kCommIndexRefused;
        return false;
    }
    if (baudIndex < 0 || baudIndex >= kBitRateCount) {
        failure = kCommBadBaudIndex;
        return false;
    }
    return true;
}

// A new port record with its device open and its reader running, or a failure code.
// `beforeReader` runs once the device is ready, before the first frame can come.
int OpenRecord(int port, int baudIndex, const CommVariant& variant, std::function<void()> notify,
               const std::atomic<std::int32_t>* gate, const std::function<void()>& beforeReader,
               std::unique_ptr<PortRecord>& opened, SerialOpenFailure& failed) {
    std::unique_ptr<PortRecord> record(new (std::nothrow) PortRecord(variant));
    if (record == nullptr) {
        return kCommAllocFailed;
    }
    record->notify = std::move(notify);
    record->gate = gate;
    record->wakeFd = eventfd(0, EFD_CLOEXEC);
    if (record->wakeFd < 0) {
        ReleaseDevice(*record);
        return kCommReadEventFailed;
    }
    const int portNumber = variant.zeroBasedIndex ? port + 1 : port;
    failed = SerialOpenFailure{};
    if (const int failure = PreparePort(*record, portNumber, baudIndex, failed);
        failure != kCommOk) {
        ReleaseDevice(*record);
        failed.code = failure;
        return failure;
    }
    beforeReader();
    if (!StartReader(*record)) {
        ReleaseDevice(*record);
        return kCommThreadFailed;
    }
    opened = std::move(record);
    return kCommOk;
}

void CloseRecord(PortRecord& port) {
    StopReader(port);
    ReleaseDevice(port);
}

int WriteRecord(PortRecord& port, const char* text) {
    port.writeLength = static_cast<int>(strnlen(text, kMaxCommandLength));
    std::memcpy(port.writeBuffer.get(), text, static_cast<std::size_t>(port.writeLength));
    return WriteAll(port.fd, port.writeBuffer.get(), port.writeLength) ? 1 : 0;
}

// The latest frame's text, up to its first zero byte.
QByteArray LatestText(PortRecord& port) {
    std::lock_guard<std::mutex> lock(port.frameLock);
    const int length = std::min(port.latestLength, LineFramer::kMaxText);
    return QByteArray(port.latestFrame, static_cast<qsizetype>(strnlen(port.latestFrame, length)));
}

}  // namespace

// ---- SerialPort ----

struct SerialPortState {
    explicit SerialPortState(const CommVariant& v, std::function<void()> handler)
        : variant(v), dispatcher(std::move(handler)) {}
    CommVariant variant;
    UiDispatcher dispatcher;
    const std::atomic<std::int32_t>* gate = nullptr;
    std::unique_ptr<PortRecord> port;
    SerialOpenFailure lastFailure;  // of the latest open
    QTimer pause;                   // the settle pause of OpenAfterPause
    int pendingPort = 0;
    int pendingBaudIndex = 0;
};

SerialPort::SerialPort(const CommVariant& variant, QObject* parent)
    : QObject(parent),
      state_(std::make_unique<SerialPortState>(variant, [this] { EmitNextFrame(); })) {
    state_->pause.setSingleShot(true);
    state_->pause.setTimerType(Qt::PreciseTimer);
    connect(&state_->pause, &QTimer::timeout, this, &SerialPort::FinishPausedOpen);
}

SerialPort::~SerialPort() {
    Close();
}

void SerialPort::SetGate(const std::atomic<std::int32_t>* gate) {
    if (!state_->variant.gateOnLinkState) {
        return;  // this station's lines are never held back
    }
    state_->gate = gate;
    if (state_->port != nullptr) {
        state_->port->gate = gate;
    }
}

int SerialPort::Open(int port, int baudIndex) {
    int failure = kCommOk;
    if (!ValidOpenArguments(port, baudIndex, state_->variant, failure)) {
        const int number = state_->variant.zeroBasedIndex ? port + 1 : port;
        state_->lastFailure = SerialOpenFailure{"COM" + std::to_string(number), {}, 0, failure};
        return failure;
    }
    Close();
    UiDispatcher& dispatcher = state_->dispatcher;
    return OpenRecord(
        port, baudIndex, state_->variant, [&dispatcher] { dispatcher.Notify(); }, state_->gate,
        [&dispatcher] { dispatcher.DropPending(); }, state_->port, state_->lastFailure);
}

const SerialOpenFailure& SerialPort::lastOpenFailure() const {
    return state_->lastFailure;
}

void SerialPort::OpenAfterPause(int port, int baudIndex) {
    Close();
    state_->pendingPort = port;
    state_->pendingBaudIndex = baudIndex;
    // The device settles before it is opened; the thread keeps running meanwhile.
    state_->pause.start(std::max(0, state_->variant.openPauseMs));
}

bool SerialPort::OpenPending() const {
    return state_->pause.isActive();
}

void SerialPort::FinishPausedOpen() {
    emit openFinished(Open(state_->pendingPort, state_->pendingBaudIndex));
}

QByteArray SerialPort::LatestFrame() const {
    if (state_->port == nullptr) {
        return {};
    }
    return LatestText(*state_->port);
}

int SerialPort::Close() {
    state_->pause.stop();
    if (state_->port == nullptr) {
        return 0;
    }
    CloseRecord(*state_->port);
    state_->dispatcher.DropPending();
    state_->port.reset();
    return 1;
}

int SerialPort::Write(const char* text) {
    if (state_->port == nullptr || text == nullptr) {
        return 0;
    }
    return WriteRecord(*state_->port, text);
}

bool SerialPort::IsOpen() const {
    return state_->port != nullptr;
}

void SerialPort::EmitNextFrame() {
    if (state_->port == nullptr) {
        return;
    }
    QByteArray frame;
    {
        PortRecord& port = *state_->port;
        std::lock_guard<std::mutex> lock(port.frameLock);
        if (port.announced.empty()) {
            return;  // dropped by a flood: its notification has nothing left to hand on
        }
        frame = QByteArray::fromStdString(port.announced.front());
        port.announced.pop_front();
    }
    emit frameReceived(frame);
}
