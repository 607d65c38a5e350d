/*
 * Sends a station's tests, case log entries, device status and chain heads to the central
 * PostgreSQL database and resumes after a lost connection. New work is only noted and a Pump
 * scheduled; Pump does nothing before Begin. One Pump connects, queues what the server lacks,
 * sends one batch of tests and, once none wait, case entries and device status, then the heads.
 * Tests move from waiting_ to confirmed_ when the database has stored them, and confirmed_ is what
 * Recheck draws on after a reconnect. Fail drops the session and starts the retry timer, which
 * leads back to Pump.
 */
#include "site/station_shipping/central_link.h"

#include <QLoggingCategory>
#include <QTimer>

#include <dirent.h>

#include <fstream>

#include <algorithm>
#include <charconv>
#include <string_view>
#include <vector>

#include "common/evidence/chain_file.h"
#include "common/evidence/chain_head.h"
#include "common/evidence/event_log.h"
#include "site/station_shipping/shipped_cases.h"

Q_LOGGING_CATEGORY(centralLog, "qervo.central")

namespace {

// A batch is one call and one transaction: at most this many tests,
// and photos of at most this many bytes together (one photo more may pass).
constexpr std::size_t kBatchTests = 500;
constexpr std::size_t kBatchPhotoBytes = 8u * 1024 * 1024;
constexpr int kFirstRetryMs = 250;
constexpr int kLongestRetryMs = 5000;
// Confirmed tests kept for a standby that lags: far more than a station
// stores while a standby a few seconds behind catches up (the oldest go first).
constexpr std::size_t kKeptConfirmed = 100000;

// libpq waits for ever on a host that does not answer unless told otherwise.
std::string WithConnectTimeout(const std::string& connection) {
    if (connection.find("connect_timeout") != std::string::npos ||
        connection.rfind("postgres", 0) == 0) {
        return connection;
    }
    return connection + " connect_timeout=10";
}

// The newest test a server holds of the station, as station_last_test answers.
// A test time that is not a number matches no test (everything is sent again).
ShippedKey NewestKey(const PgResult& last) {
    // Column 0 is the time and column 1 the ID. from_chars writes nothing when it finds no number,
    // so the -1 set here remains.
    ShippedKey key{-1, last.Text(0, 1)};
    const std::string time = last.Text(0, 0);
    std::from_chars(time.data(), time.data() + time.size(), key.testTime);
    return key;
}

}  // namespace

// Returns how many records from the start the server already has, which is also the index of the
// first one to send. With 5 records and the newest key at index 2 it returns 3, so records 3 and 4
// go. The search runs from the end, where a match is likeliest, and an unknown key gives 0:
// everything is sent.
std::size_t ResumeIndex(const std::vector<ShippedRecord>& records, std::size_t count,
                        const ShippedKey& newest) {
    for (std::size_t index = std::min(count, records.size()); index > 0; --index) {
        if (records[index - 1].key == newest) {
            return index;
        }
    }
    return 0;
}

// host_ is computed from the member settings_, as the parameter has been moved from by then;
// settings_ must therefore stay declared before host_. The timer fires once for each start, and
// each Fail starts it anew.
CentralLink::CentralLink(CentralSettings settings, std::unique_ptr<const ShippedKind> kind)
    : settings_(std::move(settings)),
      kind_(std::move(kind)),
      host_(CentralHostOf(settings_.connection)),
      retry_(new QTimer(this)) {
    retry_->setSingleShot(true);
    connect(retry_, &QTimer::timeout, this, &CentralLink::Pump);
    state_.host = host_;
}

CentralLink::~CentralLink() = default;

// CatchUp reads the file no further than durableCount, so tests stored after this call have to
// come through Take. Clearing caughtUp_ makes the next Pump compare the file with the server.
void CentralLink::Begin(const QString& dataPath, int durableCount) {
    catchUpPath_ = dataPath.toStdString();
    catchUpCount_ = durableCount;
    begun_ = true;
    caughtUp_ = false;
    Report(CentralState::Kind::Starting);
    SchedulePump();
}

