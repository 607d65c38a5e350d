// The QERVO.CFG loader on any file: it loads no more subject entries than the
// bytes hold, tells the operator exactly when the file is damaged, and writes
// a valid file back byte for byte (the result kind is always reset to 1).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_files.h"
#include "qervo/settings/program_folder.h"
#include "qervo/settings/station_config.h"

namespace {

constexpr std::size_t kHeaderSize = sizeof(StationConfig) + sizeof(std::int32_t);

struct Setup {
    ScratchFolder scratch;
    ProgramFolder program{scratch.path()};
};

Setup& Fixture() {
    static Setup setup;
    return setup;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Setup& setup = Fixture();
    WriteInput(ConfigPath(setup.program), data, size);
    const std::size_t held = size >= kHeaderSize ? (size - kHeaderSize) / sizeof(SubjectEntry) : 0;
    std::int32_t count = -1;
    if (size >= kHeaderSize) {
        std::memcpy(&count, data + sizeof(StationConfig), sizeof count);
    }
    const bool exact =
        count >= 0 && size == kHeaderSize + static_cast<std::size_t>(count) * sizeof(SubjectEntry);

    StationConfig settings{};
    std::vector<SubjectEntry> subjects;
    const ConfigLoadResult load = ConfigLoad(setup.program, settings, subjects);
    FUZZ_CHECK(load.opened);
    // A damaged file is what the operator is told of.
    FUZZ_CHECK(!load.damaged || !DamagedConfigText(ConfigPath(setup.program), load).empty());
    FUZZ_CHECK(subjects.size() <= held);
    FUZZ_CHECK(settings.resultKind == 1);
    if (exact) {
        FUZZ_CHECK(!load.damaged);
        FUZZ_CHECK(subjects.size() == static_cast<std::size_t>(count));
        FUZZ_CHECK(ConfigSave(setup.program, settings, subjects));
        std::string expected(reinterpret_cast<const char*>(data), size);
        const std::int32_t resultKind = 1;
        std::memcpy(expected.data() + offsetof(StationConfig, resultKind), &resultKind,
                    sizeof resultKind);
        FUZZ_CHECK(ReadBack(ConfigPath(setup.program)) == expected);
    }
    setup.scratch.Empty();
    return 0;
}
