#pragma once
// The station's audit trail: what happened (starts and exits, settings
// changed with their old and new values, subjects registered and deleted,
// the analyzer linked and lost, its faults, backups, exports, prints, the
// testing programme's cases opened and ended and its device checks), one
// 256-byte event after another in "Data/EVENTS.LOG", chained and signed as
// the data files are, so station-verify checks it the same way. Events are
// written and chained on the log's own thread: noting one never waits on
// the disk. No window.
//
// EVENTS.LOG: "STEVENT1", the count (64-bit), then the events: the time
// (seconds since 1970, 64-bit), the kind (16-bit), the text's length
// (16-bit) and 244 bytes of UTF-8 text. Little-endian. An event is written
// and flushed, then counted and flushed.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/evidence/chain_keeper.h"
#include "common/evidence/record_source.h"
#include "common/evidence/station_key.h"

enum class EventKind : std::uint16_t {
    Start = 1,
    Exit = 2,
    SettingsChanged = 3,
    SubjectRegistered = 4,
    SubjectDeleted = 5,
    Connected = 6,
    Disconnected = 7,
    AnalyzerFault = 8,
    Backup = 9,
    Export = 10,
    Print = 11,
    CaseOpened = 12,
    CaseEnded = 13,
    DeviceCheck = 14,
};

const char* EventKindName(EventKind kind);

struct EventRecord {
    std::int64_t time;
    std::uint16_t kind;
    std::uint16_t length;
    char text[244];
};
static_assert(sizeof(EventRecord) == 256);

inline constexpr char kEventLogName[] = "EVENTS.LOG";

// The event log as the chain and the verifier read it.
RecordSource EventRecordSource();

class EventLog {
  public:
    // The log at `path` (made at the first event), signed with `key`;
    // `clock` gives the events' times.
    EventLog(std::string path, std::shared_ptr<const StationKey> key,
             const std::function<std::int64_t()>& clock);

    // Notes an event; texts longer than an event holds are cut at a character.
    void Note(EventKind kind, const std::string& text);
    // Blocks until the events noted so far are written and chained.
    void WaitIdle() { keeper_.WaitIdle(); }
    // While a backup copies and empties the Data folder, events are kept in
    // memory (a log written while copied would fail the copy); Release writes
    // them in the order they came.
    void Hold();
    void Release();
    const std::string& path() const { return path_; }

  private:
    void Write(const EventRecord& event);

    std::string path_;
    bool held_ = false;
    std::vector<EventRecord> heldEvents_;
    std::function<std::int64_t()> clock_;
    ChainKeeper keeper_;
};