// Only UpToDate turns into Waiting here; a failure state stays visible until a Pump gets through.
// While the retry timer runs no Pump is scheduled, or every new test would cut the pause short.
void CentralLink::Take(const std::string& record) {
    waiting_.push_back(ShippedRecord{record, kind_->KeyOf(record)});
    // The count goes up whatever the state; the backup question reads it.
    Report(state_.kind == CentralState::Kind::UpToDate ? CentralState::Kind::Waiting : state_.kind);
    if (!retry_->isActive()) {
        SchedulePump();
    }
}

// Works without the event loop: it cancels the pause and calls Pump directly, again and again,
// because one Pump sends one batch at most. A failure ends the loop, as Fail leaves the state
// Refused or Unreachable, and flushed hands on the state that was reached.
void CentralLink::Flush() {
    retry_->stop();
    retryPauseMs_ = 0;
    Pump();
    while (state_.kind == CentralState::Kind::Waiting) {
        Pump();
    }
    emit flushed(state_);
}

// The queues and begun_ are kept, so a later Take or Flush connects again.
void CentralLink::Close() {
    retry_->stop();
    session_.reset();
}

// `entries` is the length of the whole log, not the number of new entries.
void CentralLink::CaseLogGrew(const QString& path, int entries) {
    caseLogPath_ = path.toStdString();
    caseEntries_ = entries;
    if (!retry_->isActive()) {
        SchedulePump();
    }
}

// A status that has not been sent yet is replaced: the server gets the latest one, not each one in
// between.
void CentralLink::TakeDeviceStatus(const QString& device, qint64 due, bool outOfService,
                                   const QString& text) {
    deviceStatus_ = DeviceStatusReport{device.toStdString(), due, outOfService, text.toStdString()};
    if (!retry_->isActive()) {
        SchedulePump();
    }
}

// True means that Pump may go on, even if nothing was sent; false comes only after Fail, when
// session_ is gone. One call sends at most 500 entries: with 1200 in the log and none at the
// server, three Pumps send 500, 500 and 200.
bool CentralLink::ShipCaseEntries() {
    if (caseLogPath_.empty() || (caseEntriesAtServer_ >= caseEntries_)) {
        return true;
    }
    // -1 stands for "not asked yet on this connection".
    if (caseEntriesAtServer_ < 0) {
        const PgResult held =
            session_->Run(kStationCaseEntriesStatement, {PgParam::Text(settings_.station)});
        if (!held.ok) {
            Fail(held.error, session_->connected());
            return false;
        }
        const std::string count = held.Text(0, 0);
        int atServer = 0;
        const auto [end, error] =
            std::from_chars(count.data(), count.data() + count.size(), atServer);
        // The whole text has to be a number that fits an int and is not negative. A wrong count
        // would make the numbering of the entries below start at the wrong place.
        if (error != std::errc() || end != count.data() + count.size() || atServer < 0) {
            Fail("the database's count of case entries is not a count: " + count.substr(0, 40),
                 true);
            return false;
        }
        caseEntriesAtServer_ = atServer;
        if (caseEntriesAtServer_ >= caseEntries_) {
            return true;
        }
    }
    std::vector<CaseLogEntry> entries;
    const CaseLogOpen read = ReadCaseLogFile(caseLogPath_, entries);
    if (!read.ok()) {
        qCWarning(centralLog) << "Central: cannot read" << caseLogPath_.c_str() << ":"
                              << (read.damage.empty() ? read.io.cause() : read.damage).c_str();
        // Pump takes a difference between the two counts for waiting work; left as it was, it
        // would schedule itself endlessly over an unreadable file.
        caseEntries_ = caseEntriesAtServer_;  // tried again when the log grows
        return true;                          // the tests go on
    }
    constexpr std::size_t kBatchEntries = 500;
    CaseEntryBatch batch;
    // The server's count is also the index of the first entry it lacks, so an entry's number is
    // its place in the log, counted from 0.
    for (std::size_t number = static_cast<std::size_t>(caseEntriesAtServer_);
         number < entries.size() && batch.size() < kBatchEntries; ++number) {
        batch.Add(static_cast<std::uint32_t>(number), entries[number]);
    }
    if (batch.size() == 0) {
        return true;
    }
    const PgResult sent =
        session_->Run(kStoreCaseEntriesStatement, batch.Params(settings_.station));
    if (!sent.ok) {
        Fail(sent.error, session_->connected());
        return false;
    }
    caseEntriesAtServer_ += static_cast<int>(batch.size());
    // The log may have grown since CaseLogGrew was last called; with the larger count Pump sees
    // the rest as waiting.
    caseEntries_ = std::max(caseEntries_, static_cast<int>(entries.size()));
    return true;
}

