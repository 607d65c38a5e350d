/*
 * Replays the hash chain over a data file's records and compares the result with the stored chain
 * and its signed head. VerifyDataFile reads the records, the head and the chain in turn; ChainWalk
 * then goes through the part that file and chain share and stops at the first disagreement.
 * CheckEnds compares the lengths only if that part agrees, and CheckHead comes last, even without
 * a usable chain. The order in which findings are added matters, because the first one decides the
 * exit code.
 */
#include "common/evidence/chain_verify.h"

#include <algorithm>
#include <optional>

#include "common/evidence/chain_file.h"
#include "common/evidence/chain_head.h"
#include "common/evidence/sha256.h"

namespace {

// CheckHead compares file names without directories, "/a/b/x.dat" as "x.dat", so a copy can be
// checked in another directory but not under another name.
std::string VerifiedFileNameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Number(std::int64_t n) {
    return std::to_string(n);
}

// The records of a data file and the entries of its chain, walked side by side.
class ChainWalk {
  public:
    // Keeps references and a span, so the path, the source, the record bytes and the entries must
    // outlive the walk. The division needs a record size above zero and drops an unfinished last
    // record: 250 bytes at 100 a record count as 2.
    ChainWalk(const std::string& dataPath, const RecordSource& source,
              std::span<const std::uint8_t> records, const ChainEntries& entries)
        : dataPath_(dataPath),
          source_(source),
          records_(records),
          entries_(entries),
          recordCount_(static_cast<std::int64_t>(records.size() / source.recordSize)) {}

    // The first record that differs from the chain, or a photo that differs;
    // nullopt when the common part agrees.
    std::optional<EvidenceFinding> Walk() {
        const auto common = std::min<std::int64_t>(recordCount_, Entries());
        Digest previous{};
        for (std::int64_t i = 0; i < common; ++i) {
            if (!Fits(i, i, previous)) {
                return Classify(i, previous);
            }
            if (std::optional<EvidenceFinding> photo = CheckPhoto(i)) {
                return photo;
            }
            previous = Entry(i).hash;
        }
        return std::nullopt;
    }

  private:
    std::int64_t Entries() const { return static_cast<std::int64_t>(entries_.size()); }
    const ChainEntry& Entry(std::int64_t j) const { return entries_[static_cast<std::size_t>(j)]; }
    std::span<const std::uint8_t> Record(std::int64_t i) const {
        return {records_.data() + static_cast<std::size_t>(i) * source_.recordSize,
                source_.recordSize};
    }

    // Record i, after `previous`, gives entry j.
    bool Fits(std::int64_t i, std::int64_t j, const Digest& previous) {
        // Out of range is a plain no, so Classify can probe place i + 1 at the very end without
        // checks of its own.
        if (i >= recordCount_ || j >= Entries()) {
            return false;
        }
        return ChainStep(sha_, previous, Record(i), Entry(j)) == Entry(j).hash;
    }

    // Finds out why record i does not fit entry i by moving one side on by one place. To step past
    // entry i it uses the stored hash, so the bytes of a missing record are not needed.
    EvidenceFinding Classify(std::int64_t i, const Digest& previous) {
        const std::int64_t n = i + 1;  // records are counted from 1
        // A swap passes both single tests below, so it must be tried first. With A B C chained and
        // A C B in the file, i is 1: B at index 2 fits entry 1 and C at index 1 fits entry 2.
        if (Fits(i + 1, i, previous) && Fits(i, i + 1, Entry(i).hash)) {
            return {FindingKind::RecordsReordered, n,
                    "records " + Number(n) + " and " + Number(n + 1) + " are swapped"};
        }
        // With A B chained and A X B in the file, X fails at index 1 but B after it fits entry 1,
        // so record 2 is the extra one.
        if (Fits(i + 1, i, previous)) {
            return {FindingKind::RecordInserted, n,
                    "record " + Number(n) + " was inserted: the chain never held it"};
        }
        // With A B C chained and A C in the file, C fails against entry 1 but fits entry 2, so
        // record 2 is gone.
        if (Fits(i, i + 1, Entry(i).hash)) {
            return {FindingKind::RecordDeleted, n,
                    "record " + Number(n) + " was deleted: the file's record " + Number(n) +
                        " is the chain's record " + Number(n + 1)};
        }
        return {FindingKind::RecordAltered, n,
                "record " + Number(n) + " was altered: its bytes differ from those chained"};
    }

