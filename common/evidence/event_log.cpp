/*
 * Keeps events in a file of fixed-size records behind a 16-byte header that counts them, and has
 * each one chained. Note builds the record, Write passes it to the ChainKeeper with StoreEvent,
 * and StoreEvent runs on the keeper's thread and returns the index. EventRecordSource gives the
 * chain code the way back in, through ReadEvents. Between Hold and Release, new events wait in
 * memory, so the file can be copied while it stays unchanged.
 */
#include "common/evidence/event_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/safe_file.h"

namespace {

constexpr char kEventMagic[8] = {'S', 'T', 'E', 'V', 'E', 'N', 'T', '1'};
// Eight bytes of magic, then the 64-bit event count at offset 8.
constexpr off_t kEventHeader = 16;
// A year of events at one a second is far below this.
constexpr std::size_t kLargestEventLog = 512u * 1024 * 1024;

off_t EventOffset(std::int64_t index) {
    return kEventHeader + static_cast<off_t>(index) * static_cast<off_t>(sizeof(EventRecord));
}

// Goes on after short writes and returns Done only once fdatasync has succeeded; StoreEvent relies
// on that for its order of steps. A write of 0 bytes sets no errno, so EIO is given.
IoOutcome WriteAt(int fd, const void* data, std::size_t size, off_t offset) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = pwrite(fd, static_cast<const char*>(data) + done, size - done,
                                 offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n < 0 ? IoOutcome::FailedNow() : IoOutcome::Failed(EIO);
        }
        done += static_cast<std::size_t>(n);
    }
    return fdatasync(fd) == 0 ? IoOutcome::Done() : IoOutcome::FailedNow();
}

// Appends one event: written and flushed, then counted and flushed. A log
// that is not one of ours is never written over.
IoOutcome StoreEvent(const std::string& path, std::span<const std::uint8_t> event,
                     std::int64_t& index) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) {
        return IoOutcome::FailedNow();
    }
    struct stat info {};
    char header[kEventHeader] = {};
    IoOutcome done = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? IoOutcome::Done()
                                                                    : IoOutcome::Failed(EINVAL);
    if (done.ok() && info.st_size == 0) {
        std::memcpy(header, kEventMagic, sizeof kEventMagic);
        done = WriteAt(fd, header, sizeof header, 0);
    } else if (done.ok() && (pread(fd, header, sizeof header, 0) != kEventHeader ||
                             std::memcmp(header, kEventMagic, sizeof kEventMagic) != 0)) {
        done = IoOutcome::Failed(EINVAL);
    }
    std::int64_t count = 0;
    std::memcpy(&count, header + 8, sizeof count);
    // The counted events must lie inside the file. Size 0 is raised to the header's 16 because
    // info was taken before a new file got its header. Bytes past the count are accepted, as an
    // append that was cut off can leave them.
    if (done.ok() &&
        (count < 0 || EventOffset(count) > std::max<off_t>(info.st_size, kEventHeader))) {
        done = IoOutcome::Failed(EINVAL);
    }
    if (done.ok()) {
        done = WriteAt(fd, event.data(), event.size(), EventOffset(count));
    }
    const std::int64_t newCount = count + 1;
    if (done.ok()) {
        // Only now does the event exist for readers. A cut-off before this leaves the old count,
        // and the next event is written over the uncounted one. In a new file the first event goes
        // to offset 16, the count becomes 1 and the index is 0.
        done = WriteAt(fd, &newCount, sizeof newCount, 8);
    }
    close(fd);
    index = count;
    return done;
}

