// The chains of the stations' data files, as the stations keep them and as
// station-verify reads them: each kind of tampering is named with its
// record in a QERVO and a Breath file alike, and restarts, kills while storing, a year change and a
// backup leave nothing to report.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "breath/evidence/breath_record_source.h"
#include "breath/store/breath_test_file.h"
#include "common/backup/backup_copy.h"
#include "common/evidence/chain_file.h"
#include "common/evidence/chain_head.h"
#include "common/evidence/chain_keeper.h"
#include "common/evidence/chain_verify.h"
#include "common/evidence/event_log.h"
#include "common/evidence/station_key.h"
#include "platform/clock.h"
#include "qervo/camera/photo_paths.h"
#include "qervo/evidence/qervo_record_source.h"
#include "qervo/station/station_context.h"
#include "qervo/store/data_folder.h"
#include "tests/support/qt_app.h"
#include "tests/support/scratch_folder.h"
#include "tools/station_verify/verify_command.h"

namespace {

// Returns an empty string when the file is missing or can't be opened, so a caller that compares
// sizes sees 0 rather than an error.
std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The stream is a temporary, so it is flushed and closed at the end of the statement, and the
// check that follows reads the new bytes. Old content is dropped rather than partly overwritten,
// which matters where a tampered file is shorter than before.
void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A test whose photo flag is set for every second serial.
TestRecord MakeRecord(int serial) {
    // The IDs repeat in a cycle of three, so serials 1 and 4 both store S1, while the name, the
    // time and the value still tell the two apart. Times are a minute apart and don't follow the
    // test clock. Serial 3 gives ID S0, value 0.03 and photo flag 1.
    TestRecord record{};
    std::snprintf(record.id, sizeof record.id, "S%d", serial % 3);
    std::snprintf(record.name, sizeof record.name, "Name %d", serial);
    record.testTime = 1'788'000'000 + serial * 60;
    record.mode = 1;
    record.unitCode = 3;
    record.value = static_cast<float>(serial) / 100.0f;
    record.photoFlag = static_cast<std::uint8_t>(serial % 2);
    return record;
}

// The year of the data file and of the test clock at the start of a test. The year-change test
// goes on to kYear + 1.
constexpr int kYear = 2026;

// Holds one scratch program folder with a station that a test can start, stop and start again on
// the same files. The folder outlives the station, so what one run sealed is what the next run
// finds.
class EvidenceTest : public testing::Test {
  protected:
    void SetUp() override {
        TestApp();
        mkdir(program_.Under("Data").c_str(), 0777);
        // The clock reads now_ at the time of the call, so a test moves the station's time by
        // assigning now_. It doesn't advance by itself.
        SetClockForTesting([this] { return now_; });
    }
    void TearDown() override {
        // The station goes first because its exit still notes an event and seals under the test
        // clock. The clock is then put back, since its function holds a pointer to this fixture,
        // which is about to be destroyed.
        station_.reset();
        SetClockForTesting({});
    }

    // The station as it starts: its data file loaded, its chain followed.
    void StartStation(int year = kYear) {
        // The new station is built before the assignment lets go of a previous one, so call
        // StopStation first on a restart. Otherwise two stations would have the same folder open
        // for a moment.
        station_ = std::make_unique<QervoStation>(program_);
        ASSERT_TRUE(station_->records().Load(YearlyDataPath(program_, year)).ok());
        ASSERT_TRUE(station_->StartEvidence().ok());
    }
    void StopStation() { station_.reset(); }

    // Stores the test with its photo (when it has one), as the measure cycle does.
    void StoreTest(int serial) {
        const TestRecord record = MakeRecord(serial);
        // The photo is on disk before the record is appended, because the chain entry made for the
        // record covers the photo as well. Folders left by an earlier test of the same ID make
        // mkdir fail harmlessly.
        if (record.photoFlag == 1) {
            const std::string photo = PhotoPathOf(program_, record);
            mkdir(program_.Under("Photo").c_str(), 0777);
            mkdir(PhotoFolder(program_, record.id).c_str(), 0777);
            WriteBytes(photo, "JPEG of test " + std::to_string(serial));
        }
        ASSERT_TRUE(station_->records().Append(record, false).stored.ok());
    }
    // The chains and the audit trail written: a backup refuses a file written while it copies.
    void Settle() {
        // The record chains and the event log are written separately, so waiting for one says
        // nothing about the other.
        station_->evidence()->WaitIdle();
        station_->events()->WaitIdle();
    }

