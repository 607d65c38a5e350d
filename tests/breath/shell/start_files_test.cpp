// The files the Breath station reads at start and while its card reader is
// polled (BREATH.CFG, CARDKEY.CFG, the simulated reader's card files and its
// `field` entry), each replaced by what is not a file of the station: never
// waited on, never read without end, told by name where the operator is told
// anything, and left as they were.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "breath/card/card_key.h"
#include "breath/station/breath_station.h"
#include "platform/card/simulated_card.h"
#include "tests/support/hostile_files.h"
#include "tests/support/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

std::string LoadConfigInChild(const std::string& folder) {
    std::string report;
    BreathStation station(folder, folder);
    for (const std::string& text : LoadStationConfig(station)) {
        report += "message: " + text + "\n";
    }
    return report + "entries " + std::to_string(station.config().subjects.size()) + "\n";
}

std::string LoadKeyInChild(const std::string& folder) {
    unsetenv("STATION_CARD_KEY");
    const CardKeySetting key = LoadCardKey(folder);
    return std::string(key.ok ? "key taken" : "key refused") + ": " + key.cause + "\n";
}

std::string SelectCardInChild(const std::string& folder) {
    card::SimulatedCardReader reader(folder);
    const std::int16_t handle = reader.Open(0);
    card::SelectedCard selected{};
    const std::int16_t result = reader.Select(handle, selected);
    return result == card::kReaderNoCard ? "no card\n" : "select " + std::to_string(result) + "\n";
}

struct StartFile {
    const char* name;
    std::function<std::string(const std::string&)> read;  // in the child, of the folder
    const char* expected;  // in the report; "<path>" stands for the file's path
};

TEST(BreathStartFiles, AnythingButAPlainFileIsNeverWaitedOnNorWrittenOver) {
    const StartFile files[] = {
        {"BREATH.CFG", LoadConfigInChild,
         "message: <path> "},  // the defaults run: the entries count below
        {"CARDKEY.CFG", LoadKeyInChild, "key refused: <path> "},
        {"card1", SelectCardInChild, "no card\n"},
        {"field", SelectCardInChild, "no card\n"},
    };
    for (const StartFile& file : files) {
        for (const HostileCase& hostile : kHostileCases) {
            ScratchFolder folder;
            const std::string path = folder.path() + file.name;
            SCOPED_TRACE(path + " as " + hostile.name);
            if (std::string(file.name) == "card1") {
                fs::create_symlink("card1", folder.path() + "field");
            }
            ASSERT_TRUE(MakeHostileEntry(hostile.kind, path));
            const std::string before = DescribeEntry(path);

            const ChildRun run = RunInChild([&] { return file.read(folder.path()); });

            ASSERT_FALSE(run.hung) << "the read waited on the file";
            ASSERT_FALSE(run.crashed) << "the read ran out of memory or failed";
            std::string expected = file.expected;
            if (const auto at = expected.find("<path>"); at != std::string::npos) {
                expected.replace(at, 6, path);
            }
            EXPECT_NE(run.output.find(expected), std::string::npos) << run.output;
            EXPECT_EQ(DescribeEntry(path), before) << "nothing written over";
            if (std::string(file.name) == "BREATH.CFG") {
                EXPECT_NE(run.output.find("entries 300\n"), std::string::npos) << run.output;
            }
        }
    }
}

}  // namespace
