// What a kill, a full volume or a hostile file does to a data file, for each
// station's record: one table of cases, run for both.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>

#include "breath/store/breath_test_file.h"
#include "qervo/store/data_folder.h"
#include "qervo/store/record_file.h"
#include "tests/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

// One station's store as the cases drive it: records told apart by a serial number.
class StoreUnderTest {
  public:
    // The cases own their store through a unique_ptr to this base, so deleting it has to reach the
    // derived destructor.
    virtual ~StoreUnderTest() = default;
    virtual StoreResult Load(const std::string& path) = 0;
    virtual StoreResult Append(int serial) = 0;
    // Counts records still held in memory as well as those in the file: after a refused fourth
    // append it is 4 while the file holds 3.
    virtual int count() const = 0;
    // Records accepted by Append but not yet written; a later successful append brings it back to
    // 0.
    virtual int pending() const = 0;
    // The bytes record `serial` is stored as.
    virtual std::string RecordBytes(int serial) const = 0;
};

// Copies the object as it lies in memory, padding included, so it suits just plain records that
// are stored byte for byte.
template <class Record>
std::string BytesOf(const Record& record) {
    return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

class QervoStore : public StoreUnderTest {
  public:
    explicit QervoStore(const std::string& folder) : file_(ProgramFolder(folder)) {}
    // Depends on nothing but the serial, so the expected bytes of a stored record can be rebuilt
    // at any time. Serial 3 gives id "Q3", time 1700000003 and value 0.003.
    static TestRecord Make(int serial) {
        TestRecord record{};
        std::snprintf(record.id, sizeof record.id, "Q%d", serial);
        record.testTime = 1'700'000'000 + serial;
        record.mode = 1;
        record.value = static_cast<float>(serial) / 1000.0f;
        return record;
    }
    StoreResult Load(const std::string& path) override { return file_.Load(path); }
    StoreResult Append(int serial) override { return file_.Append(Make(serial), false).stored; }
    int count() const override { return file_.count(); }
    int pending() const override { return file_.pendingCount(); }
    std::string RecordBytes(int serial) const override { return BytesOf(Make(serial)); }

  private:
    RecordFile file_;
};

class BreathStore : public StoreUnderTest {
  public:
    static BreathTestRecord Make(int serial) {
        BreathTestRecord record{};
        std::snprintf(record.id, sizeof record.id, "B%d", serial);
        // Takes the first bytes of the int as they lie in memory, so cardSerial must not be wider
        // than an int.
        std::memcpy(record.cardSerial, &serial, sizeof record.cardSerial);
        record.testTime = 1'700'000'000 + serial;
        record.mode = kBreathFastMode;
        // Cycles through 0, 1 and 2, so neighbouring records differ in level too; serial 4 gives
        // 1.
        record.level = static_cast<std::uint8_t>(serial % 3);
        record.value = static_cast<float>(serial) / 1000.0f;
        return record;
    }
    StoreResult Load(const std::string& path) override { return file_.Load(path); }
    StoreResult Append(int serial) override { return file_.Append(Make(serial)).stored; }
    int count() const override { return file_.count(); }
    int pending() const override { return file_.pendingCount(); }
    std::string RecordBytes(int serial) const override { return BytesOf(Make(serial)); }

  private:
    BreathTestFile file_;
};

// What a case needs to know of one station: its name in the test names, the layout of its file,
// and how to make a store and its path inside a given folder.
struct StoreKind {
    const char* name;
    StoreLayout layout;
    std::function<std::unique_ptr<StoreUnderTest>(const std::string& folder)> make;
    std::function<std::string(const std::string& folder)> yearlyPath;
};

// The year is fixed in both paths, so the file name does not depend on the day the tests run. The
// Breath store takes no folder; it learns its place from the path given to Load.
const StoreKind kKinds[] = {
    {"Qervo", kQervoStoreLayout,
     [](const std::string& folder) { return std::make_unique<QervoStore>(folder); },
     [](const std::string& folder) { return YearlyDataPath(ProgramFolder(folder), 2026); }},
    {"Breath", kBreathStoreLayout,
     [](const std::string&) { return std::make_unique<BreathStore>(); },
     [](const std::string& folder) { return BreathYearlyPath(folder, 2026); }},
};

// A file that cannot be opened gives an empty string, not an error, so callers that need a file
// must check the size, as HoldsPrefix does.
std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Replaces the whole file. The temporary stream is closed at the end of the statement, so the
// bytes can be read back at once.
void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Reads four bytes in the machine's own byte order; memcpy allows any offset, aligned or not. The
// caller makes sure that offset + 4 lies within the bytes.
std::uint32_t WordAt(const std::string& bytes, std::size_t offset) {
    std::uint32_t word = 0;
    std::memcpy(&word, bytes.data() + offset, sizeof word);
    return word;
}

// Overwrites in place and never lengthens the string, so the four bytes must already be there.
void PutWord(std::string& bytes, std::size_t offset, std::uint32_t word) {
    std::memcpy(bytes.data() + offset, &word, sizeof word);
}

// Declared ahead because the two types need each other: a case takes the fixture, and the
// fixture's parameter contains a case.
class StoreFaultTest;

struct FaultCase {
    const char* name;
    void (*run)(StoreFaultTest& test);
};

// The cases are free functions, not members, so everything they use is public here. The stores
// made by one test share nothing but the file on disk.
class StoreFaultTest : public testing::TestWithParam<std::tuple<StoreKind, FaultCase>> {
  public:
    const StoreKind& kind() const { return std::get<0>(GetParam()); }
    const StoreLayout& layout() const { return kind().layout; }
    std::string folder() const { return scratch_.path(); }
    std::string path() const { return kind().yearlyPath(folder()); }
    std::unique_ptr<StoreUnderTest> NewStore() const { return kind().make(folder()); }

    // A whole data file of records 0..count-1 in this kind's layout.
    std::string Image(int count, int counted) const {
        std::string bytes(layout().headerSize, '\0');
        PutWord(bytes, layout().markOffset, layout().mark);
        // A version of 0 marks a layout without a version word, so nothing is written for it.
        if (layout().version != 0) {
            PutWord(bytes, layout().versionOffset, layout().version);
        }
        // The count written is the caller's claim and is not checked against the records that
        // follow.
        PutWord(bytes, layout().countOffset, static_cast<std::uint32_t>(counted));
        const auto store = NewStore();
        for (int i = 0; i < count; ++i) {
            bytes += store->RecordBytes(i);
        }
        return bytes;
    }

    // The file holds records 0..n-1 under its count n, and at most one more
    // (or part of one) from an append cut off before its count was written.
    testing::AssertionResult HoldsPrefix(const std::string& bytes, int& count) const {
        // Has to come first: the words read below would lie outside a shorter file.
        if (bytes.size() < layout().headerSize) {
            return testing::AssertionFailure() << "file of " << bytes.size() << " bytes";
        }
        // Set even when the check then fails, so callers must look at the result before using it.
        // A stored 0xFFFFFFFF turns into -1 and is refused below.
        count = static_cast<int>(WordAt(bytes, layout().countOffset));
        const std::size_t counted = static_cast<std::size_t>(layout().RecordOffset(count));
        if (WordAt(bytes, layout().markOffset) != layout().mark || count < 0 ||
            bytes.size() < counted || bytes.size() > counted + layout().recordSize) {
            return testing::AssertionFailure()
                   << "count " << count << ", " << bytes.size() << " bytes";
        }
        const auto store = NewStore();
        for (int i = 0; i < count; ++i) {
            // The lengths are compared too, so RecordBytes must give exactly recordSize bytes.
            // Whatever follows the last counted record is not looked at.
            if (bytes.compare(static_cast<std::size_t>(layout().RecordOffset(i)),
                              layout().recordSize, store->RecordBytes(i)) != 0) {
                return testing::AssertionFailure() << "record " << i << " differs";
            }
        }
        return testing::AssertionSuccess();
    }
    // Gives -1 for a file that breaks the rule, which keeps it apart from 0, a sound file without
    // records.
    int PrefixCount() const {
        int count = -1;
        return HoldsPrefix(FileBytes(path()), count) ? count : -1;
    }

  protected:
    // WriteBytes and mkdir do not create parent folders, so this one must exist before a case
    // runs. The name is simply appended, so folder() has to end in a separator.
    void SetUp() override { fs::create_directories(folder() + "Data"); }

  private:
    ScratchFolder scratch_;
};

// Runs `body` in a child process; its exit status (-1 when a signal ended it).
int StatusOfChild(const std::function<int()>& body) {
    // Empties the stdio buffers first; otherwise the child would inherit waiting text and could
    // print it a second time.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        // Leaves without exit handlers or static destructors, and keeps the child from returning
        // into the test runner. Test failures noted in the child would be lost, so the body
        // reports through its status.
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void KilledAtRandomMoments(StoreFaultTest& test) {
    // This load has to leave a file with a header: the first child may be killed before it does
    // anything, and HoldsPrefix then still needs a header to read.
    ASSERT_TRUE(test.NewStore()->Load(test.path()).ok());
    // A fixed seed repeats the same pauses in each run, though where a kill lands still depends on
    // the machine.
    std::mt19937 random(20261218);
    // An append flushes the disk twice: pauses up to a few appends long.
    std::uniform_int_distribution<int> pause(0, 30'000);
    int stored = 0;
    for (int kill = 0; kill < 60; ++kill) {
        std::fflush(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            const auto store = test.NewStore();
            // Each child starts from what the last kill left, so loading a file with a cut-off
            // tail is tested as well.
            store->Load(test.path());
            for (;;) {
                // Using the count as the serial puts record i at place i, the order HoldsPrefix
                // expects.
                store->Append(store->count());
            }
        }
        usleep(static_cast<useconds_t>(pause(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        // Waits until the child is gone, so no write is under way when the file is read.
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the appending child ended by itself";
        int count = 0;
        ASSERT_TRUE(test.HoldsPrefix(FileBytes(test.path()), count)) << "after kill " << kill;
        // An equal count is fine, since a kill may come before any append is finished. After a
        // count of 7, both 7 and 9 pass, but 6 means a counted record has vanished.
        ASSERT_GE(count, stored) << "a stored record was lost";
        stored = count;
    }
    // Without this the case would pass even if each kill came before the first append was stored.
    EXPECT_GT(stored, 0);
    const auto store = test.NewStore();
    ASSERT_TRUE(store->Load(test.path()).ok());
    EXPECT_EQ(store->count(), stored);
}

void FullVolumeKeepsTheRecordUntilItFits(StoreFaultTest& test) {
    // Runs in a child because the size limit and the ignored signal hold for the whole process and
    // would otherwise reach later tests.
    const int status = StatusOfChild([&test] {
        const auto store = test.NewStore();
        store->Load(test.path());
        for (int serial = 0; serial < 3; ++serial) {
            store->Append(serial);
        }
        // The file may not grow by the next record: as on a full volume.
        rlimit limit{FileBytes(test.path()).size() + 8, RLIM_INFINITY};
        // Lowers the soft limit and leaves the hard one unlimited, so the limit can be raised
        // again below. The 8 bytes of room let a write start and stop part-way.
        setrlimit(RLIMIT_FSIZE, &limit);
        // By default this signal ends the process. Once it is ignored, the write fails with EFBIG,
        // the error expected below.
        signal(SIGXFSZ, SIG_IGN);
        const StoreResult refused = store->Append(3);
        // The refused record stays in memory, making 4 counted and 1 pending, while the file still
        // reads as 3 whole records. Status 10 points to this half, 11 to the writing after the
        // limit is lifted.
        if (refused.ok() || refused.errorNumber != EFBIG || store->count() != 4 ||
            store->pending() != 1 || test.PrefixCount() != 3) {
            return 10;
        }
        limit.rlim_cur = RLIM_INFINITY;
        setrlimit(RLIMIT_FSIZE, &limit);
        // The next stored test writes both.
        return store->Append(4).ok() && store->pending() == 0 && test.PrefixCount() == 5 ? 0 : 11;
    });
    EXPECT_EQ(status, 0);
    // Read again by the parent after the child has ended, so the five records do not depend on
    // anything the child held in memory.
    EXPECT_EQ(test.PrefixCount(), 5);
}

// A file refused on load is never written over, and nothing is created beside it.
void ExpectRefused(StoreFaultTest& test, StoreError error) {
    const std::string before = FileBytes(test.path());
    const auto store = test.NewStore();
    const StoreResult loaded = store->Load(test.path());
    EXPECT_EQ(loaded.error, error) << loaded.cause;
    EXPECT_EQ(loaded.path, test.path());
    EXPECT_EQ(FileBytes(test.path()), before);
    // The one entry is the refused file itself, so a copy or temporary file left in the folder
    // would make the count 2.
    EXPECT_EQ(
        std::distance(fs::directory_iterator(test.folder() + "Data"), fs::directory_iterator()), 1);
}

void DamagedHeaderIsRefused(StoreFaultTest& test) {
    std::string bytes = test.Image(3, 3);
    // Flipping the lowest bit gives a wrong mark whatever the right one is.
    PutWord(bytes, test.layout().markOffset, test.layout().mark ^ 1u);
    WriteBytes(test.path(), bytes);
    ExpectRefused(test, StoreError::BrokenFile);
    if (test.layout().version != 0) {
        // Built afresh because the mark in the old bytes is damaged; now the version is the one
        // thing wrong.
        bytes = test.Image(3, 3);
        PutWord(bytes, test.layout().versionOffset, test.layout().version + 1);
        WriteBytes(test.path(), bytes);
        ExpectRefused(test, StoreError::BrokenFile);
    }
}

void ShortFiles(StoreFaultTest& test) {
    // Shorter than its header: nothing to trust.
    WriteBytes(test.path(), test.Image(0, 0).substr(0, test.layout().headerSize - 1));
    ExpectRefused(test, StoreError::BrokenFile);

    // Shorter than its count: the whole records are loaded, a copy is kept,
    // and the next append writes them back under a true count.
    const std::string full = test.Image(4, 4);
    // Cuts off half a record, leaving three whole records and half of the fourth under a count of
    // 4.
    WriteBytes(test.path(), full.substr(0, full.size() - test.layout().recordSize / 2));
    const auto store = test.NewStore();
    const StoreResult loaded = store->Load(test.path());
    ASSERT_TRUE(loaded.ok());
    ASSERT_TRUE(loaded.damaged.has_value());
    EXPECT_EQ(loaded.damaged->countedRecords, 4);
    EXPECT_EQ(loaded.damaged->loadedRecords, 3u);
    EXPECT_TRUE(fs::exists(loaded.damaged->copyPath));
    EXPECT_EQ(store->count(), 3);
    ASSERT_TRUE(store->Append(3).ok());
    // Serial 3 is the record that was cut, so storing it again must rebuild the original file byte
    // for byte, with no trace of the torn half.
    EXPECT_EQ(FileBytes(test.path()), full);
}

void NotAPlainFileIsRefusedWithoutWaiting(StoreFaultTest& test) {
    ASSERT_EQ(mkdir(test.path().c_str(), 0700), 0);
    ExpectRefused(test, StoreError::OpenFailed);
    // The name must be free before mkfifo can use it; remove works here because the folder is
    // empty.
    fs::remove(test.path());
    // A pipe is never opened for a read that would wait for a writer.
    ASSERT_EQ(mkfifo(test.path().c_str(), 0600), 0);
    // ExpectRefused is not used for the pipe: its FileBytes would open it for reading and wait for
    // a writer.
    const auto store = test.NewStore();
    const StoreResult loaded = store->Load(test.path());
    EXPECT_EQ(loaded.error, StoreError::OpenFailed);
    EXPECT_NE(loaded.cause.find("not a plain file"), std::string::npos) << loaded.cause;
    EXPECT_TRUE(fs::is_fifo(test.path()));
}

const FaultCase kCases[] = {
    {"KilledAtRandomMoments", &KilledAtRandomMoments},
    {"FullVolume", &FullVolumeKeepsTheRecordUntilItFits},
    {"DamagedHeader", &DamagedHeaderIsRefused},
    {"ShortFile", &ShortFiles},
    {"NotAPlainFile", &NotAPlainFileIsRefusedWithoutWaiting},
};

TEST_P(StoreFaultTest, LeavesTheFileWholeAndTellsWhy) {
    std::get<1>(GetParam()).run(*this);
}

// The test names tell the kind and the case; so do failure reports.
void PrintTo(const StoreKind& kind, std::ostream* out) {
    *out << kind.name;
}
void PrintTo(const FaultCase& fault, std::ostream* out) {
    *out << fault.name;
}

// Builds names such as "Qervo_FullVolume". GoogleTest needs them unique and made of letters,
// digits and underscores, so the names in both tables must keep to that.
std::string CaseName(const testing::TestParamInfo<StoreFaultTest::ParamType>& param) {
    return std::string(std::get<0>(param.param).name) + "_" + std::get<1>(param.param).name;
}

// Pairs each kind with each case, 2 x 5 = 10 tests; a new row in either table is picked up without
// further changes.
INSTANTIATE_TEST_SUITE_P(BothStations, StoreFaultTest,
                         testing::Combine(testing::ValuesIn(kKinds), testing::ValuesIn(kCases)),
                         CaseName);

}  // namespace