    std::optional<EvidenceFinding> CheckPhoto(std::int64_t i) {
        const ChainEntry& entry = Entry(i);
        const auto state = static_cast<ChainPhoto>(entry.photoState);
        const std::optional<std::string> path = source_.photoOf(dataPath_, Record(i));
        if (!path || state == ChainPhoto::None) {
            return std::nullopt;
        }
        Digest now{};
        // A photo that cannot be hashed counts as not there, whatever the cause.
        const bool there = HashFile(*path, now).ok();
        const std::int64_t n = i + 1;
        if (state == ChainPhoto::Hashed && !there) {
            return EvidenceFinding{FindingKind::PhotoReplaced, n,
                                   "the photo of record " + Number(n) + " is gone: " + *path};
        }
        if (state == ChainPhoto::Hashed && now != entry.photo) {
            return EvidenceFinding{FindingKind::PhotoReplaced, n,
                                   "the photo of record " + Number(n) + " was replaced: " + *path};
        }
        if (state == ChainPhoto::Missing && there) {
            return EvidenceFinding{
                FindingKind::PhotoReplaced, n,
                "record " + Number(n) +
                    " had no photo file when chained; one is there now: " + *path};
        }
        return std::nullopt;
    }

    const std::string& dataPath_;
    const RecordSource& source_;
    std::span<const std::uint8_t> records_;
    const ChainEntries& entries_;
    std::int64_t recordCount_;
    Sha256 sha_;
};

// What the ends of the file, the chain and the head say once the common part agrees.
void CheckEnds(FileVerdict& verdict, const std::optional<ChainHead>& head,
               std::int64_t chainCounted) {
    // At most one finding comes from here: a cut file goes before a cut chain, and both before
    // work not yet sealed. No head counts as 0 and is left to CheckHead.
    const std::int64_t n = verdict.records;
    const std::int64_t m = verdict.chained;
    const std::int64_t h = head ? head->records : 0;
    if (n < m) {
        verdict.findings.push_back({FindingKind::FileCutShort, n + 1,
                                    "the file ends after record " + Number(n) +
                                        "; the chain holds " + Number(m) + " records, so record " +
                                        Number(n + 1) + " onwards are gone"});
        return;
    }
    if (m < chainCounted || (head && h > m)) {
        verdict.findings.push_back({FindingKind::ChainCutShort, m + 1,
                                    "the chain ends after entry " + Number(m) + " but counts " +
                                        Number(std::max(chainCounted, h)) + ": records from " +
                                        Number(m + 1) + " on are not covered"});
        return;
    }
    // With 7 records, 5 entries and a head over 4, only records 6 to 7 are named; the head's lag
    // is reported once file and chain are equally long.
    if (n > m) {
        verdict.findings.push_back(
            {FindingKind::Unsealed, m + 1,
             "records " + Number(m + 1) + " to " + Number(n) +
                 " are not chained yet (a store was cut off; the station chains them when it "
                 "starts)"});
    } else if (head && h < m) {
        verdict.findings.push_back({FindingKind::Unsealed, h + 1,
                                    "entries " + Number(h + 1) + " to " + Number(m) +
                                        " are chained but not under a signed head yet"});
    }
}

// Adds at most one finding. The signature is tested before the file name and the last hash,
// because those prove nothing in a head the key did not sign.
void CheckHead(FileVerdict& verdict, const std::optional<ChainHead>& head,
               const ChainEntries& entries, const PublicKey& key, HeadReadError error,
               const std::string& why) {
    if (!head) {
        verdict.findings.push_back({error == HeadReadError::Missing ? FindingKind::HeadMissing
                                                                    : FindingKind::HeadNotSigned,
                                    0, "no signed head: " + why});
        return;
    }
    if (!head->SignedBy(key)) {
        verdict.findings.push_back(
            {FindingKind::HeadNotSigned, 0,
             head->keyFingerprint == key.Fingerprint()
                 ? "the head's signature is not valid for this key"
                 : "the head was signed by another key (" + head->keyFingerprint + ")"});
        return;
    }
    // One key can sign heads for several files, so a good signature alone does not tie the head to
    // this one.
    if (head->file != VerifiedFileNameOf(verdict.dataPath)) {
        verdict.findings.push_back(
            {FindingKind::HeadNotSigned, 0, "the head belongs to another file: " + head->file});
        return;
    }
    const std::int64_t h = head->records;
    // A head over 3 records is compared with entries[2]. Each hash builds on the one before, so
    // this one comparison covers the chain up to there, and a chain rewritten to suit changed
    // records can pass Walk but differs here. A head over 0 records, or over more than there are
    // entries, has no entry to compare.
    if (h > 0 && h <= static_cast<std::int64_t>(entries.size()) &&
        entries[static_cast<std::size_t>(h - 1)].hash != head->last) {
        verdict.findings.push_back({FindingKind::ChainAltered, h,
                                    "the chain up to record " + Number(h) +
                                        " differs from its signed head: it was "
                                        "written anew"});
    }
}

}  // namespace

