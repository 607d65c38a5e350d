// PROGRAMME.CFG: the keys and their bounds, the refusals that leave the
// programme off, and the technician PIN kept as a salted hash.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "common/programme/pin_hash.h"
#include "common/programme/programme_settings.h"
#include "tests/support/scratch_folder.h"

namespace {

// A quick hash: the tests need its form, not its cost.
constexpr int kTestIterations = 1000;

// Sets the mode with chmod after writing because the umask may narrow the mode of a new file, and
// an existing file keeps its old one when it is written again. The stream is a temporary, so the
// file is already closed by then.
void WriteFile(const std::string& path, const std::string& text, mode_t mode) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

TEST(ProgrammeSettings, AFullFileIsReadAndDefaultsFillTheRest) {
    ProgrammeSettings settings;
    std::string error;
    // One text mixes the accepted forms: a comment, a blank line, a Windows line end, a key
    // without spaces around the sign and a line with spaces at both ends.
    ASSERT_TRUE(
        ParseProgrammeSettings("# site programme\n\nconfirmation_level = 0.02\r\n"
                               "wait_minutes=10\n  window_minutes = 20  \n"
                               "check_after_positive = no\ntolerance_percent = 2.5\n",
                               settings, error))
        << error;
    EXPECT_EQ(settings.confirmationLevel, 0.02);
    EXPECT_EQ(settings.waitMinutes, 10);
    EXPECT_EQ(settings.windowMinutes, 20);
    EXPECT_FALSE(settings.checkAfterPositive);
    EXPECT_EQ(settings.tolerancePercent, 2.5);
    // This key and the next two are absent from the text, so the values come from the defaults in
    // the struct.
    EXPECT_EQ(settings.toleranceAbsolute, 0.005);
    EXPECT_EQ(settings.checkIntervalDays, 30);
    EXPECT_EQ(settings.warningDays, 7);

    ProgrammeSettings empty;
    ASSERT_TRUE(ParseProgrammeSettings("", empty, error));
    EXPECT_FALSE(empty.confirmationLevel.has_value());  // the station's low threshold
    EXPECT_EQ(empty.waitMinutes, 15);
    EXPECT_EQ(empty.windowMinutes, 30);
}

TEST(ProgrammeSettings, BadLinesAreRefusedByLineAndReason) {
    // The expected texts are parts of the messages, found by search. The rows include a number
    // with trailing letters, "nan", which number parsers commonly accept, and a window as long as
    // the wait, which would leave no time for the test.
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"wait_minutes = 15\nwindow", "line 2: not of the form key = value"},
        {"colour = red", "line 1: unknown key \"colour\""},
        {"wait_minutes = -1", "wait_minutes must be whole minutes"},
        {"wait_minutes = 15min", "wait_minutes must be whole minutes"},
        {"confirmation_level = 0", "confirmation_level must be a number above 0"},
        {"confirmation_level = nan", "confirmation_level must be a number above 0"},
        {"check_after_positive = maybe", "check_after_positive must be yes or no"},
        {"wait_minutes = 30\nwindow_minutes = 30", "window_minutes must be longer"},
        {"technician_pin = 1234", "technician_pin must be a PIN hash"},
        {"technician_pin = pbkdf2-sha256$99999999$00$00", "technician_pin must be a PIN hash"},
    };
    for (const auto& c : cases) {
        ProgrammeSettings settings;
        // A marker that appears in none of the texts. The first row has a good wait_minutes line
        // before the bad one, so settings written line by line would show 15 here; they may change
        // only when the whole text is accepted.
        settings.waitMinutes = 99;
        std::string error;
        EXPECT_FALSE(ParseProgrammeSettings(c.text, settings, error)) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " -> " << error;
        EXPECT_EQ(settings.waitMinutes, 99) << "changed by a refused file: " << c.text;
    }
}

TEST(ProgrammeSettings, TheFileTurnsTheProgrammeOnOrIsRefused) {
    ScratchFolder folder;
    const std::string path = folder.path() + kProgrammeFileName;
    EXPECT_EQ(LoadProgrammeSettings(folder.path()).state, ProgrammeFileState::Off);

    WriteFile(path, "wait_minutes = 15\n", 0644);  // no PIN: others may read it
    EXPECT_EQ(LoadProgrammeSettings(folder.path()).state, ProgrammeFileState::On);

    const std::string pin = "technician_pin = " + HashPin("4711", kTestIterations) + "\n";
    // The same mode was accepted just before. The difference is the PIN hash, which others on the
    // machine must not be able to read.
    WriteFile(path, pin, 0644);
    ProgrammeLoad load = LoadProgrammeSettings(folder.path());
    EXPECT_EQ(load.state, ProgrammeFileState::Refused);
    EXPECT_NE(load.message.find("chmod 600"), std::string::npos) << load.message;
    EXPECT_NE(load.message.find("programme is off"), std::string::npos) << load.message;

    WriteFile(path, pin, 0600);
    load = LoadProgrammeSettings(folder.path());
    ASSERT_EQ(load.state, ProgrammeFileState::On) << load.message;
    EXPECT_TRUE(PinMatches("4711", load.settings.pinHash));

    // Apart from its size this file is acceptable: a good line and one long comment. It is 18
    // bytes over the limit, the length of that first line.
    WriteFile(path, "wait_minutes = 15\n" + std::string(kMaxProgrammeFileBytes, '#'), 0600);
    load = LoadProgrammeSettings(folder.path());
    EXPECT_EQ(load.state, ProgrammeFileState::Refused);
    EXPECT_NE(load.message.find("larger than"), std::string::npos) << load.message;

    std::filesystem::remove(path);
    // Something that exists under the name but cannot be read as a file is refused, not taken for
    // a missing file, which would turn the programme off without a word.
    std::filesystem::create_directory(path);
    EXPECT_EQ(LoadProgrammeSettings(folder.path()).state, ProgrammeFileState::Refused);
}

TEST(PinHash, ThePinIsKeptSaltedAndCheckedByItsHash) {
    const std::string first = HashPin("4711", kTestIterations);
    // The same PIN is hashed twice on purpose: a new salt per call makes the results differ, and
    // both must still accept the PIN, so the salt has to be part of the stored text.
    const std::string second = HashPin("4711", kTestIterations);
    ASSERT_TRUE(IsPinHash(first)) << first;
    EXPECT_NE(first, second) << "no salt";
    EXPECT_EQ(first.find("4711"), std::string::npos);
    EXPECT_TRUE(PinMatches("4711", first));
    EXPECT_TRUE(PinMatches("4711", second));
    EXPECT_FALSE(PinMatches("4712", first));
    EXPECT_FALSE(PinMatches("", first));
    // A PIN stored in clear is not a hash and matches nothing, not even itself. The next line does
    // the same for a hash that is two characters short.
    EXPECT_FALSE(PinMatches("4711", "4711"));
    EXPECT_FALSE(PinMatches("4711", first.substr(0, first.size() - 2)));
}

}  // namespace