    std::string DataPath(int year = kYear) const { return YearlyDataPath(program_, year); }
    // Checks with the public key published in the Data folder, not with the running station's own
    // key, so it works the same whether the station is up, stopped or killed.
    FileVerdict Verify(int year = kYear) const {
        KeyOutcome read;
        const std::optional<PublicKey> key =
            PublicKey::Read(program_.Under("Data/") + kPublicKeyFileName, read);
        EXPECT_TRUE(key.has_value()) << read.cause;
        return VerifyDataFile(DataPath(year), QervoRecordSource(), *key);
    }

    ScratchFolder scratch_;
    // Built from scratch_'s path, so it has to stay declared after scratch_.
    ProgramFolder program_{scratch_.path()};
    std::time_t now_ = LocalMoment(kYear, 3, 5, 8);
    std::unique_ptr<QervoStation> station_;

    // Takes the month as people count it: 2026, 3, 5, 8 becomes tm_year 126 and tm_mon 2, which is
    // 5 March at 8:00 local time. The -1 lets mktime work out whether summer time applies, so the
    // hour holds in whatever zone the test runs.
    static std::time_t LocalMoment(int year, int month, int day, int hour) {
        std::tm tm{};
        tm.tm_year = year - 1900;
        tm.tm_mon = month - 1;
        tm.tm_mday = day;
        tm.tm_hour = hour;
        tm.tm_isdst = -1;
        return std::mktime(&tm);
    }
};

// Gives one line for each finding, with its kind, record number and detail, for use in failure
// messages. A verified file gives an empty text.
std::string Describe(const FileVerdict& verdict) {
    std::string text;
    for (const EvidenceFinding& finding : verdict.findings) {
        text += std::string(FindingName(finding.kind)) + " #" + std::to_string(finding.record) +
                ": " + finding.detail + "\n";
    }
    return text;
}

// ---- Tampering: each case names its kind and its record ----

// The two kinds of data file the table runs over, as the tampering sees them.
struct RecordKind {
    const char* name;
    // Bytes in the file before the first record.
    std::size_t header;
    std::size_t record;
    // Counted from the start of a record, unlike countOffset, which is counted from the start of
    // the file.
    std::size_t valueOffset;
    std::size_t countOffset;
    // A function rather than a finished source, so each check gets a fresh RecordSource and these
    // constants need nothing built at program start.
    RecordSource (*source)();
};

// The record count sits at the very start of the 8-byte header.
const RecordKind kQervoKind{"Qervo",          8, sizeof(TestRecord), offsetof(TestRecord, value), 0,
                            QervoRecordSource};
// Here the count sits at byte 8 of the header. The offsets are the one thing the tampering needs
// to know about a kind, so the same cases run on both.
const RecordKind kBreathKind{
    "Breath", kBreathFileHeaderSize, sizeof(BreathTestRecord), offsetof(BreathTestRecord, value),
    8,        BreathRecordSource};

// Numbers records from 1, as the findings do. Record 3 of a QERVO file starts at 8 + 2 *
// sizeof(TestRecord). On a file cut within a record the result would be shorter than a whole
// record.
std::string RecordAt(const RecordKind& kind, const std::string& bytes, int number) {
    return bytes.substr(kind.header + static_cast<std::size_t>(number - 1) * kind.record,
                        kind.record);
}

// The span only borrows the string's bytes, so the string must stay alive while the span is in
// use. The callers keep the record in a named variable for that reason.
std::span<const std::uint8_t> BytesOf(const std::string& record) {
    return {reinterpret_cast<const std::uint8_t*>(record.data()), record.size()};
}

// Changes the bytes in memory only; the caller still has to write them back. A case that adds or
// removes a record sets the count to match, so that the header agrees with the file's length and
// the chain is what exposes the change.
void SetCount(const RecordKind& kind, std::string& bytes, std::int32_t count) {
    std::memcpy(bytes.data() + kind.countOffset, &count, sizeof count);
}

// Offset in the file of the first byte of the value in record number, counted from 1.
std::size_t ValueOf(const RecordKind& kind, int number) {
    return kind.header + static_cast<std::size_t>(number - 1) * kind.record + kind.valueOffset;
}

// One way to tamper with a sealed file of six records, and the first finding it must lead to. The
// record is numbered from 1; 0 stands for a finding about the file as a whole.
struct TamperCase {
    const char* name;
    std::function<void(const RecordKind&, const std::string& dataPath)> tamper;
    FindingKind expected;
    std::int64_t record;
};

// GoogleTest finds this overload by the argument's type and prints the case's name in its messages
// instead of the bytes of the struct.
void PrintTo(const TamperCase& tamperCase, std::ostream* out) {
    *out << tamperCase.name;
}

const TamperCase kTamperCases[] = {
    {"ValueByteChanged",
     [](const RecordKind& kind, const std::string& data) {
         std::string bytes = FileBytes(data);
         // Flips one bit in record 3 and leaves the length, the count and the neighbours as they
         // were, so only the record's content disagrees with its chain entry.
         bytes[ValueOf(kind, 3)] ^= 0x01;
         WriteBytes(data, bytes);
     },
     FindingKind::RecordAltered, 3},
    {"RecordDeleted",
     [](const RecordKind& kind, const std::string& data) {
         std::string bytes = FileBytes(data);
         // Takes out record 3, so the old records 4 to 6 become 3 to 5, and position 3 is the
         // first that no longer fits its entry.
         bytes.erase(kind.header + 2 * kind.record, kind.record);
         SetCount(kind, bytes, 5);
         WriteBytes(data, bytes);
     },
     FindingKind::RecordDeleted, 3},
    {"RecordInserted",
     [](const RecordKind& kind, const std::string& data) {
         std::string bytes = FileBytes(data);
         std::string forged = RecordAt(kind, bytes, 3);
         // The forged record must differ from the real one, or it would be a plain duplicate. It
         // goes in at position 3 and pushes the genuine third record to position 4, making seven
         // in all.
         forged[kind.valueOffset] ^= 0x10;
         bytes.insert(kind.header + 2 * kind.record, forged);
         SetCount(kind, bytes, 7);
         WriteBytes(data, bytes);
     },
     FindingKind::RecordInserted, 3},
    {"TwoSwapped",
     [](const RecordKind& kind, const std::string& data) {
         std::string bytes = FileBytes(data);
         const std::string third = RecordAt(kind, bytes, 3);
         const std::string fourth = RecordAt(kind, bytes, 4);
         // Both copies were taken before the first replacement, so neither is lost. Length and
         // count stay right, and the first record out of place is number 3.
         bytes.replace(kind.header + 2 * kind.record, kind.record, fourth);
         bytes.replace(kind.header + 3 * kind.record, kind.record, third);
         WriteBytes(data, bytes);
     },
     FindingKind::RecordsReordered, 3},
    {"FileCutShort",
     [](const RecordKind& kind, const std::string& data) {
         // Leaves four whole records while the header's count still says six, so the first one
         // missing is number 5.
         truncate(data.c_str(), static_cast<off_t>(kind.header + 4 * kind.record));
     },
     FindingKind::FileCutShort, 5},
    {"PhotoReplaced",
     [](const RecordKind& kind, const std::string& data) {
         // Record 3 has an odd serial and therefore a photo, which is what makes it valid to
         // dereference the path from photoOf. An even record would have none. The data file itself
         // isn't touched.
         const std::string third = RecordAt(kind, FileBytes(data), 3);
         WriteBytes(*kind.source().photoOf(data, BytesOf(third)), "another face");
     },
     FindingKind::PhotoReplaced, 3},
    {"ChainRemoved",
     [](const RecordKind&, const std::string& data) { unlink(ChainPathOf(data).c_str()); },
     FindingKind::ChainMissing, 1},
    {"ChainCut",
     [](const RecordKind&, const std::string& data) {
         // Keeps the chain's header and three entries, so record 4 is the first without an entry.
         truncate(ChainPathOf(data).c_str(), sizeof(ChainHeader) + 3 * sizeof(ChainEntry));
     },
     FindingKind::ChainCutShort, 4},
    {"ChainWrittenAnewAfterAnEdit",
     [](const RecordKind& kind, const std::string& data) {
         std::string bytes = FileBytes(data);
         bytes[ValueOf(kind, 3)] ^= 0x01;
         WriteBytes(data, bytes);
         // Someone without the key builds a consistent chain for the edited file.
         unlink(ChainPathOf(data).c_str());
         ChainRead opened;
         auto chain = ChainAppender::Open(ChainPathOf(data),
                                          static_cast<std::uint32_t>(kind.record), true, opened);
         Sha256 sha;
         std::vector<ChainEntry> entries;
         // The first entry links to a zero digest and each later one to the hash before it. The
         // edit in record 3 therefore changes the hashes of entries 3 to 6.
         Digest previous{};
         for (int n = 1; n <= 6; ++n) {
             const std::string record = RecordAt(kind, bytes, n);
             entries.push_back(EntryFor(sha, previous, BytesOf(record),
                                        kind.source().photoOf(data, BytesOf(record))));
             previous = entries.back().hash;
         }
         // The new chain agrees with the edited file throughout. What gives it away is the head,
         // which is left as the station signed it and still holds the old hash of the last entry.
         // That is why the finding names record 6 and not the edited record 3.
         chain->Append(entries);
     },
     FindingKind::ChainAltered, 6},
    {"HeadSignedByAnotherKey",
     [](const RecordKind&, const std::string& data) {
         HeadReadError error{};
         std::string why;
         const std::optional<ChainHead> head = ReadHead(HeadPathOf(data), error, why);
         const std::unique_ptr<StationKey> other = StationKey::Generate();
         // The head keeps its file, record count and last hash; only the signer changes. The
         // published key in the Data folder is still the station's, so the signature fails, and
         // the finding belongs to no record, hence 0.
         WriteHead(HeadPathOf(data), SignHead(*other, head->file, head->records, head->last, 0));
     },
     FindingKind::HeadNotSigned, 0},
};

// A Breath test whose photo flag is set for every second serial.
BreathTestRecord MakeBreathRecord(int serial) {
    // Unlike a QERVO record, this one carries the name of its photo: serial 3 has flag 1 and photo
    // P3.bmp, serial 4 has flag 0 and an empty name.
    BreathTestRecord record{};
    std::snprintf(record.id, sizeof record.id, "S%d", serial % 3);
    std::snprintf(record.name, sizeof record.name, "Name %d", serial);
    record.testTime = 1'788'000'000 + serial * 60;
    record.mode = kBreathNormalMode;
    record.value = static_cast<float>(serial) / 100.0f;
    if (serial % 2 == 1) {
        record.photoFlag = 1;
        std::snprintf(record.photoName, sizeof record.photoName, "P%d.bmp", serial);
    }
    return record;
}

// Runs each case on each kind of file. The kind is passed as a pointer, so the test can tell which
// of the two it has by comparing addresses.
class TamperTest : public EvidenceTest,
                   public testing::WithParamInterface<std::tuple<const RecordKind*, TamperCase>> {
  protected:
    const RecordKind& Kind() const { return *std::get<0>(GetParam()); }
    const TamperCase& Case() const { return std::get<1>(GetParam()); }

    // Six tests stored and chained as the QERVO station stores them.
    void StoreQervoDay() {
        StartStation();
        for (int serial = 1; serial <= 6; ++serial) {
            StoreTest(serial);
        }
        StopStation();  // sealed at exit
    }
    // Six tests stored in a Breath data file and handed to a keeper with the
    // station's key once durable, as the Breath station does.
    std::string StoreBreathDay() {
        const std::string data = scratch_.path() + "/Data/BREATH_2026.DAT";
        BreathTestFile file;
        EXPECT_TRUE(file.Load(data).ok());
        KeyOutcome made;
        std::shared_ptr<const StationKey> key =
            StationKey::LoadOrCreate(scratch_.path() + "/" + kStationKeyFileName, made);
        // The Breath day runs without a station object, so the public key that VerifyKind reads
        // has to be put into the Data folder here.
        EXPECT_TRUE(key->ExportPublic(program_.Under("Data/") + kPublicKeyFileName).ok());
        ChainKeeper keeper(BreathRecordSource(), key, [] { return std::int64_t{0}; });
        keeper.Follow(data);
        mkdir((scratch_.path() + "/Photo").c_str(), 0777);
        for (int serial = 1; serial <= 6; ++serial) {
            const BreathTestRecord record = MakeBreathRecord(serial);
            const std::span<const std::uint8_t> bytes(
                reinterpret_cast<const std::uint8_t*>(&record), sizeof record);
            if (record.photoFlag == 1) {
                WriteBytes(*BreathRecordSource().photoOf(data, bytes),
                           "BMP of test " + std::to_string(serial));
            }
            // The record is stored first and chained second. Stopping between the two leaves a
            // record that isn't sealed yet, whereas the other order could leave an entry for a
            // record that the file doesn't have.
            const BreathAppend appended = file.Append(record);
            EXPECT_TRUE(appended.stored.ok());
            keeper.Append(data, appended.index, bytes, BreathRecordSource().photoOf(data, bytes));
        }
        return data;  // sealed as the keeper ends
    }
    // Works like Verify, but with the record source of the kind under test, since the two differ
    // in header, record size and the way to a photo.
    FileVerdict VerifyKind(const std::string& data) const {
        KeyOutcome read;
        const std::optional<PublicKey> key =
            PublicKey::Read(program_.Under("Data/") + kPublicKeyFileName, read);
        EXPECT_TRUE(key.has_value()) << read.cause;
        return VerifyDataFile(data, Kind().source(), *key);
    }
};

TEST_P(TamperTest, IsNamedWithItsRecordByTheCheckAndTheCommand) {
    std::string data;
    if (&Kind() == &kQervoKind) {
        StoreQervoDay();
        data = DataPath();
    } else {
        data = StoreBreathDay();
    }
    // The untouched file must verify first; otherwise a finding below could come from the way the
    // day was stored and not from the tampering.
    ASSERT_TRUE(VerifyKind(data).verified()) << Describe(VerifyKind(data));

    Case().tamper(Kind(), data);
    const FileVerdict verdict = VerifyKind(data);
    ASSERT_FALSE(verdict.findings.empty());
    // Only the first finding is compared, because one change can bring further findings after it.
    EXPECT_EQ(verdict.findings.front().kind, Case().expected) << Describe(verdict);
    EXPECT_EQ(verdict.findings.front().record, Case().record) << Describe(verdict);

    // The command tells the kinds of file apart by their names.
    const VerifyCommandResult command =
        RunVerifyCommand({"--json", scratch_.path()}, {QervoRecordSource(), BreathRecordSource()});
    EXPECT_EQ(command.exitCode, ExitCodeOf(Case().expected)) << command.out << command.err;
    // Builds the start of the finding as the JSON output writes it. The closing comma is part of
    // the match, so that record 3 isn't found in a record 30.
    const std::string named = std::string("{\"kind\":\"") + FindingName(Case().expected) +
                              "\",\"record\":" + std::to_string(Case().record) + ",";
    EXPECT_NE(command.out.find(named), std::string::npos) << command.out;
}

// Joins kind and case, as in Qervo_ValueByteChanged. GoogleTest needs these names to be unique and
// made of letters, digits and underscores, so new cases must keep to that.
std::string CaseName(
    const testing::TestParamInfo<std::tuple<const RecordKind*, TamperCase>>& tested) {
    return std::string(std::get<0>(tested.param)->name) + "_" + std::get<1>(tested.param).name;
}

// Combines the two kinds with the ten cases into twenty tests.
INSTANTIATE_TEST_SUITE_P(Cases, TamperTest,
                         testing::Combine(testing::Values(&kQervoKind, &kBreathKind),
                                          testing::ValuesIn(kTamperCases)),
                         CaseName);

// ---- No false alarm ----

TEST_F(EvidenceTest, ADayWithRestartsAYearChangeAndABackupVerifies) {
    StartStation();
    for (int serial = 1; serial <= 4; ++serial) {
        StoreTest(serial);
    }
    StopStation();
    StartStation();  // a restart follows the same chain on
    for (int serial = 5; serial <= 8; ++serial) {
        StoreTest(serial);
    }
    // The first test of the new year still goes into the old file; the next
    // ones into the new year's, with a chain of its own.
    Settle();
    // Only the clock moves to 1 January; the old year's file is still loaded, so test 9 goes into
    // it and brings it to nine records.
    now_ = LocalMoment(kYear + 1, 1, 1, 0);
    StoreTest(9);
    Settle();
    // The old file is let go before the new year's is loaded. The Settle before it has already
    // brought its chain up to test 9.
    station_->records().Release();
    ASSERT_TRUE(station_->records().Load(DataPath(kYear + 1)).ok());
    StoreTest(10);
    StoreTest(11);
    Settle();

    const FileVerdict old = Verify(kYear);
    EXPECT_TRUE(old.verified()) << Describe(old);
    EXPECT_EQ(old.records, 9);
    const FileVerdict fresh = Verify(kYear + 1);
    EXPECT_TRUE(fresh.verified()) << Describe(fresh);
    // Both records of the new file are under the signed head while the station is still running,
    // so sealing doesn't wait for the exit.
    EXPECT_EQ(fresh.sealed, 2);

    StopStation();
    ScratchFolder target;
    // An observer that overrides nothing, as the test needs only the backup's result.
    struct Quiet : BackupObserver {
    } observer;
    const BackupResult backup = RunBackup(BackupRequest{scratch_.path(), target.path()}, observer);
    ASSERT_TRUE(backup.ok()) << backup.cause;
    // The target is checked on its own, with the public key that was copied along in its Data
    // folder. The event source is passed too, so that EVENTS.LOG is checked with the data files.
    const VerifyCommandResult command =
        RunVerifyCommand({target.path()}, {QervoRecordSource(), EventRecordSource()});
    EXPECT_EQ(command.exitCode, 0) << command.out << command.err;
    EXPECT_NE(command.out.find("QERVO_2026.DAT: verified, 9 records"), std::string::npos)
        << command.out;
    EXPECT_NE(command.out.find("QERVO_2027.DAT: verified, 2 records"), std::string::npos)
        << command.out;
    EXPECT_NE(command.out.find("EVENTS.LOG: verified"), std::string::npos) << command.out;
}

TEST_F(EvidenceTest, ABackupWhileTheStationRunsLeavesBothTheBackupAndTheNewFileVerified) {
    StartStation();
    StoreTest(1);
    StoreTest(2);
    Settle();
    ScratchFolder target;
    struct Quiet : BackupObserver {
    } observer;
    // This backup moves the files out while the station still has them open, so everything the
    // station writes afterwards has to start anew in the emptied folder.
    const BackupResult moved = RunBackup(BackupRequest{scratch_.path(), target.path()}, observer);
    ASSERT_TRUE(moved.ok()) << moved.file << ": " << moved.cause;
    station_->NoteEvent(EventKind::Backup, "Data and Photo moved out by the backup");
    StopStation();   // the exit after a backup seals nothing into the emptied folder
    StartStation();  // the next start begins a new file and chains
    StoreTest(3);
    StopStation();

    const VerifyCommandResult backup =
        RunVerifyCommand({target.path()}, {QervoRecordSource(), EventRecordSource()});
    EXPECT_EQ(backup.exitCode, 0) << backup.out << backup.err;
    const VerifyCommandResult now =
        RunVerifyCommand({scratch_.path()}, {QervoRecordSource(), EventRecordSource()});
    EXPECT_EQ(now.exitCode, 0) << now.out << now.err;
    // One record proves that test 3 began a new file: the first two tests went with the backup.
    EXPECT_NE(now.out.find("QERVO_2026.DAT: verified, 1 records"), std::string::npos) << now.out;
}

TEST_F(EvidenceTest, KilledWhileStoringNeverLooksTamperedAndTheNextStartSeals) {
    // One complete start and stop creates the keys, so that Verify has a public key to read even
    // if the first child is killed early. It also leaves the parent without a running station when
    // it forks.
    StartStation();
    StopStation();
    // The fixed seed repeats the same pauses in each run, although the exact point at which a kill
    // lands still varies.
    std::mt19937 random(20261218);
    std::uniform_int_distribution<int> pause(0, 20'000);
    for (int kill = 0; kill < 30; ++kill) {
        // Empties the output buffers before the fork, or the child would hold a copy of any
        // unwritten output.
        std::fflush(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            StartStation();
            // The child stores without end and leaves this loop only by being killed. Starting at
            // 100 * kill sets the rounds apart: round 2 begins with serial 200.
            for (int serial = 100 * kill;; ++serial) {
                TestRecord record = MakeRecord(serial);
                // No photo is written here, so the record mustn't claim one.
                record.photoFlag = 0;
                station_->records().Append(record, false);
            }
        }
        // Killed while storing: once the child has stored a record more, at a random moment.
        const std::size_t before = FileBytes(DataPath()).size();
        // Waits until the file has grown, looking about once a millisecond and giving up after
        // 2000 looks, so that a child that can't store doesn't hang the test.
        for (int wait = 0; wait < 2000 && FileBytes(DataPath()).size() <= before; ++wait) {
            usleep(1000);
        }
        // Adds up to 20 ms, so that the kills fall at different points of storing, chaining and
        // sealing.
        usleep(static_cast<useconds_t>(pause(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        // Makes sure that the child died by the signal and didn't end by itself, which would leave
        // nothing of a kill to judge.
        ASSERT_TRUE(WIFSIGNALED(status));
        // Cut off anywhere: at most an unsealed end, never tampering.
        const FileVerdict verdict = Verify();
        for (const EvidenceFinding& finding : verdict.findings) {
            ASSERT_EQ(finding.kind, FindingKind::Unsealed)
                << "after kill " << kill << ": " << Describe(verdict);
        }
    }
    // Starting on the files of the last kill chains and seals what was left open, so the verdict
    // must now be clean, without even the Unsealed finding allowed above.
    StartStation();
    Settle();
    StopStation();
    const FileVerdict verdict = Verify();
    EXPECT_TRUE(verdict.verified()) << Describe(verdict);
    // Each of the 30 rounds waits for at least one more record before its kill.
    EXPECT_GE(verdict.records, 30);
}

// ---- The audit trail ----

// A backup copies the Data folder while the station runs: events noted
// meanwhile wait in memory, so the copy never sees the log change under it,
// and reach the log, in order, once the backup lets go.
TEST_F(EvidenceTest, EventsNotedDuringABackupWaitAndAreWrittenAfterIt) {
    StartStation();
    // The start itself notes an event. It must be in the log before the size is taken, or it would
    // be counted with the two held ones.
    station_->events()->WaitIdle();
    const std::string log = program_.Under("Data/") + kEventLogName;
    const std::string before = FileBytes(log);
    station_->events()->Hold();
    station_->NoteEvent(EventKind::Disconnected, "first while held");
    station_->NoteEvent(EventKind::Disconnected, "second while held");
    EXPECT_EQ(FileBytes(log), before);
    station_->events()->Release();
    station_->events()->WaitIdle();
    const std::string after = FileBytes(log);
    // Exactly two records more: nothing was lost while held and nothing was written twice.
    ASSERT_EQ(after.size(), before.size() + 2 * sizeof(EventRecord));
    EventRecord first{};
    std::memcpy(&first, after.data() + before.size(), sizeof first);
    // The text is read by its stored length, not up to a closing zero.
    EXPECT_EQ(std::string(first.text, first.length), "first while held");
}

TEST_F(EvidenceTest, TheAuditTrailKeepsWhatHappenedChainedAndNamesAnEditedEvent) {
    StartStation();
    StationConfig before{};
    before.lowThreshold = 0.07f;
    StationConfig after = before;
    // Two settings differ, yet they make a single event that lists both, as the expected text
    // below shows.
    after.webCam = 1;
    after.lowThreshold = 0.05f;
    station_->NoteSettingsChanged(before, after);
    station_->NoteSettingsChanged(after, after);  // nothing changed: nothing noted
    station_->NoteEvent(EventKind::Disconnected, "disconnected by the operator");
    SubjectEntry subject{};
    std::snprintf(subject.id, sizeof subject.id, "A17");
    std::snprintf(subject.name, sizeof subject.name, "Someone");
    station_->subjects().Append(subject);
    // Removes the entry just appended, which is the last one. Both subject events are expected to
    // give the ID and not the name.
    station_->subjects().Remove(station_->subjects().count() - 1);
    StopStation();

    const std::string log = program_.Under("Data/") + kEventLogName;
    KeyOutcome read;
    const std::optional<PublicKey> key =
        PublicKey::Read(program_.Under("Data/") + kPublicKeyFileName, read);
    ASSERT_TRUE(key.has_value());
    const FileVerdict verdict = VerifyDataFile(log, EventRecordSource(), *key);
    EXPECT_TRUE(verdict.verified()) << Describe(verdict);
    EXPECT_EQ(verdict.records, 6);  // start, settings, disconnect, registered, deleted, exit

    const std::string bytes = FileBytes(log);
    std::vector<std::string> kinds;
    // The log's records follow a 16-byte header. The condition stops before an incomplete record
    // at the end, so memcpy doesn't read past the bytes.
    for (std::size_t at = 16; at + sizeof(EventRecord) <= bytes.size(); at += sizeof(EventRecord)) {
        EventRecord event{};
        std::memcpy(&event, bytes.data() + at, sizeof event);
        kinds.push_back(std::string(EventKindName(static_cast<EventKind>(event.kind))) + ": " +
                        std::string(event.text, event.length));
    }
    ASSERT_EQ(kinds.size(), 6u);
    EXPECT_EQ(kinds[0], "start: the station starts");
    EXPECT_EQ(kinds[3], "subject-registered: ID A17");
    EXPECT_EQ(kinds[4], "subject-deleted: ID A17");
    EXPECT_EQ(kinds[1], std::string("settings-changed: webCam ") +
                            (after.webCam == 1 ? "0 -> 1" : "1 -> 0") +
                            "; lowThreshold 0.070 -> 0.050");
    EXPECT_EQ(kinds[5], "exit: the station ends");

    std::string edited = bytes;
    // Skips the header and one record to reach the first letter of the second event's text.
    // Flipping 0x20 changes its case, so w becomes W and the length stays the same; the finding
    // must name record 2.
    edited[16 + sizeof(EventRecord) + offsetof(EventRecord, text)] ^= 0x20;
    WriteBytes(log, edited);
    const FileVerdict tampered = VerifyDataFile(log, EventRecordSource(), *key);
    ASSERT_FALSE(tampered.findings.empty());
    EXPECT_EQ(tampered.findings.front().kind, FindingKind::RecordAltered);
    EXPECT_EQ(tampered.findings.front().record, 2);
}

// ---- The key ----

TEST_F(EvidenceTest, TheKeyIsMadeOnceKeptPrivateAndPublishedForTheBackup) {
    StartStation();
    const std::string fingerprint = station_->evidenceKey()->Fingerprint();
    StopStation();
    struct stat info {};
    ASSERT_EQ(stat(program_.Under(kStationKeyFileName).c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also holds. What remains must be read and
    // write for the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    StartStation();
    // The same fingerprint after a restart shows that the key was loaded again. A newly made key
    // would leave the heads signed earlier without a matching public key.
    EXPECT_EQ(station_->evidenceKey()->Fingerprint(), fingerprint);
    KeyOutcome read;
    const std::optional<PublicKey> published =
        PublicKey::Read(program_.Under("Data/") + kPublicKeyFileName, read);
    ASSERT_TRUE(published.has_value()) << read.cause;
    EXPECT_EQ(published->Fingerprint(), fingerprint);
}

TEST_F(EvidenceTest, TheCommandRefusesWhatItCannotCheck) {
    // The last path has no slash before the added name, so it names a missing folder beside the
    // scratch folder, not one inside it.
    const struct {
        std::vector<std::string> args;
        int exitCode;
    } cases[] = {
        {{}, kVerifyUsageError},
        {{"--frobnicate", scratch_.path()}, kVerifyUsageError},
        {{scratch_.path()}, kVerifyUnreadable},  // no data file yet
        {{scratch_.path() + "nothing-here"}, kVerifyUnreadable},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RunVerifyCommand(c.args, {QervoRecordSource()}).exitCode, c.exitCode);
    }
    StartStation();
    StoreTest(1);
    StopStation();
    // The data file, chain and head are intact, but without the public key there is nothing to
    // check the signature against. The command must then report that it can't check, neither
    // passing the file nor calling it tampered.
    unlink((program_.Under("Data/") + kPublicKeyFileName).c_str());
    EXPECT_EQ(RunVerifyCommand({scratch_.path()}, {QervoRecordSource()}).exitCode,
              kVerifyUnreadable);
}

}  // namespace