// The status stays in deviceStatus_ until the database has stored it, so a failed call is repeated
// by a later Pump. The flag goes as PostgreSQL's text for a boolean, and the message is cut to 300
// bytes.
bool CentralLink::ShipDeviceStatus() {
    if (!deviceStatus_) {
        return true;
    }
    const PgResult sent = session_->Run(
        kStoreDeviceStatusStatement,
        {PgParam::Text(settings_.station), PgParam::Text(DatabaseText(deviceStatus_->device)),
         PgParam::Text(std::to_string(deviceStatus_->due)),
         PgParam::Text(deviceStatus_->outOfService ? "t" : "f"),
         PgParam::Text(DatabaseText(deviceStatus_->text.substr(0, 300)))});
    if (!sent.ok) {
        Fail(sent.error, session_->connected());
        return false;
    }
    deviceStatus_.reset();
    return true;
}

// The zero timer runs Pump from the event loop after the current call has returned, and the flag
// folds many Takes in a row into one Pump. The flag is cleared before Pump runs, because Pump
// schedules the next batch through this same method.
void CentralLink::SchedulePump() {
    if (pumpScheduled_) {
        return;
    }
    pumpScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        pumpScheduled_ = false;
        Pump();
    });
}

// A step that returns false has gone through Fail, so the retry timer is running and this round
// simply ends. CatchUp and Recheck come before SendBatch because they put older tests at the front
// of the queue.
void CentralLink::Pump() {
    if (!begun_ || !EnsureSession()) {
        return;
    }
    if (!caughtUp_ && !CatchUp()) {
        return;
    }
    if (recheck_ && !Recheck()) {
        return;
    }
    if (!waiting_.empty() && !SendBatch()) {
        return;
    }
    if (waiting_.empty() && (!ShipCaseEntries() || !ShipDeviceStatus())) {
        return;
    }
    // The round went through, so the next failure begins again with the shortest pause.
    retryPauseMs_ = 0;
    ShipHeads();
    // Without a case log the server is not asked and its count stays at -1, below any number of
    // entries; the test of the path keeps that from looking like waiting work.
    const bool entriesWait = caseEntriesAtServer_ < caseEntries_ && !caseLogPath_.empty();
    if (waiting_.empty() && !entriesWait) {
        Report(CentralState::Kind::UpToDate);
    } else {
        // The next batch of tests or case log entries, or the tests after the
        // slots that wait (Take, Flush).
        Report(CentralState::Kind::Waiting);
        SchedulePump();
    }
}

// Before the first CatchUp no recheck is needed, since CatchUp asks the server itself. A recheck
// that is still due survives further failed attempts, as the flag is only ever added to here and
// cleared by Recheck.
bool CentralLink::EnsureSession() {
    if (session_ != nullptr && session_->connected()) {
        return true;
    }
    // The server reached now may be another one (a standby promoted) or the
    // same one after a crash: either may lack what was confirmed before.
    recheck_ = recheck_ || caughtUp_;
    caseEntriesAtServer_ = -1;  // asked again of the server reached now
    session_ = std::make_unique<PgSession>(WithConnectTimeout(settings_.connection));
    if (!session_->connected()) {
        Fail(session_->error(), false);
        return false;
    }
    return true;
}

