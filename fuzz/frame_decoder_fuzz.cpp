// The frame classifier and the result decoder on any frame text of up to 255
// bytes: no read past the terminator, and a decoded result always within its
// documented ranges.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz/fuzz_files.h"
#include "qervo/analyzer/wire_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > static_cast<std::size_t>(kMaxFrameText)) {
        return 0;
    }
    // The frame as the framer hands it over: its text and a terminator, in a
    // buffer of exactly that size.
    auto frame = std::make_unique<char[]>(size + 1);
    std::memcpy(frame.get(), data, size);
    frame[size] = 0;

    const FrameKind kind = ClassifyFrame(frame.get());
    (void)FrameDisplayText(kind);
    StateMarks marks;
    ApplyStateMarkEffect(StateMarkEffectOf(kind), marks);
    for (LinkState state : {LinkState::Idle, LinkState::TestStarted, LinkState::ResultStored,
                            LinkState::Linked, LinkState::PollPending}) {
        (void)CheckPresence(state, frame.get());
    }
    (void)DecimalPrefixValue(frame.get());
    if (kind != FrameKind::Result) {
        return 0;
    }
    FUZZ_CHECK(size >= 2 && frame[0] == 'R' && frame[1] == ':');
    const DecodedResult result = DecodeResultFrame(frame.get());
    FUZZ_CHECK(std::strlen(result.valueText) < sizeof result.valueText);
    FUZZ_CHECK(result.unitCode >= -1 && result.unitCode < kUnitCount);
    FUZZ_CHECK(result.unitText != nullptr);
    if (result.unitCode >= 0) {
        FUZZ_CHECK(std::strcmp(result.unitText, kUnitTexts[result.unitCode]) == 0);
    }
    FUZZ_CHECK(ResultDisplayText(result) != nullptr);
    const int after = UnitCodeAfter(result, 3);
    FUZZ_CHECK(after == 3 || after == result.unitCode);
    (void)ResultBackground(result);
    return 0;
}