// There is no default case, so a compiler that checks enum switches can point out a kind without a
// code; 1 is left for values outside the enum.
int ExitCodeOf(FindingKind kind) {
    switch (kind) {
        case FindingKind::Unreadable:
            return 3;
        case FindingKind::RecordAltered:
            return 10;
        case FindingKind::RecordDeleted:
            return 11;
        case FindingKind::RecordInserted:
            return 12;
        case FindingKind::RecordsReordered:
            return 13;
        case FindingKind::PhotoReplaced:
            return 14;
        case FindingKind::FileCutShort:
            return 15;
        case FindingKind::ChainMissing:
            return 16;
        case FindingKind::ChainCutShort:
            return 17;
        case FindingKind::ChainAltered:
            return 18;
        case FindingKind::HeadMissing:
            return 19;
        case FindingKind::HeadNotSigned:
            return 20;
        case FindingKind::Unsealed:
            return 21;
    }
    return 1;
}

const char* FindingName(FindingKind kind) {
    switch (kind) {
        case FindingKind::Unreadable:
            return "unreadable";
        case FindingKind::RecordAltered:
            return "record-altered";
        case FindingKind::RecordDeleted:
            return "record-deleted";
        case FindingKind::RecordInserted:
            return "record-inserted";
        case FindingKind::RecordsReordered:
            return "records-reordered";
        case FindingKind::PhotoReplaced:
            return "photo-replaced";
        case FindingKind::FileCutShort:
            return "file-cut-short";
        case FindingKind::ChainMissing:
            return "chain-missing";
        case FindingKind::ChainCutShort:
            return "chain-cut-short";
        case FindingKind::ChainAltered:
            return "chain-altered";
        case FindingKind::HeadMissing:
            return "head-missing";
        case FindingKind::HeadNotSigned:
            return "head-not-signed";
        case FindingKind::Unsealed:
            return "unsealed";
    }
    return "unknown";
}

// An altered record together with a missing head gives 10, not 19, since the walk's finding is
// added first.
int FileVerdict::ExitCode() const {
    return findings.empty() ? 0 : ExitCodeOf(findings.front().kind);
}

FileVerdict VerifyDataFile(const std::string& dataPath, const RecordSource& source,
                           const PublicKey& key) {
    FileVerdict verdict;
    verdict.dataPath = dataPath;
    RecordBytes records;
    std::string why;
    if (!source.readRecords(dataPath, records, why)) {
        verdict.findings.push_back({FindingKind::Unreadable, 0, dataPath + ": " + why});
        return verdict;
    }
    verdict.records = static_cast<std::int64_t>(records.bytes.size() / source.recordSize);

    HeadReadError headError = HeadReadError::None;
    std::string headWhy;
    const std::optional<ChainHead> head = ReadHead(HeadPathOf(dataPath), headError, headWhy);
    if (head) {
        verdict.sealed = head->records;
        verdict.signedAt = head->signedAt;
    }

    ChainContents chain;
    const ChainRead read = ReadChain(ChainPathOf(dataPath), chain);
    // Entries made over records of another size cannot be matched with these, so such a chain is
    // treated like an unusable one and chained stays 0.
    if (!read.ok() || chain.recordSize != source.recordSize) {
        verdict.findings.push_back(
            {FindingKind::ChainMissing, verdict.records > 0 ? 1 : 0,
             read.error == ChainReadError::Missing
                 ? "the chain file is missing: no record from 1 on can be checked"
                 : "the chain file cannot be used: " +
                       (read.ok() ? std::string("it chains records of another size")
                                  : read.cause)});
        CheckHead(verdict, head, chain.entries, key, headError, headWhy);
        return verdict;
    }
    verdict.chained = static_cast<std::int64_t>(chain.entries.size());

    ChainWalk walk(dataPath, source, records.bytes, chain.entries);
    // With record 2 of 5 deleted, the file also has 4 records against 5 entries; comparing the
    // ends too would add a misleading cut-file finding.
    if (std::optional<EvidenceFinding> found = walk.Walk()) {
        verdict.findings.push_back(std::move(*found));
    } else {
        CheckEnds(verdict, head, chain.counted);
    }
    CheckHead(verdict, head, chain.entries, key, headError, headWhy);
    return verdict;
}