// Asks the server for its newest test of this station and queues what follows it in the file. With
// 1200 tests in the file and the newest at index 999, ResumeIndex gives 1000 and 200 tests are
// queued. A server without any test of the station gets them all.
bool CentralLink::CatchUp() {
    const PgResult last = session_->Run("SELECT * FROM qervo.station_last_test($1)",
                                        {PgParam::Text(settings_.station)});
    if (!last.ok) {
        Fail(last.error, session_->connected());
        return false;
    }
    std::vector<std::string> bytes;
    const std::string cause =
        kind_->ReadRecords(catchUpPath_, static_cast<std::size_t>(catchUpCount_), bytes);
    if (!cause.empty()) {
        qCWarning(centralLog) << "Central: cannot read" << catchUpPath_.c_str()
                              << "to catch up:" << cause.c_str();
        // An unreadable file adds nothing to the queue, and catching up still counts as done, so
        // the tests taken since Begin go out.
        bytes.clear();
    }
    const std::size_t count = std::min<std::size_t>(bytes.size(), catchUpCount_);
    std::vector<ShippedRecord> records;
    records.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        // The key has to be read first: the next line moves the bytes away.
        ShippedKey key = kind_->KeyOf(bytes[index]);
        records.push_back(ShippedRecord{std::move(bytes[index]), std::move(key)});
    }
    std::size_t from = 0;
    if (!last.rows.empty()) {
        from = ResumeIndex(records, count, NewestKey(last));
    }
    // The file's missing tail goes before the tests stored since Begin.
    waiting_.insert(waiting_.begin(), std::make_move_iterator(records.begin() + from),
                    std::make_move_iterator(records.begin() + count));
    // Set once the tail is in the queue. A failure further up leaves it false and the next Pump
    // starts over; from here on WaitingBeforeCatchUp counts the queue alone.
    caughtUp_ = true;
    qCInfo(centralLog) << "Central: tests of" << catchUpPath_.c_str() << "to send to"
                       << host_.c_str() << ":" << count - from;
    return true;
}

// Does for a new connection what CatchUp does for the file, but from the tests kept in memory.
// With 10 confirmed tests and the server's newest at index 6, `from` is 7 and the last 3 are sent
// again.
bool CentralLink::Recheck() {
    const PgResult last = session_->Run("SELECT * FROM qervo.station_last_test($1)",
                                        {PgParam::Text(settings_.station)});
    if (!last.ok) {
        Fail(last.error, session_->connected());
        return false;
    }
    // A server holds a prefix of what was confirmed (commits reach a standby
    // in order): everything after its newest test is sent again; when the
    // newest is none of these, all of them (the keys keep what is there).
    std::size_t from = 0;
    if (!last.rows.empty()) {
        const ShippedKey newest = NewestKey(last);
        for (std::size_t index = confirmed_.size(); index > 0; --index) {
            if (confirmed_[index - 1].key == newest) {
                from = index;
                break;
            }
        }
    }
    if (from < confirmed_.size()) {
        qCWarning(centralLog) << "Central:" << confirmed_.size() - from
                              << "confirmed tests are missing at" << host_.c_str()
                              << "after the connection was lost; sending them again";
    }
    // They go in front of the waiting tests to keep the order of storing; the search for the
    // newest test relies on that order.
    waiting_.insert(waiting_.begin(), confirmed_.begin() + static_cast<std::ptrdiff_t>(from),
                    confirmed_.end());
    // The tests before `from` are at the server and the others are back in the queue; SendBatch
    // adds those here again once they are stored.
    confirmed_.clear();
    recheck_ = false;
    return true;
}

