// Framing throughput of the line framer over the kinds of traffic the reader
// meets, fed in reads of 4096 bytes as the reader thread takes them.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "common/serial/line_framer.h"

namespace {

constexpr std::size_t kStreamSize = 1 << 20;
constexpr std::size_t kReadSize = 4096;

std::string Repeat(const std::vector<std::string>& pieces) {
    std::string stream;
    while (stream.size() < kStreamSize) {
        for (const std::string& piece : pieces) {
            stream += piece;
        }
    }
    stream.resize(kStreamSize);
    return stream;
}

void CountFrame(void* context, const char*, int length) {
    *static_cast<long*>(context) += length;
}

void FrameStream(benchmark::State& state, const std::string& stream) {
    long frameBytes = 0;
    LineFramer framer(true, &CountFrame, &frameBytes);
    for (auto _ : state) {
        for (std::size_t at = 0; at < stream.size(); at += kReadSize) {
            const std::size_t size = std::min(kReadSize, stream.size() - at);
            framer.FeedChunk(stream.data() + at, size);
        }
        benchmark::DoNotOptimize(frameBytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(stream.size()));
}

// The analyzer's state and result lines, as they come during tests.
void BM_FrameAnalyzerLines(benchmark::State& state) {
    static const std::string stream =
        Repeat({"$RDY\r\n", "$CAL 0012\r\n", "$WAIT\r\n", "$BLOW\r\n", "$TRIGGER\r\n",
                "$ANALYZING\r\n", "$R:0.045 M mg/l\r\n", "$END\r\n"});
    FrameStream(state, stream);
}
BENCHMARK(BM_FrameAnalyzerLines);

// Lines of 200 text bytes.
void BM_FrameLongLines(benchmark::State& state) {
    static const std::string stream = Repeat({"$" + std::string(200, 'x') + "\r\n"});
    FrameStream(state, stream);
}
BENCHMARK(BM_FrameLongLines);

// Noise without any line end: everything past 255 bytes is dropped.
void BM_FrameNoNewline(benchmark::State& state) {
    static const std::string stream(kStreamSize, 'x');
    FrameStream(state, stream);
}
BENCHMARK(BM_FrameNoNewline);

}  // namespace
