#pragma once
// Keeps the chains of a station's data files, on a thread of its own: the
// store hands it each record once the record is durable, and it hashes the
// photo, appends the entry and signs the new head there, so a stored test
// never waits for any of it. Following a data file (at start, or when the
// store moves to another file) first chains the records the chain lacks: a
// store cut off between its record and the entry leaves the record
// unchained until then.
//
// A chain that is shorter than its own signed head, or gone while its head
// is there, is never rebuilt: it stays as it was found, the verifier names
// it, and the station keeps storing its tests. No window.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "common/evidence/record_source.h"
#include "common/evidence/station_key.h"
#include "platform/io_outcome.h"

class ChainKeeper {
  public:
    // `clock` gives the signing time in seconds since the epoch.
    ChainKeeper(RecordSource source, std::shared_ptr<const StationKey> key,
                std::function<std::int64_t()> clock);
    // Seals the current chain and ends the thread after the waiting work.
    ~ChainKeeper();
    ChainKeeper(const ChainKeeper&) = delete;
    ChainKeeper& operator=(const ChainKeeper&) = delete;

    // Makes `dataPath` the file to follow: its missing entries are added and
    // its head signed.
    void Follow(const std::string& dataPath);
    // Record `index` of `dataPath` is durable; `photoPath` is its photo, if it has one.
    void Append(const std::string& dataPath, std::int64_t index,
                std::span<const std::uint8_t> record, std::optional<std::string> photoPath);
    // Writes `record` into `dataPath` on the keeper's thread with `store`
    // (which tells the record's index), then chains it: for files whose
    // every write may wait on the disk, like the event log.
    void Store(const std::string& dataPath, std::span<const std::uint8_t> record,
               std::function<IoOutcome(const std::string& dataPath, std::span<const std::uint8_t>,
                                       std::int64_t& index)>
                   store);
    // Signs the current head again (the station's exit).
    void Seal();
    // Blocks until the work handed over so far is done (tests, benchmarks, exit).
    void WaitIdle();

    // The last problem met ("" when none), for the station's log and status.
    std::string problem() const;
    // How many entries the current chain holds.
    std::int64_t chained() const;

  private:
    struct Job {
        enum class Kind { Follow, Append, Seal, Store } kind;
        std::string dataPath;
        std::int64_t index = 0;
        std::vector<std::uint8_t> record;
        std::optional<std::string> photoPath;
        std::function<IoOutcome(const std::string&, std::span<const std::uint8_t>, std::int64_t&)>
            store;
    };
    struct Current;

    void Post(Job job);
    void Run();
    void Do(Job& job);
    bool OpenFor(const std::string& dataPath);
    void CatchUp();
    void AppendOne(const Job& job);
    void StoreOne(Job& job);
    void WriteSignedHead();
    void Problem(std::string text);

    RecordSource source_;
    std::shared_ptr<const StationKey> key_;
    std::function<std::int64_t()> clock_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Job> jobs_;
    bool busy_ = false;
    bool stopping_ = false;
    std::string problem_;
    std::int64_t chained_ = 0;

    std::unique_ptr<Current> current_;  // the worker's alone
    std::thread thread_;
};