// The batch is the front of waiting_, and nothing leaves the queue before the database has
// answered, so a lost connection loses no test. The limits are checked before a test is added, so
// even a photo larger than the byte limit goes out, as the last of its batch.
bool CentralLink::SendBatch() {
    ShippedBatch batch(*kind_);
    for (const ShippedRecord& record : waiting_) {
        if (batch.size() == kBatchTests || batch.photoBytes() > kBatchPhotoBytes) {
            break;
        }
        batch.Add(record.bytes);
    }
    const PgResult sent = session_->Run(kind_->storeStatement(), batch.Params(settings_.station));
    // The call is one transaction, so a refusal stored none of its tests. DropRefused takes the
    // refused ones out of the queue, and the rest stay there for the next Pump.
    if (!sent.ok && DropRefused(sent, batch.size())) {
        return true;  // the others go in the next call
    }
    if (!sent.ok) {
        Fail(sent.error, session_->connected());
        return false;
    }
    const auto sentEnd = waiting_.begin() + static_cast<std::ptrdiff_t>(batch.size());
    confirmed_.insert(confirmed_.end(), waiting_.begin(), sentEnd);
    waiting_.erase(waiting_.begin(), sentEnd);
    while (confirmed_.size() > kKeptConfirmed) {
        confirmed_.pop_front();
    }
    return true;
}

namespace {

constexpr std::int64_t kEntriesPerCall = 1000;

// A bytea array element: "\\x" and the hex digits, quoted.
void AppendBytes(std::string& array, const std::uint8_t* bytes, std::size_t size) {
    // The array text starts as "{", so a length above 1 means that an element is already there and
    // a comma is due. The bytes 01 02 become "\\x0102" in quotes: the array parser removes one
    // backslash and leaves \x0102 for bytea.
    array += array.size() > 1 ? ",\"\\\\x" : "\"\\\\x";
    array += HexOf({bytes, size});
    array += '"';
}

// The data file's records [first, first + count) as they lie on disk.
// Where a chained file's records lie: the data files' 64-byte tests after
// their 8-byte header, the event log's 256-byte events after its 16 bytes.
struct RecordLayout {
    std::int64_t header;
    std::size_t size;
};

RecordLayout LayoutOf(const ShippedKind& kind, const std::string& file) {
    return file == kEventLogName ? RecordLayout{16, sizeof(EventRecord)}
                                 : RecordLayout{kind.dataHeaderSize(), kind.recordSize()};
}

// Record n starts at header + n * size: with an 8-byte header and 64-byte records, record 3 starts
// at byte 200. A file that cannot be opened or ends too early makes the read fail, and the result
// is false.
bool ReadRecordBytes(const std::string& dataPath, const RecordLayout& layout, std::int64_t first,
                     std::int64_t count, std::string& bytes) {
    std::ifstream file(dataPath, std::ios::binary);
    bytes.assign(static_cast<std::size_t>(count) * layout.size, '\0');
    file.seekg(layout.header + first * static_cast<std::int64_t>(layout.size));
    return static_cast<bool>(file.read(bytes.data(), static_cast<std::streamsize>(bytes.size())));
}

}  // namespace