bool ReadEvents(const std::string& path, RecordBytes& records, std::string& why) {
    auto bytes = std::make_shared<std::string>();
    const PlainFileRead read = ReadPlainFile(path, kLargestEventLog, *bytes);
    if (!read.ok()) {
        why = PlainFileCause(read, kLargestEventLog);
        return false;
    }
    std::int64_t count = 0;
    if (bytes->size() < static_cast<std::size_t>(kEventHeader) ||
        std::memcmp(bytes->data(), kEventMagic, sizeof kEventMagic) != 0) {
        why = "not an event log";
        return false;
    }
    std::memcpy(&count, bytes->data() + 8, sizeof count);
    const std::size_t held = (bytes->size() - kEventHeader) / sizeof(EventRecord);
    // Neither number is believed alone: with 3 whole records and a count of 5 this gives 3, with a
    // count of 2 it gives 2.
    const std::size_t whole = count < 0 ? 0 : std::min(held, static_cast<std::size_t>(count));
    records.bytes = {reinterpret_cast<const std::uint8_t*>(bytes->data()) + kEventHeader,
                     whole * sizeof(EventRecord)};
    // The span points into this string, so the owner has to travel with it.
    records.owner = std::move(bytes);
    return true;
}

// Cut at most to `room` bytes, never inside a UTF-8 character.
std::size_t CutLength(const std::string& text, std::size_t room) {
    if (text.size() <= room) {
        return text.size();
    }
    // text[length] is the first byte left out; while it continues a character, the cut moves back.
    // In "abcé" with room for 4, byte 4 is the second half of é, so 3 bytes are kept.
    std::size_t length = room;
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
        --length;
    }
    return length;
}

}  // namespace

const char* EventKindName(EventKind kind) {
    switch (kind) {
        case EventKind::Start:
            return "start";
        case EventKind::Exit:
            return "exit";
        case EventKind::SettingsChanged:
            return "settings-changed";
        case EventKind::SubjectRegistered:
            return "subject-registered";
        case EventKind::SubjectDeleted:
            return "subject-deleted";
        case EventKind::Connected:
            return "connected";
        case EventKind::Disconnected:
            return "disconnected";
        case EventKind::AnalyzerFault:
            return "analyzer-fault";
        case EventKind::Backup:
            return "backup";
        case EventKind::Export:
            return "export";
        case EventKind::Print:
            return "print";
        case EventKind::CaseOpened:
            return "case-opened";
        case EventKind::CaseEnded:
            return "case-ended";
        case EventKind::DeviceCheck:
            return "device-check";
    }
    return "event";
}

RecordSource EventRecordSource() {
    return RecordSource{sizeof(EventRecord), ReadEvents,
                        [](const std::string&, std::span<const std::uint8_t>) {
                            return std::optional<std::string>();
                        },
                        [](const std::string& name) { return name == kEventLogName; }};
}

EventLog::EventLog(std::string path, std::shared_ptr<const StationKey> key,
                   const std::function<std::int64_t()>& clock)
    : path_(std::move(path)), clock_(clock), keeper_(EventRecordSource(), std::move(key), clock) {}

void EventLog::Note(EventKind kind, const std::string& text) {
    // Zeroed first, so the unused text bytes have a fixed value in the hashed record. The time is
    // taken here, so a held event keeps the moment it was noted.
    EventRecord event{};
    event.time = clock_();
    event.kind = static_cast<std::uint16_t>(kind);
    event.length = static_cast<std::uint16_t>(CutLength(text, sizeof event.text));
    std::memcpy(event.text, text.data(), event.length);
    if (held_) {
        heldEvents_.push_back(event);
        return;
    }
    Write(event);
}

void EventLog::Write(const EventRecord& event) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&event);
    keeper_.Store(path_, {bytes, sizeof event}, StoreEvent);
}

void EventLog::Hold() {
    // Set before the wait: the other way round, an event noted in between could still reach the
    // file during the copy.
    held_ = true;
    keeper_.WaitIdle();  // what was noted before is on disk before the copy starts
}

void EventLog::Release() {
    held_ = false;
    std::vector<EventRecord> held;
    // The swap empties the list, so a later Release does not write these again.
    held.swap(heldEvents_);
    for (const EventRecord& event : held) {
        Write(event);
    }
}
