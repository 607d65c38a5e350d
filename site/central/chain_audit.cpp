/*
 * Checks whether the test rows in the central database still agree with what each station signed.
 * AuditChains goes through the stations that have a key; for each, AuditStation hands its chains
 * one by one to AuditChain, which loads the entries, recomputes their hashes, looks for a signed
 * head and compares the rows that head covers. A finding is plain text, empty when nothing
 * differs, and the first one ends that station's audit but not the others'. NoteAudit then stores
 * the result, while SetStationKey supplies the keys all this starts from.
 */
#include "site/central/chain_audit.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>

#include "common/evidence/chain_file.h"
#include "common/evidence/chain_head.h"
#include "common/evidence/event_log.h"
#include "common/evidence/sha256.h"
#include "common/evidence/station_key.h"

namespace {

// The fields of a station's 64-byte record, as the chain holds them.
struct RecordFields {
    long long testTime = 0;
    std::string id;    // code-page bytes, up to the first zero
    std::string name;  // the same
    int mode = 0;
    int verdict = 0;
    int unitCode = 0;
    float low = 0;
    float high = 0;
    float value = 0;
    bool photo = false;
};

constexpr std::size_t kRecordBytes = 64;

// Stops at the first zero or after `size` bytes, so a field filled to its last byte needs no
// terminator. The range must lie inside `bytes`; nothing here tests it.
std::string ZeroEnded(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t size) {
    std::string text;
    for (std::size_t i = from; i < from + size && bytes[i] != 0; ++i) {
        text += static_cast<char>(bytes[i]);
    }
    return text;
}

template <typename T>
T At(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    // memcpy is used because an offset into a byte vector need not be aligned for T, and reading
    // through a cast pointer would be undefined. The bytes are taken in the host's own order.
    T value{};
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// Reads at fixed offsets without checking the length, so the record must hold kRecordBytes. The ID
// may fill bytes 0 to 9 and the name bytes 10 to 29. Bytes 30, 31, 43 and those after 56 are not
// interpreted here, though ChainStep is given the record with them.
RecordFields FieldsOf(const std::vector<std::uint8_t>& record) {
    RecordFields fields;
    fields.id = ZeroEnded(record, 0, 10);
    fields.name = ZeroEnded(record, 10, 20);
    fields.testTime = At<std::int64_t>(record, 32);
    fields.mode = record[40];
    fields.verdict = record[41];
    fields.unitCode = record[42];
    fields.low = At<float>(record, 44);
    fields.high = At<float>(record, 48);
    fields.value = At<float>(record, 52);
    fields.photo = record[56] != 0;
    return fields;
}

std::optional<std::vector<std::uint8_t>> FromHex(const std::string& hex) {
    std::vector<std::uint8_t> bytes(hex.size() / 2);
    // Two digits make one byte: "0a1" would get room for one byte and leave a digit over, so an
    // odd length is refused before parsing.
    if (hex.size() % 2 != 0 || !ParseHex(hex, bytes)) {
        return std::nullopt;
    }
    return bytes;
}

// Hex keeps code-page bytes plain ASCII on their way through a query; a raw byte above 127 would
// have to be valid in the connection's encoding.
std::string HexText(const std::string& bytes) {
    return HexOf({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// One stored entry. Its index in the loaded vector equals its position in the chain, which
// LoadChain enforces and SealedCount relies on.
struct ChainRow {
    std::vector<std::uint8_t> record;
    ChainEntry entry{};
};

// The first difference between the test row and the record, "" when none;
// `missing` when there is no row.
std::string RowDifference(PgSession& session, const std::string& station,
                          const RecordFields& fields, const ChainEntry& entry, bool& missing) {
    // Station, test time and ID pick out the row. ID and name are compared as the hex of their
    // WIN1252 bytes, which is the form the record holds them in, so the database's own encoding
    // plays no part.
    const PgResult row = session.Run(
        "SELECT encode(convert_to(subject_name, 'WIN1252'), 'hex'), mode, verdict, unit_code,"
        " low_threshold::text, high_threshold::text, value::text, photo_flag,"
        " encode(sha256(photo), 'hex')"
        " FROM qervo.test WHERE station = $1 AND test_time = to_timestamp($2::bigint)"
        " AND convert_to(subject_id, 'WIN1252') = decode($3, 'hex')",
        {PgParam::Text(station), PgParam::Text(std::to_string(fields.testTime)),
         PgParam::Text(HexText(fields.id))});
    // Stays false when the query itself failed, so that a read error is not excused later as a
    // purged row.
    missing = row.ok && row.rows.empty();
    if (!row.ok) {
        return "the row cannot be read: " + row.error;
    }
    if (missing) {
        return "its row is gone";
    }
    // Parses the database's decimal text back to a float and wants an exact match, with no
    // tolerance, since the record holds a 32-bit float as well.
    const auto sameFloat = [&](std::size_t column, float expected) {
        return std::strtof(row.Text(0, column).c_str(), nullptr) == expected;
    };
    if (row.Text(0, 0) != HexText(fields.name)) {
        return "its name differs";
    }
    if (row.Text(0, 1) != std::to_string(fields.mode) ||
        row.Text(0, 2) != std::to_string(fields.verdict) ||
        row.Text(0, 3) != std::to_string(fields.unitCode)) {
        return "its mode, verdict or unit differs";
    }
    if (!sameFloat(4, fields.low) || !sameFloat(5, fields.high)) {
        return "its thresholds differ";
    }
    if (!sameFloat(6, fields.value)) {
        return "its value differs (" + row.Text(0, 6) + " in the database)";
    }
    if ((row.Text(0, 7) == "t") != fields.photo) {
        return "its photo flag differs";
    }
    // Entries in another photo state skip this test. The SHA-256 of a null photo is null, which
    // Text returns as "", and that tells a photo that is gone from one that changed.
    if (entry.photoState == static_cast<std::uint8_t>(ChainPhoto::Hashed) &&
        row.Text(0, 8) != HexOf(entry.photo)) {
        return row.Text(0, 8).empty() ? "its photo is gone" : "its photo differs";
    }
    return {};
}

// Whether the retention purged the test of `fields` (its class's purge reached past it).
bool Purged(PgSession& session, const RecordFields& fields) {
    // Only a purge of the test's own class excuses its row, and `up_to` must lie after the test
    // time: a test exactly at the limit does not count as purged. A failed query answers false, so
    // the row is then reported as gone.
    const PgResult purged = session.Run(
        "SELECT EXISTS (SELECT FROM qervo.purge_log WHERE up_to > to_timestamp($1::bigint)"
        " AND class = CASE WHEN qervo.test_is_negative($2::smallint, $3::smallint,"
        " $4::smallint, $5::real) THEN 'negative' ELSE 'non-negative' END)",
        {PgParam::Text(std::to_string(fields.testTime)), PgParam::Text(std::to_string(fields.mode)),
         PgParam::Text(std::to_string(fields.verdict)),
         PgParam::Text(std::to_string(fields.unitCode)),
         PgParam::Text(std::to_string(fields.value))});
    return purged.ok && purged.Text(0, 0) == "t";
}

// The text names no zone: 86400 gives "1970-01-02 00:00:00". NoteAudit adds "+00" before the
// database reads it as a time.
std::string UtcText(long long seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm utc{};
    gmtime_r(&time, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
    return text;
}

// The entries of one chain, in order; "" or why they cannot be used.
std::string LoadChain(PgSession& session, const std::string& station, const std::string& file,
                      const std::string& chain, std::vector<ChainRow>& rows) {
    const PgResult entries = session.Run(
        "SELECT position, encode(record, 'hex'), photo_state, encode(photo_digest, 'hex'),"
        " encode(entry_hash, 'hex') FROM qervo.chain_entry"
        " WHERE station = $1 AND file = $2 AND chain = $3 ORDER BY position",
        {PgParam::Text(station), PgParam::Text(file), PgParam::Text(chain)});
    if (!entries.ok) {
        return "the chain cannot be read: " + entries.error;
    }
    for (std::size_t i = 0; i < entries.rows.size(); ++i) {
        ChainRow row;
        const std::optional<std::vector<std::uint8_t>> record = FromHex(entries.Text(i, 1));
        // Positions run from 0 without gaps, so row i must carry position i. Stored positions 0,
        // 1, 3 fail at i = 2 and are reported as entry 3, since messages count from 1.
        if (entries.Text(i, 0) != std::to_string(i) || !record || record->empty() ||
            !ParseHex(entries.Text(i, 3), row.entry.photo) ||
            !ParseHex(entries.Text(i, 4), row.entry.hash)) {
            return "entry " + std::to_string(i + 1) + " of " + file + " is missing or malformed";
        }
        row.record = *record;
        row.entry.photoState = static_cast<std::uint8_t>(std::atoi(entries.Text(i, 2).c_str()));
        rows.push_back(std::move(row));
    }
    return {};
}

// How many entries of the chain a head signed by `key` covers; -1 when none does.
long long SealedCount(PgSession& session, const std::string& station, const std::string& file,
                      const std::vector<ChainRow>& rows, const PublicKey& key) {
    // Starting with the head that claims the most records makes the first one that passes the
    // longest cover. With 10 entries loaded, a head for 12 is passed over, and a head for 8 must
    // carry the hash of the entry at index 7. A head for 0 records has no entry to compare with.
    const PgResult heads = session.Run(
        "SELECT head FROM qervo.chain_head WHERE station = $1 AND file = $2 ORDER BY records DESC",
        {PgParam::Text(station), PgParam::Text(file)});
    for (std::size_t i = 0; heads.ok && i < heads.rows.size(); ++i) {
        std::string why;
        const std::optional<ChainHead> head = ParseHead(heads.Text(i, 0), why);
        if (head && head->SignedBy(key) && head->records <= static_cast<long long>(rows.size()) &&
            (head->records == 0 ||
             rows[static_cast<std::size_t>(head->records - 1)].entry.hash == head->last)) {
            return head->records;
        }
    }
    // A failed query for the heads ends here too and counts as no usable head.
    return -1;
}

// Walks one chain: its hashes, its head, its rows. Returns the first finding.
std::string AuditChain(PgSession& session, const std::string& station, const std::string& file,
                       const std::string& chain, const PublicKey& key, StationAudit& audit) {
    std::vector<ChainRow> rows;
    if (std::string problem = LoadChain(session, station, file, chain, rows); !problem.empty()) {
        return problem;
    }
    Sha256 sha;
    Digest previous{};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Each entry is hashed together with the hash of the one before it, so an altered or
        // reordered entry shows up at its own place. The stored hash may serve as `previous`
        // because it has just been found equal to the computed one.
        if (ChainStep(sha, previous, rows[i].record, rows[i].entry) != rows[i].entry.hash) {
            return "entry " + std::to_string(i + 1) + " of " + file + " differs from its chain";
        }
        previous = rows[i].entry.hash;
    }
    // Matching hashes show only that the entries agree with one another; a chain recomputed from
    // end to end would match as well. The signed head is what ties them to the station's key.
    const long long sealed = SealedCount(session, station, file, rows, key);
    if (sealed < 0) {
        return "no head signed by the station's key covers the chain of " + file;
    }
    if (file == kEventLogName) {
        return {};  // the audit trail has no rows elsewhere: its chain and head are all
    }
    // Entries beyond the signed head have passed the hash walk but are neither compared nor
    // counted: with 10 entries and a head for 8, records 1 to 8 are checked.
    for (long long i = 0; i < sealed; ++i) {
        const ChainRow& row = rows[static_cast<std::size_t>(i)];
        if (row.record.size() != kRecordBytes) {
            return "record " + std::to_string(i + 1) + " of " + file + " is no test record";
        }
        const RecordFields fields = FieldsOf(row.record);
        bool missing = false;
        const std::string difference = RowDifference(session, station, fields, row.entry, missing);
        // A row that is present but differs is not excused by a purge. A missing row that was
        // purged falls through to the lines below, so it adds to the count and moves verifiedUpTo.
        if (!difference.empty() && !(missing && Purged(session, fields))) {
            // WithoutSubject finds the personal part by the marks " (ID " and " UTC)", so the
            // wording here and the search there have to change together.
            std::string named = "record " + std::to_string(i + 1);
            named += " of " + file;
            named += " (ID " + fields.id;
            named += ", " + UtcText(fields.testTime);
            named += " UTC): " + difference;
            return named;
        }
        ++audit.verifiedRecords;
        audit.verifiedUpTo = UtcText(fields.testTime);
    }
    return {};
}

void AuditStation(PgSession& session, const std::string& pem, StationAudit& audit) {
    std::string why;
    const std::optional<PublicKey> key = PublicKey::FromPem(pem, why);
    if (!key) {
        audit.finding = "the station's key cannot be used: " + why;
        return;
    }
    const PgResult chains = session.Run(
        "SELECT file, chain, min(position) FROM qervo.chain_entry WHERE station = $1"
        " GROUP BY file, chain ORDER BY file, chain",
        {PgParam::Text(audit.station)});
    if (!chains.ok) {
        audit.finding = "the chains cannot be read: " + chains.error;
        return;
    }
    // The empty finding is part of the loop condition: the first chain with a difference ends the
    // station's audit, and what earlier chains added to the counts stays.
    for (std::size_t i = 0; i < chains.rows.size() && audit.finding.empty(); ++i) {
        audit.finding =
            AuditChain(session, audit.station, chains.Text(i, 0), chains.Text(i, 1), *key, audit);
    }
}

// The finding as the page may show it: the subject's ID and test time left
// out, as viewers of the page see no personal data without its log row.
std::string WithoutSubject(std::string finding) {
    const std::size_t from = finding.find(" (ID ");
    const std::size_t to = finding.find(" UTC)", from);
    if (from != std::string::npos && to != std::string::npos) {
        // " UTC)" has 5 characters, hence the + 5. "record 3 of f (ID 17, ... UTC): its row is
        // gone" becomes "record 3 of f: its row is gone". Findings without both marks pass
        // unchanged.
        finding.erase(from, to + 5 - from);
    }
    return finding;
}

// Keeps one row per station, so a new audit replaces the last. An empty verifiedUpTo is sent as
// null because "" does not parse as a timestamp.
void NoteAudit(PgSession& session, const StationAudit& audit) {
    session.Run(
        "INSERT INTO qervo.chain_check (station, verified_records, verified_up_to, finding)"
        " VALUES ($1, $2::bigint, $3::timestamptz, $4)"
        " ON CONFLICT (station) DO UPDATE SET verified_records = EXCLUDED.verified_records,"
        " verified_up_to = EXCLUDED.verified_up_to, checked_at = now(), finding = EXCLUDED.finding",
        {PgParam::Text(audit.station), PgParam::Text(std::to_string(audit.verifiedRecords)),
         audit.verifiedUpTo.empty() ? PgParam::Null() : PgParam::Text(audit.verifiedUpTo + "+00"),
         PgParam::Text(WithoutSubject(audit.finding))});
}

}  // namespace

bool ChainAuditOutcome::AllVerified() const {
    for (const StationAudit& station : stations) {
        if (!station.finding.empty()) {
            return false;
        }
    }
    // With no finding, `ok` decides, so a failed read does not pass as verified merely because its
    // list of stations is empty.
    return ok;
}

ChainAuditOutcome AuditChains(PgSession& session) {
    ChainAuditOutcome outcome;
    if (!session.connected()) {
        outcome.error = session.error();
        return outcome;
    }
    const PgResult keys =
        session.Run("SELECT station, public_key FROM qervo.station_key ORDER BY station");
    if (!keys.ok) {
        outcome.error = keys.error;
        return outcome;
    }
    // From here on `ok` stays true: trouble with one station goes into its finding, and the next
    // station is still audited.
    outcome.ok = true;
    for (std::size_t i = 0; i < keys.rows.size(); ++i) {
        StationAudit audit;
        audit.station = keys.Text(i, 0);
        AuditStation(session, keys.Text(i, 1), audit);
        NoteAudit(session, audit);
        outcome.stations.push_back(std::move(audit));
    }
    return outcome;
}

SchemaOutcome SetStationKey(PgSession& session, const std::string& station,
                            const std::string& pem) {
    std::string why;
    // Parsing first keeps text that is no key out of the table, and what is stored is the parsed
    // key's own PEM. Once a key is replaced, heads signed with the former one no longer count in
    // SealedCount.
    const std::optional<PublicKey> key = PublicKey::FromPem(pem, why);
    if (!key) {
        return {false, "not a station's public key: " + why, {}};
    }
    const PgResult set = session.Run(
        "INSERT INTO qervo.station_key (station, public_key, fingerprint) VALUES ($1, $2, $3)"
        " ON CONFLICT (station) DO UPDATE SET public_key = EXCLUDED.public_key,"
        " fingerprint = EXCLUDED.fingerprint, set_at = now()",
        {PgParam::Text(station), PgParam::Text(key->Pem()), PgParam::Text(key->Fingerprint())});
    if (!set.ok) {
        return {false, set.error, {}};
    }
    return {true, {}, {key->Fingerprint()}};
}
