// The case log on disk: entries kept across reopening, a kill in the middle
// of the work, the remains of a cut-off append, and files that are not a case
// log left untouched.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/programme/case_log.h"
#include "common/programme/programme.h"
#include "tests/support/scratch_folder.h"

namespace {

// Reads in binary so that zero bytes and line ends come back exactly as they lie on disk, which
// the comparison with the refused files depends on.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

CaseLogEntry RemarkEntry(std::uint32_t caseNumber, const std::string& text) {
    // The braces zero the fields that are not set here, so no leftover memory ends up in the entry
    // written to disk.
    CaseLogEntry entry{};
    entry.kind = static_cast<std::uint32_t>(CaseEntryKind::Remark);
    entry.caseNumber = caseNumber;
    SetField(entry.text, text);
    return entry;
}

TEST(CaseLog, EntriesSurviveReopeningAndACutOffAppendIsWrittenOver) {
    ScratchFolder folder;
    const std::string path = folder.path() + kCaseLogName;
    {
        // The block ends this log's life before the file is measured and damaged, so what follows
        // sees only what reached the disk.
        CaseLog log;
        ASSERT_TRUE(log.Open(path).ok());
        ASSERT_TRUE(log.Append(RemarkEntry(1, "first")).ok());
    }
    EXPECT_EQ(std::filesystem::file_size(path), kCaseLogHeaderSize + 256);
    // A kill between an entry and its count leaves bytes past the count.
    { std::ofstream(path, std::ios::binary | std::ios::app) << std::string(100, 'x'); }
    CaseLog log;
    ASSERT_TRUE(log.Open(path).ok());
    // The count in the header decides what is read: the 100 stray bytes behind the first entry are
    // not taken for a second one.
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(FieldText(log.entries()[0].text), "first");
    ASSERT_TRUE(log.Append(RemarkEntry(1, "second")).ok());

    // Opened while the earlier log object still exists, so the second entry has to be in the file
    // as soon as Append returns, not only once the log is closed.
    CaseLog again;
    ASSERT_TRUE(again.Open(path).ok());
    ASSERT_EQ(again.entries().size(), 2u);
    EXPECT_EQ(FieldText(again.entries()[1].text), "second");
    // The second entry starts right behind the first and its 256 bytes cover the 100 stray ones.
    // Had it been added at the end of the file, the size would be 100 bytes larger.
    EXPECT_EQ(std::filesystem::file_size(path), kCaseLogHeaderSize + 2 * 256);
}

TEST(CaseLog, AFieldIsCutToFitBetweenCharacters) {
    CaseLogEntry entry{};
    SetField(entry.subjectId, "ABCDEFGHIJKLMN\xC3\x84X");  // Ä would straddle the 15th byte
    EXPECT_EQ(FieldText(entry.subjectId), "ABCDEFGHIJKLMN");
    // Seven two-byte letters and the Z make 14 + 1 = 15 bytes, exactly what the field holds, so
    // nothing is cut here.
    SetField(entry.subjectId, "\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84Z");
    EXPECT_EQ(FieldText(entry.subjectId),
              "\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84Z");
    SetField(entry.subjectId, std::string(40, 'x'));
    EXPECT_EQ(FieldText(entry.subjectId), std::string(15, 'x'));
}

TEST(CaseLog, AFileThatIsNotACaseLogIsRefusedAndLeftAsItIs) {
    ScratchFolder folder;
    const std::string path = folder.path() + kCaseLogName;
    // The last case is built with an explicit length of 16 because its header contains zero bytes,
    // at which a plain C string would end. It claims three entries but only one block of 256 bytes
    // follows.
    const struct {
        const char* name;
        std::string bytes;
        const char* damage;
    } cases[] = {
        {"other file", "QERVO data, not a case log at all", "not a case log"},
        {"short header", "CASELOG1", "not a case log"},
        {"count past the end",
         std::string("CASELOG1\x03\0\0\0\0\1\0\0", 16) + std::string(256, '\0'),
         "shorter than its count of 3"},
    };
    for (const auto& c : cases) {
        // The temporary stream is destroyed at the end of the statement, so the bytes are flushed
        // and the file closed before Open looks at it.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
        CaseLog log;
        const CaseLogOpen opened = log.Open(path);
        EXPECT_FALSE(opened.ok()) << c.name;
        EXPECT_NE(opened.damage.find(c.damage), std::string::npos)
            << c.name << ": " << opened.damage;
        EXPECT_EQ(ReadAll(path), c.bytes) << c.name;
        // Append has to fail after a refused Open; otherwise the foreign file would be changed
        // after all.
        EXPECT_FALSE(log.Append(RemarkEntry(1, "x")).ok()) << c.name;
    }
    std::filesystem::remove(path);
    std::filesystem::create_symlink(folder.path() + "elsewhere", path);
    CaseLog log;
    EXPECT_FALSE(log.Open(path).ok()) << "opened through a link";
}

// A station killed with SIGKILL right after a positive: the case it opened
// is there after the restart, and counts down from the screening.
TEST(CaseLog, ACaseOpenedBeforeAKillCountsDownAfterIt) {
    ScratchFolder folder;
    const std::string path = folder.path() + kCaseLogName;
    // This moment is 08:00 UTC, which gives the 08:15 and 08:30 in the notices below: 15 and 30
    // minutes later.
    constexpr std::time_t kScreening = 1'800'000'000;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child sets no confirmation level, so the 0.02 passed as the low threshold applies
        // and the reading of 0.045 opens a case.
        Programme programme({}, 0.02, [] { return kScreening; });
        if (!programme.Open(path).ok()) {
            // _exit skips the exit handlers and stream buffers inherited from the test process.
            // The codes 3, 4 and 5 tell which step the child got to if the kill did not end it.
            _exit(3);
        }
        ProgrammeReading reading;
        reading.subjectId = "H-7";
        reading.time = kScreening;
        reading.value = 0.045;
        reading.shown = "0.045 %BAC";
        reading.device = "USB 0001 (i7)";
        if (programme.RecordTest(reading).effect != ReadingOutcome::Effect::CaseOpened) {
            _exit(4);
        }
        // SIGKILL cannot be caught, so no destructor or flush runs: whatever the parent finds was
        // already handed to the system by RecordTest.
        raise(SIGKILL);
        _exit(5);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "child ended with " << WEXITSTATUS(status);

    std::time_t now = kScreening + 10 * 60;
    // The clock reads `now` by reference, so the later assignment moves this programme's time
    // without opening it again.
    Programme restarted({}, 0.02, [&now] { return now; });
    ASSERT_TRUE(restarted.Open(path).ok());
    ASSERT_EQ(restarted.OpenCases().size(), 1u);
    SubjectCase state = restarted.CaseOf("H-7");
    EXPECT_EQ(state.phase, CasePhase::Waiting);
    // Ten of the fifteen minutes of waiting are over, measured from the logged screening time and
    // not from the restart.
    EXPECT_EQ(state.secondsLeft, 5 * 60);
    EXPECT_EQ(restarted.CaseNoticeWithCountdown("H-7"),
              "Confirmation test for H-7 from 08:15 until 08:30 (starts in 5:00)");
    // Sixteen minutes after the screening the wait is over and 30 - 16 = 14 minutes of the window
    // remain.
    now = kScreening + 16 * 60;
    EXPECT_EQ(restarted.CaseOf("H-7").phase, CasePhase::Window);
    EXPECT_EQ(restarted.CaseNoticeWithCountdown("H-7"),
              "Confirmation test for H-7 from 08:15 until 08:30 (14:00 left)");
}

}  // namespace
