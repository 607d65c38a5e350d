// BREATH.CFG: the first start, saves that keep the file's length, damaged files.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "breath/station/breath_config.h"
#include "breath/station/breath_station.h"
#include "tests/support/scratch_folder.h"

namespace {

// Checks the configuration file at the level of its bytes as well as through the station's own
// loading and saving. The layout is 36 bytes of settings followed by entries of 40 bytes, so a
// full table of 300 takes 36 + 12000 = 12036 bytes. The helpers read and write whole files, pick
// numbers out at fixed offsets and build files whose count and contents disagree. Every test works
// in a scratch folder of its own, so none depends on a file another has left.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The offset need not be aligned, which is why the value is copied out. The caller makes sure that
// four bytes are there.
std::int32_t Int32At(const std::string& bytes, std::size_t offset) {
    std::int32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

// Floats are compared by their bit patterns, so a stored threshold has to match exactly and not
// just closely.
std::uint32_t BitsAt(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

// The file as the station writes it: settings with `count`, then `entries` placeholders.
std::string ConfigBytes(std::int32_t count, int entries) {
    // The count and the number of entries are separate arguments so that they can contradict each
    // other. The structures are copied as they lie in memory, since that is also their layout in
    // the file.
    BreathSettings settings = DefaultBreathSettings();
    settings.entryCount = count;
    std::string bytes(reinterpret_cast<const char*>(&settings), sizeof settings);
    for (int i = 0; i < entries; ++i) {
        const BreathSubjectEntry entry = PlaceholderEntry(i);
        bytes.append(reinterpret_cast<const char*>(&entry), sizeof entry);
    }
    return bytes;
}

TEST(BreathConfig, FirstStartInAnEmptyFolderWritesTheDefaultsAndThreeHundredPlaceholders) {
    ScratchFolder folder;
    BreathStation station(folder.path(), folder.path());
    const std::vector<std::string> told = LoadStationConfig(station);

    const std::string bytes = ReadFile(folder.path() + "BREATH.CFG");
    ASSERT_EQ(bytes.size(), 12036u);
    EXPECT_EQ(Int32At(bytes, 0), 1);   // sound
    EXPECT_EQ(Int32At(bytes, 4), 0);   // card system
    EXPECT_EQ(Int32At(bytes, 8), 0);   // web camera
    EXPECT_EQ(Int32At(bytes, 12), 0);  // Fast
    EXPECT_EQ(BitsAt(bytes, 16), std::bit_cast<std::uint32_t>(0.05f));
    EXPECT_EQ(BitsAt(bytes, 20), std::bit_cast<std::uint32_t>(0.2f));
    EXPECT_EQ(Int32At(bytes, 24), 4);
    EXPECT_EQ(Int32At(bytes, 28), 4);
    EXPECT_EQ(Int32At(bytes, 32), 300);
    for (int i : {0, 1, 150, 299}) {
        // Entry 150, for example, begins at 36 + 150 * 40 = 6036. Within an entry the ID is at 0,
        // the name at 10 and the number at 36.
        const std::size_t at = 36 + static_cast<std::size_t>(i) * 40;
        EXPECT_EQ(std::string(bytes.data() + at), "ID" + std::to_string(i));
        EXPECT_EQ(std::string(bytes.data() + at + 10), "NAME" + std::to_string(i));
        EXPECT_EQ(Int32At(bytes, at + 36), i);
    }
    // Zeros after each terminator and in the card fields.
    EXPECT_EQ(bytes.substr(36 + 3, 7), std::string(7, '\0'));
    EXPECT_EQ(bytes.substr(36 + 30, 6), std::string(6, '\0'));

    EXPECT_EQ(station.config().subjects.size(), 300u);
    EXPECT_EQ(station.config().settings.portIndex, 4);
    std::string base;
    ASSERT_TRUE(LocateBreathConfig(base, folder.path() + "BREATH.CFG"));
    EXPECT_EQ(base, folder.path());
    EXPECT_TRUE(told.empty());
}

TEST(BreathConfig, LocateRecordsTheCurrentFolderForTheBareName) {
    ScratchFolder folder;
    const auto former = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    BreathConfig config;
    std::string base;
    // Locating only looks and creates nothing: it fails in the empty folder and succeeds once the
    // file has been made.
    EXPECT_FALSE(LocateBreathConfig(base));
    ASSERT_TRUE(CreateBreathConfig(config));
    EXPECT_TRUE(LocateBreathConfig(base));
    // The former folder is restored before the comparison, so a relative path recorded in base
    // would now lead to the wrong place and fail the test.
    std::filesystem::current_path(former);
    EXPECT_EQ(std::filesystem::canonical(base), std::filesystem::canonical(folder.path()));
    EXPECT_EQ(base.back(), '/');
}

TEST(BreathConfig, AShorterTableKeepsTheFileLengthAndLoadsOnlyCountEntries) {
    ScratchFolder folder;
    const std::string path = folder.path() + "BREATH.CFG";
    BreathConfig config;
    ASSERT_TRUE(CreateBreathConfig(config, path));
    const std::string before = ReadFile(path);
    // Removes ID10 to ID19, so ID20 moves up to slot 10 and 290 entries remain. The count in the
    // settings is left alone on purpose; the 290 found in the file shows that saving takes it from
    // the list.
    config.subjects.erase(config.subjects.begin() + 10, config.subjects.begin() + 20);
    config.settings.mode = 1;
    ASSERT_TRUE(SaveBreathConfig(config, path));

    const std::string after = ReadFile(path);
    ASSERT_EQ(after.size(), 12036u);
    EXPECT_EQ(Int32At(after, 12), 1);
    EXPECT_EQ(Int32At(after, 32), 290);
    EXPECT_EQ(std::string(after.data() + 36 + 10 * 40), "ID20");
    // The last ten entries' old bytes stay where they were.
    EXPECT_EQ(after.substr(36 + 290 * 40), before.substr(36 + 290 * 40));

    BreathConfig loaded;
    const BreathConfigLoad load = LoadBreathConfig(loaded, path);
    EXPECT_TRUE(load.opened);
    EXPECT_FALSE(load.damaged);
    ASSERT_EQ(loaded.subjects.size(), 290u);
    EXPECT_EQ(EntryText(loaded.subjects.back().id, 10), "ID299");
    EXPECT_EQ(loaded.settings.mode, 1);
    // No temporary file is left behind.
    int files = 0;
    // Counts everything in the folder, so a leftover under any name would be found.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1);
}

TEST(BreathConfig, SaveNeverCreatesAMissingFile) {
    ScratchFolder folder;
    BreathConfig config;
    config.settings = DefaultBreathSettings();
    EXPECT_FALSE(SaveBreathConfig(config, folder.path() + "BREATH.CFG"));
    EXPECT_FALSE(std::filesystem::exists(folder.path() + "BREATH.CFG"));
}

// One damaged file, with the number of entries that should survive loading.
struct DamagedCase {
    const char* what;
    std::string bytes;
    std::size_t loaded;
};

TEST(BreathConfig, DamagedFilesLoadTheWholeEntriesTheyHoldAndKeepACopy) {
    // What counts is how many whole entries the file holds, not the number it claims. With half an
    // entry at the end the file has 36 + 80 + 20 = 136 bytes, and the 100 after the settings hold
    // two entries. A file of 20 bytes does not even hold the settings, so nothing is loaded from
    // it.
    const DamagedCase cases[] = {
        {"negative count", ConfigBytes(-1, 3), 3},
        {"absurd count", ConfigBytes(1'000'000'000, 2), 2},
        {"count beyond the file", ConfigBytes(301, 300), 300},
        {"half an entry at the end", ConfigBytes(3, 2) + std::string(20, 'x'), 2},
        {"shorter than the settings", ConfigBytes(0, 0).substr(0, 20), 0},
    };
    for (const DamagedCase& damaged : cases) {
        SCOPED_TRACE(damaged.what);
        // A new folder for each case, so the copy found below cannot come from the case before.
        ScratchFolder folder;
        const std::string path = folder.path() + "BREATH.CFG";
        WriteFile(path, damaged.bytes);
        BreathStation station(folder.path(), folder.path());
        const std::vector<std::string> told = LoadStationConfig(station);

        EXPECT_EQ(station.config().subjects.size(), damaged.loaded);
        EXPECT_EQ(station.config().settings.entryCount, static_cast<std::int32_t>(damaged.loaded));
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told[0].find(std::to_string(damaged.loaded) + " subject entries"),
                  std::string::npos)
            << told[0];
        // The copy has to equal the damaged file byte for byte, so that nothing is lost when the
        // next save overwrites the original.
        EXPECT_EQ(ReadFile(path + ".damaged"), damaged.bytes);
        // The next save writes a count the file holds.
        ASSERT_TRUE(station.Save().saved);
        BreathConfig again;
        EXPECT_FALSE(LoadBreathConfig(again, path).damaged);
        EXPECT_EQ(again.subjects.size(), damaged.loaded);
    }
}

TEST(BreathConfig, AFileThatCannotBeCreatedLeavesTheDefaultsInForce) {
    ScratchFolder folder;
    // The base folder does not exist, so the file can be neither read nor created.
    BreathStation station(folder.path() + "missing/", folder.path());
    const std::vector<std::string> told = LoadStationConfig(station);
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.front(), "Configuration file creation fail\n" + folder.path() +
                                "missing/BREATH.CFG: No such file or directory. The "
                                "folder is missing: check where the station is "
                                "installed.");
    // The defaults, with all 300 placeholders, are still in memory even though nothing could be
    // written.
    EXPECT_EQ(station.config().subjects.size(), 300u);
    EXPECT_EQ(station.config().settings.speedIndex, 4);
}

}  // namespace
