/*
 * Chains are extended and their heads signed on one worker thread, fed by a queue. The public
 * calls post jobs, and Run takes them in order and gives them to Do. OpenFor makes a job's data
 * file the current one and compares its chain with its signed head; entries are then added by
 * AppendOne, or by CatchUp from the data file, and WriteSignedHead signs the result. The worker
 * alone touches `current_`, without a lock, while the queue, the flags, the count and the problem
 * text are shared under `mutex_`.
 */
#include "common/evidence/chain_keeper.h"

#include <algorithm>

#include "common/evidence/chain_file.h"
#include "common/evidence/chain_head.h"
#include "common/evidence/evidence_log.h"
#include "common/evidence/sha256.h"

// Kept even when its chain was refused: the null chain lets OpenFor answer false for the same path
// without opening and reporting it again.
struct ChainKeeper::Current {
    std::string dataPath;
    std::unique_ptr<ChainAppender> chain;  // null when the chain is not to be extended
    Sha256 sha;
};

namespace {

std::string FileNameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

ChainKeeper::ChainKeeper(RecordSource source, std::shared_ptr<const StationKey> key,
                         std::function<std::int64_t()> clock)
    : source_(std::move(source)), key_(std::move(key)), clock_(std::move(clock)) {
    // Started in the body, once the source, key and clock that the thread uses are in place.
    thread_ = std::thread([this] { Run(); });
}

ChainKeeper::~ChainKeeper() {
    // The last head is queued before stopping is set. Run leaves only when the queue is empty, so
    // the jobs already posted and this seal are all done before the join returns.
    Seal();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void ChainKeeper::Follow(const std::string& dataPath) {
    Post(Job{Job::Kind::Follow, dataPath, 0, {}, std::nullopt, {}});
}

void ChainKeeper::Append(const std::string& dataPath, std::int64_t index,
                         std::span<const std::uint8_t> record,
                         std::optional<std::string> photoPath) {
    // The record's bytes are copied, because the job runs after this call has returned and the
    // caller's buffer may be gone.
    Post(Job{Job::Kind::Append,
             dataPath,
             index,
             {record.begin(), record.end()},
             std::move(photoPath),
             {}});
}

void ChainKeeper::Seal() {
    Post(Job{Job::Kind::Seal, {}, 0, {}, std::nullopt, {}});
}

void ChainKeeper::Store(
    const std::string& dataPath, std::span<const std::uint8_t> record,
    std::function<IoOutcome(const std::string&, std::span<const std::uint8_t>, std::int64_t&)>
        store) {
    // The index 0 is only a start value: StoreOne hands it to `store` by reference and chains the
    // record under the index it then holds.
    Post(Job{Job::Kind::Store,
             dataPath,
             0,
             {record.begin(), record.end()},
             std::nullopt,
             std::move(store)});
}

void ChainKeeper::WaitIdle() {
    std::unique_lock lock(mutex_);
    // An empty queue is not enough, since the last job may still be running. Called on the worker
    // itself, as from inside a `store` function, this would wait for ever.
    idle_.wait(lock, [this] { return jobs_.empty() && !busy_; });
}

// Gives the latest problem; a later job that succeeds does not clear it.
std::string ChainKeeper::problem() const {
    std::lock_guard lock(mutex_);
    return problem_;
}

// Holds the count as of the last finished job, and 0 when no chain is open for appends.
std::int64_t ChainKeeper::chained() const {
    std::lock_guard lock(mutex_);
    return chained_;
}

void ChainKeeper::Post(Job job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void ChainKeeper::Run() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // Tested on the queue and not on `stopping_`, so that jobs left at shutdown are still
            // carried out.
            if (jobs_.empty()) {
                return;  // stopping, and nothing left
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
            // Set under the same lock that empties the queue, so WaitIdle cannot see the moment
            // between taking a job and doing it.
            busy_ = true;
        }
        // Runs without the lock, so callers can post while the worker waits for the disk.
        Do(job);
        {
            std::lock_guard lock(mutex_);
            busy_ = false;
            chained_ = current_ && current_->chain ? current_->chain->count() : 0;
        }
        idle_.notify_all();
    }
}

void ChainKeeper::Do(Job& job) {
    switch (job.kind) {
        case Job::Kind::Follow:
            if (OpenFor(job.dataPath)) {
                CatchUp();
                WriteSignedHead();
            }
            return;
        case Job::Kind::Append:
            if (OpenFor(job.dataPath)) {
                AppendOne(job);
            }
            return;
        case Job::Kind::Seal:
            // A seal may come before any file was opened or after its chain was refused, and
            // WriteSignedHead needs a chain.
            if (current_ && current_->chain) {
                WriteSignedHead();
            }
            return;
        case Job::Kind::Store:
            StoreOne(job);
            return;
    }
}

// True means `current_` has a chain that may be extended. False leaves the chain null, and the
// callers then add nothing and sign nothing.
bool ChainKeeper::OpenFor(const std::string& dataPath) {
    // The path alone does not settle it: after a backup the same name may stand for a new file, so
    // the open chain must still be the one there.
    if (current_ && current_->dataPath == dataPath &&
        (current_->chain == nullptr || current_->chain->StillAt(ChainPathOf(dataPath)))) {
        return current_->chain != nullptr;
    }
    if (current_ && current_->chain && !current_->chain->StillAt(ChainPathOf(current_->dataPath))) {
        current_
            .reset();  // moved away (a backup): its head went with it, and nothing is signed here
    }
    if (current_ && current_->chain) {
        WriteSignedHead();  // the file left behind is sealed as it stands
    }
    current_ = std::make_unique<Current>();
    current_->dataPath = dataPath;

    HeadReadError headError = HeadReadError::None;
    std::string why;
    const std::optional<ChainHead> head = ReadHead(HeadPathOf(dataPath), headError, why);
    // A head without its chain means the chain was removed: never made anew.
    const bool createMissing = headError == HeadReadError::Missing;
    ChainRead opened;
    current_->chain =
        ChainAppender::Open(ChainPathOf(dataPath), static_cast<std::uint32_t>(source_.recordSize),
                            createMissing, opened);
    if (!current_->chain) {
        Problem(ChainPathOf(dataPath) + " cannot be extended: " +
                (opened.error == ChainReadError::Missing
                     ? std::string("it is missing beside its head")
                     : opened.cause));
        return false;
    }
    // A head for 120 records beside a chain of 118 means that signed entries are gone. The other
    // way round is accepted: entries may have been appended before a cut kept the new head from
    // being written.
    if (head && head->records > current_->chain->count()) {
        Problem(ChainPathOf(dataPath) + " holds " + std::to_string(current_->chain->count()) +
                " entries, its signed head " + std::to_string(head->records) +
                ": kept as found, not extended");
        current_->chain.reset();
        return false;
    }
    if (head && head->records > 0) {
        ChainEntry entry{};
        // A head for 120 records names the hash of entry index 119. Each hash covers the one
        // before it, so this comparison ties down the chain up to that point.
        if (!current_->chain->EntryAt(head->records - 1, entry).ok() || entry.hash != head->last) {
            Problem(ChainPathOf(dataPath) + " differs from its signed head at entry " +
                    std::to_string(head->records) + ": kept as found, not extended");
            current_->chain.reset();
            return false;
        }
    }
    return true;
}

void ChainKeeper::CatchUp() {
    RecordBytes read;
    std::string why;
    if (!source_.readRecords(current_->dataPath, read, why)) {
        Problem(current_->dataPath + " cannot be read to complete its chain: " + why);
        return;
    }
    ChainAppender& chain = *current_->chain;
    const std::span<const std::uint8_t> records = read.bytes;
    // Whole division leaves out an incomplete record at the end of the file: 1000 bytes at 300 per
    // record count as three.
    const auto held = static_cast<std::int64_t>(records.size() / source_.recordSize);
    if (held < chain.count()) {
        Problem(current_->dataPath + " holds " + std::to_string(held) + " records, its chain " +
                std::to_string(chain.count()));
        return;
    }
    if (held == chain.count()) {
        return;
    }
    std::vector<ChainEntry> entries;
    entries.reserve(static_cast<std::size_t>(held - chain.count()));
    // Carried along by hand, because chain.last() moves only when Append succeeds.
    Digest previous = chain.last();
    for (std::int64_t index = chain.count(); index < held; ++index) {
        const std::span<const std::uint8_t> record(
            records.data() + static_cast<std::size_t>(index) * source_.recordSize,
            source_.recordSize);
        entries.push_back(
            EntryFor(current_->sha, previous, record, source_.photoOf(current_->dataPath, record)));
        previous = entries.back().hash;
    }
    // All missing entries go in one call, so they share its two flushes and are counted together
    // or not at all.
    if (const IoOutcome written = chain.Append(entries); !written.ok()) {
        Problem(ChainPathOf(current_->dataPath) + " not written: " + written.cause());
        return;
    }
    qCInfo(lcEvidence, "%s: %zu records chained that a cut-off store had left unchained",
           current_->dataPath.c_str(), entries.size());
}

void ChainKeeper::StoreOne(Job& job) {
    // The record is written even when its chain cannot go on: it is kept,
    // and the verifier names the chain.
    const bool chained = OpenFor(job.dataPath);
    const IoOutcome stored = job.store(job.dataPath, job.record, job.index);
    if (!stored.ok()) {
        Problem(job.dataPath + " not written: " + stored.cause());
        return;
    }
    if (chained) {
        AppendOne(job);
    }
}

// Needs a chain that OpenFor has just accepted. With 10 entries, index 8 is skipped, index 10 is
// appended directly, and index 12 makes CatchUp read everything from record 10 on out of the data
// file.
void ChainKeeper::AppendOne(const Job& job) {
    ChainAppender& chain = *current_->chain;
    if (job.index < chain.count()) {
        return;  // chained already, by the catch-up of a Follow
    }
    if (job.index > chain.count() || job.record.size() != source_.recordSize) {
        CatchUp();  // records the chain missed: read from the file
    } else {
        const ChainEntry entry = EntryFor(current_->sha, chain.last(), job.record, job.photoPath);
        if (const IoOutcome written = chain.Append({&entry, 1}); !written.ok()) {
            Problem(ChainPathOf(job.dataPath) + " not written: " + written.cause());
            return;
        }
    }
    // WriteSignedHead may reset `current_`, which would leave `chain` dangling, so nothing after
    // it may use either.
    WriteSignedHead();
}

void ChainKeeper::WriteSignedHead() {
    if (!current_->chain->StillAt(ChainPathOf(current_->dataPath))) {
        // The chain was moved away with its file (a backup): a head written
        // now would stand beside a new file whose chain it does not describe.
        current_.reset();
        return;
    }
    const ChainAppender& chain = *current_->chain;
    const ChainHead head =
        SignHead(*key_, FileNameOf(current_->dataPath), chain.count(), chain.last(), clock_());
    // A failed write is only reported. An older head left in place covers fewer records, which
    // OpenFor accepts next time.
    if (const IoOutcome written = WriteHead(HeadPathOf(current_->dataPath), head); !written.ok()) {
        Problem(HeadPathOf(current_->dataPath) + " not written: " + written.cause());
    }
}

void ChainKeeper::Problem(std::string text) {
    qCWarning(lcEvidence, "%s", text.c_str());
    // Takes the lock itself, so it must not be called with `mutex_` held.
    std::lock_guard lock(mutex_);
    problem_ = std::move(text);
}
