// Faults during a backup, each in a child process with its own limits, mounts
// or user: a target that fills up, a working file that cannot be read, a
// process killed at any moment. The working folders must never lose a file
// whose checked copy is not complete in the target.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <random>

#include "common/backup/backup_copy.h"
#include "common/backup/backup_leftovers.h"
#include "common/backup/backup_target.h"
#include "qervo/backup/backup_messages.h"
#include "tests/qervo/backup/backup_fixture.h"
#include "tests/support/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;

// The result of a backup run in a child; `prepare` runs in the child first and
// returns false (with a reason on stderr) when the child cannot set itself up.
struct ChildBackup {
    bool ran = false;
    int error = -1;
    bool deletionStarted = false;
    std::string file;
    std::string cause;
};

void WriteText(int fd, const std::string& text) {
    const std::uint32_t size = static_cast<std::uint32_t>(text.size());
    (void)!write(fd, &size, sizeof size);
    (void)!write(fd, text.data(), text.size());
}

std::string ReadText(int fd) {
    std::uint32_t size = 0;
    if (read(fd, &size, sizeof size) != sizeof size) {
        return {};
    }
    std::string text(size, '\0');
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = read(fd, text.data() + got, size - got);
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    return text;
}

ChildBackup BackupInChild(const BackupRequest& request, const std::function<bool()>& prepare) {
    int channel[2];
    if (pipe(channel) != 0) {
        return {};
    }
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        if (!prepare()) {
            _exit(3);
        }
        ScriptedObserver observer;
        const BackupResult result = RunBackup(request, observer);
        const int error = static_cast<int>(result.error);
        (void)!write(channel[1], &error, sizeof error);
        const char started = result.deletionStarted ? 1 : 0;
        (void)!write(channel[1], &started, 1);
        WriteText(channel[1], result.file);
        WriteText(channel[1], result.cause);
        _exit(0);
    }
    close(channel[1]);
    ChildBackup outcome;
    char started = 0;
    outcome.ran = read(channel[0], &outcome.error, sizeof outcome.error) == sizeof outcome.error &&
                  read(channel[0], &started, 1) == 1;
    outcome.deletionStarted = started != 0;
    outcome.file = ReadText(channel[0]);
    outcome.cause = ReadText(channel[0]);
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return outcome;
}

