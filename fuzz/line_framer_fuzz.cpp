// The line framer on any byte stream: every frame is zero-terminated within
// its length and holds no line-ending byte, and the 16-byte block path frames
// exactly as the byte-by-byte path does.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/serial/line_framer.h"
#include "fuzz/fuzz_files.h"

namespace {

struct Collected {
    bool hashMeansPresence = false;
    std::vector<std::string> frames;
};

void Collect(void* context, const char* frame, int length) {
    auto* collected = static_cast<Collected*>(context);
    FUZZ_CHECK(length >= 2 && length <= LineFramer::kMaxText);
    // A line of 254 bytes ends at frame[254]; a longer one is cut at 255
    // bytes, keeps all of them and its terminator follows.
    const bool cut = length == LineFramer::kMaxText && frame[length - 1] != 0;
    const int text = cut ? length : length - 1;
    FUZZ_CHECK(frame[text] == 0);
    for (int i = 0; i < text; ++i) {
        FUZZ_CHECK(frame[i] != '\n' && frame[i] != '$');
        FUZZ_CHECK(!collected->hashMeansPresence || frame[i] != '#');
    }
    collected->frames.emplace_back(frame, static_cast<std::size_t>(length));
}

Collected Frame(bool hashMeansPresence, const std::uint8_t* data, std::size_t size,
                bool oneByteChunks) {
    Collected collected;
    collected.hashMeansPresence = hashMeansPresence;
    LineFramer framer(hashMeansPresence, Collect, &collected);
    const auto* bytes = reinterpret_cast<const char*>(data);
    if (!oneByteChunks) {
        // An exact-size copy, so that reading past the chunk shows.
        std::vector<char> chunk(bytes, bytes + size);
        framer.FeedChunk(chunk.data(), chunk.size());
    } else {
        for (std::size_t i = 0; i < size; ++i) {
            const char b = bytes[i];
            framer.FeedChunk(&b, 1);
            // With '#' meaning presence the rest of a chunk after it is lost.
            if (hashMeansPresence && b == '#') {
                break;
            }
        }
    }
    FUZZ_CHECK(framer.position() >= 0 && framer.position() <= LineFramer::kMaxText);
    return collected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (const bool hashMeansPresence : {false, true}) {
        const Collected whole = Frame(hashMeansPresence, data, size, false);
        const Collected bytes = Frame(hashMeansPresence, data, size, true);
        FUZZ_CHECK(whole.frames == bytes.frames);
    }
    return 0;
}
