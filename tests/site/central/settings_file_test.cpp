// The site programs' settings-file reader: the lines it takes, and the files
// and lines it refuses with their line number and reason.
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "site/central/settings_file.h"
#include "tests/support/scratch_folder.h"

namespace {

using ::testing::HasSubstr;

TEST(SettingsFileTest, TakesKeyValueLinesAndRefusesWhatIsNoSettingsFile) {
    // The value alone has the longest permitted length, so with "key = " before it the line is 6
    // characters over.
    const std::string longLine = "key = " + std::string(kLongestSettingsLine, 'v') + "\n";
    std::string largest;  // comment lines of 64 bytes, exactly the largest file
    // At 64 bytes a step the loop lands exactly on 64 KiB after 1024 lines, so one more newline is
    // enough to be refused.
    while (largest.size() < kLargestSettingsFile) {
        largest += std::string(63, '#') + "\n";
    }
    const struct {
        std::string text;
        const char* error;  // empty: read
        std::size_t lines;
    } cases[] = {
        {"# a comment\n\n  a = 1 \nb=two words\r\nc =\n", "", 3},
        {"a = x = y", "", 1},
        {largest, "", 0},
        {largest + "\n", ": is larger than 64 KiB", 0},
        {"a = 1\n" + longLine, ":2: the line is longer than 4096 characters", 0},
        {std::string("a = 1\nb = x\0y\n", 14), ":2: the line holds a NUL byte", 0},
        {"a = 1\n\njust words\n", ":3: a line is key = value", 0},
        {" = value\n", ":1: a line is key = value", 0},
    };
    ScratchFolder scratch;
    const std::string path = scratch.path() + "site.conf";
    for (const auto& test : cases) {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the file is read.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << test.text;
        const SettingsFile file = ReadSettingsFile(path);
        // Cut to 40 characters, so a failure on the 64 KiB case doesn't print the whole file.
        const std::string shown = test.text.substr(0, 40);
        EXPECT_EQ(file.ok, std::string(test.error).empty()) << shown;
        EXPECT_THAT(file.error, HasSubstr(test.error)) << shown;
        // A refused file yields no lines, not even the good "a = 1" that comes before the bad
        // line.
        EXPECT_EQ(file.lines.size(), test.lines) << shown;
    }
    std::ofstream(path, std::ios::trunc) << "# a comment\n\n  a = 1 \nb=two words\r\nc =\n";
    const SettingsFile read = ReadSettingsFile(path);
    ASSERT_EQ(read.lines.size(), 3u);
    EXPECT_EQ(read.lines[0].number, 3);
    EXPECT_EQ(read.lines[0].key, "a");
    EXPECT_EQ(read.lines[0].value, "1");
    EXPECT_EQ(read.lines[1].value, "two words");
    EXPECT_EQ(read.lines[2].value, "");
    EXPECT_EQ(read.Where(read.lines[1]), path + ":4: ");

    // Not a regular file (a folder, a FIFO that would block a reader), or none.
    ASSERT_EQ(::mkfifo((scratch.path() + "fifo").c_str(), 0600), 0);
    EXPECT_THAT(ReadSettingsFile(scratch.path()).error, HasSubstr("is not a regular file"));
    EXPECT_THAT(ReadSettingsFile(scratch.path() + "fifo").error,
                HasSubstr("is not a regular file"));
    EXPECT_THAT(ReadSettingsFile(scratch.path() + "none").error, HasSubstr("cannot be read"));
}

TEST(SettingsFileTest, TellsWhetherOthersMayRead) {
    ScratchFolder scratch;
    const std::string path = scratch.path() + "site.conf";
    std::ofstream(path) << "a = 1\n";
    // Group read alone (0640) and other read alone (0604) must each be enough. The mode is set
    // with chmod because the umask doesn't alter it.
    for (const auto& [mode, others] : {std::pair{0600, false}, {0640, true}, {0604, true}}) {
        ::chmod(path.c_str(), static_cast<mode_t>(mode));
        EXPECT_EQ(ReadSettingsFile(path).othersMayRead, others) << std::oct << mode;
    }
    // Only the first string carries a password itself; "passfile" shares its first letters but
    // just names a file.
    EXPECT_TRUE(NamesPassword("host=db password=x"));
    EXPECT_FALSE(NamesPassword("host=db passfile=/etc/qervo/pgpass"));
}

}  // namespace