class BackupFaultTest : public ::testing::Test {
  protected:
    void SetUp() override {
        program_ = scratch_.path() + "station/";
        target_ = scratch_.path() + "usb";
        MakeFolder(program_);
        FillWorkingFolder(program_);
        AddPhotos(program_, 20, 50'000);
        ASSERT_TRUE(CreateTargetFolder(target_).ok);
        before_ = PictureOf(program_);
    }

    // The working folder is exactly as it was and the operator is told of `file`.
    void ExpectUntouched(const ChildBackup& outcome, BackupError error, const std::string& file) {
        ASSERT_TRUE(outcome.ran) << "the child could not run the backup";
        EXPECT_EQ(outcome.error, static_cast<int>(error)) << outcome.file << ": " << outcome.cause;
        EXPECT_FALSE(outcome.deletionStarted);
        EXPECT_NE(outcome.file.find(file), std::string::npos) << outcome.file;
        BackupResult result;
        result.error = error;
        result.file = outcome.file;
        result.cause = outcome.cause;
        const std::string message = BackupFailedMessage(result);
        EXPECT_NE(message.find(outcome.file), std::string::npos) << message;
        EXPECT_NE(message.find("Nothing was deleted"), std::string::npos) << message;
        EXPECT_EQ(PictureOf(program_), before_);
    }

    ScratchFolder scratch_;
    std::string program_;
    std::string target_;
    TreePicture before_;
};

TEST_F(BackupFaultTest, TargetThatFillsUpPartWay) {
    // A 400 kB file system for about 1 MB of photos or, where mounting is not
    // allowed, a file size limit below the size of one photo.
    const std::string target = target_;
    const ChildBackup outcome = BackupInChild(BackupRequest{program_, target_}, [&] {
        if (unshare(CLONE_NEWNS) == 0 &&
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            mount("tmpfs", target.c_str(), "tmpfs", 0, "size=400k") == 0) {
            return true;
        }
        const rlimit limit{30'000, 30'000};
        signal(SIGXFSZ, SIG_IGN);
        return setrlimit(RLIMIT_FSIZE, &limit) == 0;
    });
    ExpectUntouched(outcome, BackupError::TargetFull, target_ + "/");
}

TEST_F(BackupFaultTest, TargetThatFillsUpWithinOneFile) {
    WriteFile(program_ + "Photo/A100/big.jpg", std::string(300'000, 'b'));
    before_ = PictureOf(program_);
    const ChildBackup outcome = BackupInChild(BackupRequest{program_, target_}, [] {
        const rlimit limit{100'000, 100'000};
        signal(SIGXFSZ, SIG_IGN);
        return setrlimit(RLIMIT_FSIZE, &limit) == 0;
    });
    ExpectUntouched(outcome, BackupError::TargetFull, "/Photo/A100/big.jpg");
    EXPECT_FALSE(fs::exists(target_ + "/Photo/A100/big.jpg")) << "no half copy under its own name";
}

TEST_F(BackupFaultTest, UnreadableWorkingFile) {
    const std::string unreadable = program_ + "Photo/B200/older/B200_20150101_080000.jpg";
    chmod(unreadable.c_str(), 0);
    before_ = PictureOf(program_);
    const bool root = geteuid() == 0;
    if (root) {
        // Root reads every file: the backup runs as an ordinary user instead.
        for (const auto& item : fs::recursive_directory_iterator(scratch_.path())) {
            lchown(item.path().c_str(), kNobody, kNobody);
        }
        lchown(scratch_.path().c_str(), kNobody, kNobody);
        before_ = PictureOf(program_);
    }
    const ChildBackup outcome = BackupInChild(BackupRequest{program_, target_}, [root] {
        return !root || (setgid(kNobody) == 0 && setuid(kNobody) == 0);
    });
    ExpectUntouched(outcome, BackupError::SourceUnreadable, unreadable);
}

TEST_F(BackupFaultTest, PipeInThePhotoFolder) {
    const std::string pipePath = program_ + "Photo/A100/pipe";
    ASSERT_EQ(mkfifo(pipePath.c_str(), 0644), 0);
    before_ = PictureOf(program_);
    const ChildBackup outcome =
        BackupInChild(BackupRequest{program_, target_}, [] { return true; });
    ExpectUntouched(outcome, BackupError::NotCopyable, pipePath);
}

// A pid that no process has now: a child that has ended.
pid_t EndedPid() {
    const pid_t child = fork();
    if (child == 0) {
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}

// A target with room for one copy, nearly filled by the temporaries of a
// killed backup, still takes the backup: they are removed first. Temporaries
// of a backup still running and files of other names stay. In a child with a
// 1 MB file system of its own.
TEST(BackupLeftoverTest, ATargetFullOfAKilledRunsTemporariesStillTakesTheBackup) {
    ScratchFolder scratch;
    const std::string program = scratch.path() + "station/";
    const std::string target = scratch.path() + "usb";
    MakeFolder(program + "Data");
    WriteDataFile(program + "Data/QERVO_2016.DAT", 50, 1456833600);
    AddPhotos(program, 100, 4096);  // 400 KB
    MakeFolder(target);
    const TreePicture photo = PictureOf(program + "Photo");
    const std::string dead = std::to_string(EndedPid());
    const std::string alive = std::to_string(getpid());

    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", target.c_str(), "tmpfs", 0, "size=1000k") != 0) {
            _exit(77);
        }
        MakeFolder(target + "/Photo/S0");
        MakeFolder(target + "/Data");
        // 700 KB of a killed run's temporaries, in both folders.
        for (int i = 0; i < 175; ++i) {
            const std::string folder = i % 5 == 0 ? "/Data/" : "/Photo/S0/";
            WriteFile(target + folder + ".qervo-backup-" + dead + "-" + std::to_string(i) + ".part",
                      std::string(4096, 'x'));
        }
        const std::string running = target + "/Photo/.qervo-backup-" + alive + "-1.part";
        const std::string other = target + "/Photo/S0/notes.part";
        WriteFile(running, "a backup under way");
        WriteFile(other, "not ours");
        ScriptedObserver observer;
        const BackupResult result = RunBackup(BackupRequest{program, target}, observer);
        std::string report = result.ok() ? "ok" : result.file + ": " + result.cause;
        report += "\ntemporaries " + std::to_string(CountTemporaries(target));
        report += fs::exists(running) && fs::exists(other) ? "\nothers kept" : "\nothers gone";
        report += PictureOf(target + "/Photo").size() >= photo.size() ? "\nphotos there" : "";
        WriteText(channel[1], report);
        _exit(0);
    }
    close(channel[1]);
    const std::string report = ReadText(channel[0]);
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
        GTEST_SKIP() << "no private mount namespace for a small file system here";
    }
    EXPECT_EQ(report, "ok\ntemporaries 1\nothers kept\nphotos there");
    EXPECT_TRUE(fs::is_empty(program + "Photo"));
}

TEST(BackupLeftoverTest, OnlyOurTemporaryNamesAreTakenForLeftovers) {
    const struct {
        const char* name;
        pid_t owner;
    } cases[] = {
        {".qervo-backup-4242-17.part", 4242},  {".qervo-backup-1-1.part", 1},
        {".qervo-backup-4242-17.part.jpg", 0}, {"qervo-backup-4242-17.part", 0},
        {".qervo-backup--17.part", 0},         {".qervo-backup-42x-17.part", 0},
        {".qervo-backup-4242.part", 0},        {".qervo-backup-99999999999-1.part", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BackupTemporaryOwner(c.name), c.owner) << c.name;
    }
    EXPECT_EQ(BackupTemporaryOwner(BackupTemporaryName(31337, 5)), 31337);
}

// Killed at any moment, a backup never leaves a working file deleted whose copy
// is not complete in the target. The child reports each step through a pipe and
// the parent kills it after a random number of steps.
TEST(BackupKillTest, KilledAtAnyMomentLosesNothing) {
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    constexpr int kPhotos = 300;
    constexpr int kRuns = 10;
    for (int run = 0; run < kRuns; ++run) {
        ScratchFolder scratch;
        const std::string program = scratch.path() + "station/";
        const std::string target = scratch.path() + "usb";
        MakeFolder(program + "Data");
        WriteDataFile(program + "Data/QERVO_2016.DAT", 50, 1456833600);
        AddPhotos(program, kPhotos, 2000);
        ASSERT_TRUE(CreateTargetFolder(target).ok);
        const TreePicture before = PictureOf(program);
        // A step as each file is copied, as each is checked and named, and as
        // each is deleted: kill somewhere among them all.
        const int killAfter = std::uniform_int_distribution<int>(0, 3 * (kPhotos + 1))(random);

        KillBackupAfter(BackupRequest{program, target}, killAfter);

        const TreePicture working = PictureOf(program);
        const TreePicture copied = PictureOf(target);
        int gone = 0;
        for (const auto& [path, entry] : before) {
            const auto left = working.find(path);
            if (left != working.end()) {
                // Folders' times change as entries go; files stay as they were.
                if (entry.kind != 'd') {
                    EXPECT_EQ(left->second, entry) << path << " changed in the working folder";
                }
                continue;
            }
            ++gone;
            const auto copy = copied.find(path);
            ASSERT_NE(copy, copied.end()) << path << " deleted without a copy (run " << run << ")";
            EXPECT_EQ(copy->second.bytes, entry.bytes) << path;
            EXPECT_EQ(copy->second.mode, entry.mode) << path;
        }
        // A file under its own name in the target is always whole.
        for (const auto& [path, entry] : copied) {
            if (entry.kind == 'f' && path.find(".qervo-backup-") == std::string::npos) {
                EXPECT_EQ(entry.bytes, before.at(path).bytes) << path;
            }
        }
        RecordProperty("run" + std::to_string(run), "killed after " + std::to_string(killAfter) +
                                                        " steps, " + std::to_string(gone) +
                                                        " entries moved");
    }
}

}  // namespace
