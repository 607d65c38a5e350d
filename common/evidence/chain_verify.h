#pragma once
// Checks one data file against its chain, its photos and its signed head,
// and names the first thing that differs: a record altered, deleted,
// inserted or two swapped, a photo replaced, the file or the chain cut
// short, the chain removed, a head not signed by the station's key. Reads
// only: the files may be a station's own, a backup's, or copies. No window.
#include <cstdint>
#include <string>
#include <vector>

#include "common/evidence/record_source.h"
#include "common/evidence/station_key.h"

enum class FindingKind {
    Unreadable,        // the data file cannot be read
    RecordAltered,     // a record's bytes differ from those chained
    RecordDeleted,     // a chained record is missing from the file
    RecordInserted,    // a record the chain never held
    RecordsReordered,  // two neighbouring records swapped
    PhotoReplaced,     // a photo differs from the one chained (or is gone, or appeared)
    FileCutShort,      // the chain holds records past the file's end
    ChainMissing,      // no chain beside the data file
    ChainCutShort,     // the chain ends before its signed head
    ChainAltered,      // the chain differs from its signed head
    HeadMissing,       // no signed head beside the data file
    HeadNotSigned,     // the head's signature is not the key's, or the head is for another file
    Unsealed,          // the last records are not chained or signed yet (a store was cut off)
};

// The command's exit code for a finding; 0 means verified.
int ExitCodeOf(FindingKind kind);
// A short name for machines: "record-altered".
const char* FindingName(FindingKind kind);

struct EvidenceFinding {
    FindingKind kind;
    std::int64_t record = 0;  // the record named, counted from 1; 0 when none
    std::string detail;       // a sentence for people
};

struct FileVerdict {
    std::string dataPath;
    std::int64_t records = 0;               // whole records in the data file
    std::int64_t chained = 0;               // entries in the chain
    std::int64_t sealed = 0;                // records the signed head covers
    std::string signedAt;                   // when the head was signed, "" without one
    std::vector<EvidenceFinding> findings;  // the most telling first

    bool verified() const { return findings.empty(); }
    // The first finding's exit code, 0 when verified.
    int ExitCode() const;
};

// Verifies `dataPath` with its chain and head beside it; the head must be
// signed by `key`.
FileVerdict VerifyDataFile(const std::string& dataPath, const RecordSource& source,
                           const PublicKey& key);
