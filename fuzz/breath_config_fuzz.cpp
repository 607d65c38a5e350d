// The BREATH.CFG loader on any file: it loads no more subject entries than
// the bytes hold, and an undamaged file is written back byte for byte.
#include <cstdint>
#include <string>

#include "breath/station/breath_config.h"
#include "fuzz/fuzz_files.h"

namespace {

const ScratchFolder& Scratch() {
    static const ScratchFolder folder;
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ScratchFolder& scratch = Scratch();
    const std::string path = scratch.path() + kBreathConfigName;
    WriteInput(path, data, size);
    const std::size_t held = size >= kBreathConfigHeaderSize
                                 ? (size - kBreathConfigHeaderSize) / sizeof(BreathSubjectEntry)
                                 : 0;

    BreathConfig config;
    const BreathConfigLoad load = LoadBreathConfig(config, path);
    FUZZ_CHECK(load.opened);
    FUZZ_CHECK(load.loadedEntries <= held);
    FUZZ_CHECK(config.subjects.size() == load.loadedEntries);
    FUZZ_CHECK(config.settings.entryCount == static_cast<std::int32_t>(load.loadedEntries));
    if (!load.damaged) {
        FUZZ_CHECK(SaveBreathConfig(config, path));
        const std::string written = ReadBack(path);
        FUZZ_CHECK(written == std::string(reinterpret_cast<const char*>(data), size));
    }
    scratch.Empty();
    return 0;
}
