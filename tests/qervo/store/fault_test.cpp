// Failures that end the station or that a crash could cause, each in a child
// process of its own.
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "qervo/record_messages/record_file_messages.h"
#include "qervo/store/data_folder.h"
#include "tests/qervo/store/child_process.h"
#include "tests/qervo/store/store_fixture.h"

namespace {

namespace fs = std::filesystem;

std::size_t FolderEntries(const std::string& folder) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Address space in use now, so that a limit can leave only a little more.
rlim_t AddressSpaceInUse() {
    std::ifstream statm("/proc/self/statm");
    unsigned long pages = 0;
    statm >> pages;
    return static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

void LimitAddressSpace(rlim_t extra) {
    const rlimit limit{AddressSpaceInUse() + extra, RLIM_INFINITY};
    setrlimit(RLIMIT_AS, &limit);
}

// True when `bytes` is a whole data file whose records are MakeRecord(0..n-1);
// an append cut off before its count was written may leave one more record
// (or part of one) behind them.
::testing::AssertionResult HoldsPrefix(const std::string& bytes, std::int32_t& count) {
    if (bytes.size() < 8) {
        return ::testing::AssertionFailure() << "file of " << bytes.size() << " bytes";
    }
    std::uint32_t mark = 0;
    std::memcpy(&count, bytes.data(), 4);
    std::memcpy(&mark, bytes.data() + 4, 4);
    const std::size_t counted = 8 + static_cast<std::size_t>(count) * sizeof(TestRecord);
    if (mark != kDataFileMark || count < 0 || bytes.size() < counted ||
        bytes.size() > counted + sizeof(TestRecord)) {
        return ::testing::AssertionFailure()
               << "count " << count << ", " << bytes.size() << " bytes";
    }
    for (int i = 0; i < count; ++i) {
        const TestRecord expected = MakeRecord(i);
        if (std::memcmp(bytes.data() + 8 + i * sizeof(TestRecord), &expected, sizeof expected)) {
            return ::testing::AssertionFailure() << "record " << i << " differs";
        }
    }
    return ::testing::AssertionSuccess();
}

// Waits (at most 20 s, a hang guard) until the file holds more than `count` records.
void WaitForGrowth(const std::string& path, std::int32_t count) {
    const std::size_t size = 8 + static_cast<std::size_t>(count) * sizeof(TestRecord);
    for (int wait = 0; wait < 2000 && FileBytes(path).size() <= size; ++wait) {
        usleep(10'000);
    }
}

using StoreFaultTest = StoreTest;

// The file's bytes as a data file of MakeRecord(0..n-1), n from the header.
std::int32_t PrefixCount(const std::string& path) {
    std::int32_t count = -1;
    return HoldsPrefix(FileBytes(path), count) ? count : -1;
}

TEST_F(StoreFaultTest, ARecordThatCannotBeWrittenIsKeptAndWrittenLater) {
    const std::string path = YearlyDataPath(program_, 2026);
    ASSERT_TRUE(DataFileLoad(path));
    for (int serial = 0; serial < 3; ++serial) {
        RecordStoreAppend(MakeRecord(serial));
    }
    const std::string before = FileBytes(path);

    const ChildOutcome outcome = RunInChild(
        [&] {
            // The file may not grow by the new record: as on a full volume.
            rlimit limit{before.size() + 32, RLIM_INFINITY};
            setrlimit(RLIMIT_FSIZE, &limit);
            signal(SIGXFSZ, SIG_IGN);
            if (RecordStoreAppend(MakeRecord(3)) != 3 || store().count() != 4 ||
                store().pendingCount() != 1 || PrefixCount(path) != 3) {
                _exit(10);
            }
            if (SavedBeforeExit()) {
                _exit(11);  // the operator declined: the station must stay open
            }
            limit.rlim_cur = RLIM_INFINITY;
            setrlimit(RLIMIT_FSIZE, &limit);
            // The next stored test writes both.
            RecordStoreAppend(MakeRecord(4));
            _exit(store().pendingCount() == 0 && PrefixCount(path) == 5 ? 0 : 12);
        },
        MessageAnswer::No);
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.status, 0);
    ASSERT_EQ(outcome.messages.size(), 2u);
    for (const std::string& text : outcome.messages) {
        EXPECT_NE(text.find("not saved in " + path), std::string::npos) << text;
        EXPECT_NE(text.find("is full"), std::string::npos) << text;
    }
    EXPECT_EQ(PrefixCount(path), 5);
    EXPECT_EQ(FolderEntries(folder() + "Data"), 1u);  // no temporary file left
}

// A Data folder on a small volume of its own, in a mount namespace of the child.
TEST_F(StoreFaultTest, FullAndReadOnlyDataVolumesKeepTheResultUntilItCanBeWritten) {
    const std::string data = folder() + "Data";
    const std::string path = YearlyDataPath(program_, 2026);
    const ChildOutcome outcome = RunInChild(
        [&] {
            if (unshare(CLONE_NEWNS) != 0 ||
                mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount("tmpfs", data.c_str(), "tmpfs", 0, "size=64k") != 0) {
                _exit(77);
            }
            DataFileLoad(path);
            RecordStoreAppend(MakeRecord(0));
            // Fill the volume.
            const std::string filler = data + "/filler";
            {
                std::ofstream out(filler, std::ios::binary);
                const std::string block(4096, 'f');
                for (int i = 0; i < 64 && out; ++i) {
                    out << block << std::flush;
                }
            }
            // The data file's last page still has room: appends go on until it is full.
            int serial = 1;
            while (store().pendingCount() == 0 && serial < 200) {
                RecordStoreAppend(MakeRecord(serial++));
            }
            if (store().pendingCount() != 1 || PrefixCount(path) != serial - 1) {
                _exit(10);
            }
            unlink(filler.c_str());
            // A retry the message offers would write it; here the next test does.
            RecordStoreAppend(MakeRecord(serial++));
            if (store().pendingCount() != 0 || PrefixCount(path) != serial) {
                _exit(11);
            }
            mount(nullptr, data.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, "size=64k");
            RecordStoreAppend(MakeRecord(serial++));
            if (store().pendingCount() != 1 || SavedBeforeExit()) {
                _exit(12);
            }
            mount(nullptr, data.c_str(), nullptr, MS_REMOUNT, "size=64k");
            _exit(SavedBeforeExit() && PrefixCount(path) == serial ? 0 : 13);
        },
        MessageAnswer::No);
    if (outcome.status == 77) {
        GTEST_SKIP() << "a tmpfs cannot be mounted in a private mount namespace here";
    }
    EXPECT_EQ(outcome.status, 0);
    ASSERT_EQ(outcome.messages.size(), 3u);
    EXPECT_NE(outcome.messages[0].find("is full"), std::string::npos) << outcome.messages[0];
    EXPECT_NE(outcome.messages[1].find("read-only"), std::string::npos) << outcome.messages[1];
    EXPECT_NE(outcome.messages[2].find("stays open"), std::string::npos) << outcome.messages[2];
}

TEST_F(StoreFaultTest, KilledAtAnyMomentTheFileHoldsAPrefixOfTheAppends) {
    const std::string path = YearlyDataPath(program_, 2026);
    ASSERT_TRUE(DataFileLoad(path));
    std::mt19937 random(20260310);
    // An append flushes the disk twice: pauses up to a few appends long.
    std::uniform_int_distribution<int> pause(0, 30'000);
    std::int32_t stored = 0;
    for (int kill = 0; kill < 250; ++kill) {
        std::fflush(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            DataFileLoad(path);
            for (;;) {
                RecordStoreAppend(MakeRecord(store().count()));
            }
        }
        usleep(static_cast<useconds_t>(pause(random)));
        if (kill % 50 == 49) {
            // Now and then let the child store one more record, however slow the disk.
            WaitForGrowth(path, stored);
        }
        ::kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the appending child ended by itself";

        std::int32_t count = 0;
        ASSERT_TRUE(HoldsPrefix(FileBytes(path), count)) << "after kill " << kill;
        ASSERT_GE(count, stored) << "a stored record was lost";
        stored = count;
    }
    EXPECT_GT(stored, 0);
    // The store still loads what the appends left.
    ASSERT_TRUE(DataFileLoad(path));
    EXPECT_EQ(store().count(), stored);
}

TEST_F(StoreFaultTest, NoMemoryToGrowEndsTheStationAndKeepsTheFile) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's allocator cannot live in a capped address space";
#endif
    const std::string path = YearlyDataPath(program_, 2026);
    std::vector<TestRecord> records(100'000);
    for (std::size_t i = 0; i < records.size(); ++i) {
        records[i] = MakeRecord(static_cast<int>(i));
    }
    ASSERT_TRUE(DataFileWrite(path, records.data(), static_cast<int>(records.size())));
    records = {};
    const std::string before = FileBytes(path);

    const ChildOutcome outcome = RunInChild([&] {
        DataFileLoad(path);
        // A full store: the next append must grow it by 6.4 MB.
        store().recordsForTesting().shrink_to_fit();
        store().SetCapacityForTesting(store().count());
        LimitAddressSpace(1 << 20);
        RecordStoreAppend(MakeRecord(0));
    });
    EXPECT_EQ(outcome.status, 255);
    EXPECT_EQ(outcome.messages,
              std::vector<std::string>{"Memory allaocation fail. Back up data file"});
    EXPECT_EQ(FileBytes(path), before);
}

TEST_F(StoreFaultTest, NoMemoryToLoadFailsTheLoad) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's allocator cannot live in a capped address space";
#endif
    const std::string path = YearlyDataPath(program_, 2026);
    std::vector<TestRecord> records(200'000, MakeRecord(1));
    ASSERT_TRUE(DataFileWrite(path, records.data(), static_cast<int>(records.size())));
    records = {};

    const ChildOutcome outcome = RunInChild([&] {
        LimitAddressSpace(1 << 20);
        _exit(DataFileLoad(path) ? 1 : 2);
    });
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.messages, std::vector<std::string>{"Data buffer memory allocation fail"});
}

}  // namespace
