#pragma once
// A program folder of its own, recorded message boxes and a port folder that
// holds only the bridges a test lays out.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/serial/port_discovery.h"
#include "platform/message_box.h"
#include "qervo/settings/station_config.h"
#include "tests/support/scratch_folder.h"

namespace shell_test {

namespace fs = std::filesystem;

inline std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline void AppendWord(std::string& bytes, std::uint32_t word) {
    bytes.append(reinterpret_cast<const char*>(&word), sizeof word);
}

// A text field of `width` bytes: the text, then zeros.
inline std::string Field(const std::string& text, std::size_t width) {
    std::string field = text;
    field.resize(width, '\0');
    return field;
}

// QERVO.CFG as a new station writes it, built from the layout's literal values.
inline std::string NewConfigImage(std::uint32_t comPort) {
    std::string bytes;
    for (std::uint32_t word : {1u, 1u, 0u, 0u, 1u, 0u, 0x3D8F5C29u, 0x3E19999Au, comPort, 2u}) {
        AppendWord(bytes, word);
    }
    AppendWord(bytes, 1);
    return bytes + Field("NONE", 10) + Field("ANYBODY", 20);
}

inline SubjectEntry Subject(const char* id, const char* name) {
    SubjectEntry entry{};
    std::memcpy(entry.id, id, strnlen(id, sizeof entry.id - 1));
    std::memcpy(entry.name, name, strnlen(name, sizeof entry.name - 1));
    return entry;
}

inline std::string SubjectBytes(const SubjectEntry& entry) {
    return std::string(reinterpret_cast<const char*>(&entry), sizeof entry);
}

class ConfigFileTest : public testing::Test {
  protected:
    void SetUp() override {
        fs::create_directory(ports_.path() + "none");
        // Only the ports this test lays out stand in for the system's bridges.
        setenv("STATION_PORTS", (ports_.path() + "none").c_str(), 1);
    }
    void TearDown() override { unsetenv("STATION_PORTS"); }

    // The default port a new file takes on this machine, with no port folder entries.
    static std::uint32_t MachineBridgePort() {
        return static_cast<std::uint32_t>(FindBridgePort().value_or(0));
    }

    // A cp210x bridge reached as COM<port>.
    void AddBridge(int port) {
        const std::string entry = ports_.path() + "COM" + std::to_string(port);
        fs::create_symlink("/dev/null", entry);
        WriteBytes(entry + ".txt", "USB to UART Bridge\nBridge Devices\ndriver=cp210x\n");
        setenv("STATION_PORTS", ports_.path().c_str(), 1);
    }

    ScratchFolder scratch_;
    ProgramFolder program_{scratch_.path()};
    ScratchFolder ports_;
    MessageRecorder messages_;
    StationConfig settings_{};
    std::vector<SubjectEntry> subjects_;
};

}  // namespace shell_test