// The hash of the file's first entry names the chain, so a file with another first entry is asked
// for as another chain. The server says how many entries it holds and the rest go in calls of
// 1000: of 2500 records with 1000 held, one call sends 1000 and the next 500. False keeps
// ShipHeads from sending the head.
bool CentralLink::ShipEntries(const std::string& file, std::int64_t records) {
    const std::string dataPath = kind_->dataFolder() + file;
    std::vector<ChainEntry> first;
    if (records == 0 || !ReadChainEntries(ChainPathOf(dataPath), 0, 1, first).ok() ||
        first.empty()) {
        return true;  // nothing chained yet: the head alone goes
    }
    const std::string chain = HexOf(first.front().hash);
    const RecordLayout layout = LayoutOf(*kind_, file);
    const PgResult held = session_->Run(
        "SELECT qervo.chain_entries_held($1, $2, $3)",
        {PgParam::Text(settings_.station), PgParam::Text(file), PgParam::Text(chain)});
    if (!held.ok) {
        // 42883 is PostgreSQL's code for an undefined function. headsRefused_ then makes ShipHeads
        // return at once, so the warning is not repeated with each batch.
        if (held.sqlState == "42883") {
            qCWarning(centralLog) << "Central: the database keeps no chains yet (migrate it)";
            headsRefused_ = true;
        }
        return false;
    }
    for (std::int64_t from = std::stoll(held.Text(0, 0)); from < records; from += kEntriesPerCall) {
        std::vector<ChainEntry> entries;
        std::string bytes;
        const std::int64_t count = std::min(kEntriesPerCall, records - from);
        // Chain entries and record bytes must cover exactly the same range, because the arrays
        // below are matched by position.
        if (!ReadChainEntries(ChainPathOf(dataPath), from, count, entries).ok() ||
            static_cast<std::int64_t>(entries.size()) != count ||
            !ReadRecordBytes(dataPath, layout, from, count, bytes)) {
            return true;  // the files changed meanwhile (a backup): the next head says more
        }
        std::string recordArray = "{", states = "{", digests = "{", hashes = "{";
        for (std::size_t i = 0; i < entries.size(); ++i) {
            AppendBytes(recordArray,
                        reinterpret_cast<const std::uint8_t*>(bytes.data()) + i * layout.size,
                        layout.size);
            states += (i > 0 ? "," : "") + std::to_string(entries[i].photoState);
            AppendBytes(digests, entries[i].photo.data(), entries[i].photo.size());
            AppendBytes(hashes, entries[i].hash.data(), entries[i].hash.size());
        }
        const PgResult stored = session_->Run(
            "SELECT qervo.store_chain_entries($1, $2, $3, $4::bigint, $5::bytea[], $6::smallint[],"
            " $7::bytea[], $8::bytea[])",
            {PgParam::Text(settings_.station), PgParam::Text(file), PgParam::Text(chain),
             PgParam::Text(std::to_string(from)), PgParam::Text(recordArray + "}"),
             PgParam::Text(states + "}"), PgParam::Text(digests + "}"),
             PgParam::Text(hashes + "}")});
        // Calls stored before this one are not repeated: the next attempt asks again how many
        // entries are held.
        if (!stored.ok) {
            return false;
        }
    }
    return true;
}

// Failures here do not go through Fail: the state and the retry timer stay as they are, and a
// later Pump that gets this far tries again.
void CentralLink::ShipHeads() {
    if (headsRefused_ || session_ == nullptr) {
        return;
    }
    std::string dataFolder = kind_->dataFolder();
    // The kind's folder must end with a slash: it is cut off here for opendir, while ShipEntries
    // appends the file name straight to it.
    dataFolder.pop_back();
    std::vector<std::string> files;
    if (DIR* dir = opendir(dataFolder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            if (kind_->IsDataFile(entry->d_name) || std::string(entry->d_name) == kEventLogName) {
                files.emplace_back(entry->d_name);
            }
        }
        closedir(dir);
    }
    for (const std::string& file : files) {
        HeadReadError error = HeadReadError::None;
        std::string why;
        std::string dataPath = dataFolder;
        dataPath += '/';
        dataPath += file;
        const std::optional<ChainHead> head = ReadHead(HeadPathOf(dataPath), error, why);
        // A head that cannot be read, or whose text is the one last stored, needs no call.
        if (!head || shippedHeads_[file] == head->Text()) {
            continue;
        }
        // The entries go ahead of the head, so that a head is not stored after a failed attempt to
        // send the entries it covers.
        if (!ShipEntries(file, head->records)) {
            return;  // tried again after the next batch
        }
        const PgResult stored = session_->Run(
            "SELECT qervo.store_chain_head($1, $2, $3::bigint, $4)",
            {PgParam::Text(settings_.station), PgParam::Text(file),
             PgParam::Text(std::to_string(head->records)), PgParam::Text(head->Text())});
        if (stored.ok) {
            shippedHeads_[file] = head->Text();
        } else if (stored.sqlState == "42883") {
            qCWarning(centralLog) << "Central: the database keeps no chain heads yet (migrate it)";
            headsRefused_ = true;
            return;
        } else {
            return;  // tried again after the next batch
        }
    }
}

// Reads all lines before it touches the queue and returns false at the first one that does not
// fit, so that SendBatch treats the call as failed instead of dropping the wrong tests. Places
// count from 1 within the batch, which is the front of waiting_: "2: ..." and "5: ..." remove the
// tests at index 1 and 4.
bool CentralLink::DropRefused(const PgResult& sent, std::size_t batchSize) {
    if (sent.sqlState != kTestRefusedState) {
        return false;
    }
    // One line "<place>: <reason>" for each refused test of the call.
    std::vector<std::pair<std::size_t, std::string>> refused;
    std::size_t at = 0;
    while (at < sent.detail.size()) {
        std::size_t end = sent.detail.find('\n', at);
        if (end == std::string::npos) {
            end = sent.detail.size();
        }
        std::size_t place = 0;
        const char* first = sent.detail.data() + at;
        const char* last = sent.detail.data() + end;
        const auto [stop, error] = std::from_chars(first, last, place);
        // Places must rise from line to line, which rules out duplicates and lets the loop below
        // erase from the back. The check for ": " also guarantees that stop + 2 lies within the
        // line.
        if (error != std::errc() || place < 1 || place > batchSize ||
            (!refused.empty() && place <= refused.back().first) ||
            std::string_view(stop, static_cast<std::size_t>(last - stop)).rfind(": ", 0) != 0) {
            return false;
        }
        refused.emplace_back(place, std::string(stop + 2, last));
        at = end + 1;
    }
    if (refused.empty()) {
        return false;
    }
    // The database will never take them: sent again they would hold back
    // every test behind them. The station's file keeps them.
    for (auto test = refused.rbegin(); test != refused.rend(); ++test) {
        // Going from the last place to the first keeps the earlier places valid while tests are
        // erased.
        const auto record = waiting_.begin() + static_cast<std::ptrdiff_t>(test->first - 1);
        qCWarning(centralLog).noquote()
            << QString(
                   "Central: the database refuses the test of %1 ID %2 (%3); it is kept in "
                   "the data file only")
                   .arg(record->key.testTime)
                   .arg(QString::fromStdString(record->key.subjectId),
                        QString::fromStdString(test->second));
        waiting_.erase(record);
        ++state_.refusedTests;
    }
    return true;
}

// `refused` means that the server did answer; callers mostly pass whether the session is still
// connected. The session is dropped in either case, so the next Pump connects anew and, once
// caught up, rechecks what the server holds.
void CentralLink::Fail(const std::string& cause, bool refused) {
    session_.reset();
    state_.cause = cause.empty() ? "no answer" : cause;
    Report(refused ? CentralState::Kind::Refused : CentralState::Kind::Unreachable);
    // The pause doubles up to the limit: 250, 500, 1000, 2000, 4000, then 5000 ms. Zero means that
    // the last round went through or that Flush reset it.
    retryPauseMs_ =
        retryPauseMs_ == 0 ? kFirstRetryMs : std::min(retryPauseMs_ * 2, kLongestRetryMs);
    retry_->start(retryPauseMs_);
}

// With 1200 tests in the file at Begin and 2 taken since, this gives 1202 until CatchUp has
// compared the file with the server.
int CentralLink::WaitingBeforeCatchUp() const {
    // Until the database has said where it stands, the whole file may be missing.
    return static_cast<int>(waiting_.size()) + (caughtUp_ ? 0 : catchUpCount_);
}

// Nothing is emitted when the state stays the same. A change in the number of waiting tests alone
// is emitted but not logged, or each test would add a line to the log. A cause is kept only for
// the two failure kinds.
void CentralLink::Report(CentralState::Kind kind) {
    CentralState next = state_;
    next.kind = kind;
    next.waiting = WaitingBeforeCatchUp();
    if (kind != CentralState::Kind::Unreachable && kind != CentralState::Kind::Refused) {
        next.cause.clear();
    }
    if (next == state_) {
        return;
    }
    // Compared before state_ is overwritten in the next line.
    const bool newStory = next.kind != state_.kind || next.cause != state_.cause;
    state_ = next;
    if (newStory) {
        qCInfo(centralLog).noquote() << CentralStatusText(state_);
    }
    emit stateChanged(state_);
}
