#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/serial/line_framer.h"

using namespace std::string_literals;

namespace {

// Each frame as reported: `length` bytes, the terminator included.
struct Frames {
    std::vector<std::string> list;
    static void Add(void* context, const char* frame, int length) {
        static_cast<Frames*>(context)->list.emplace_back(frame, static_cast<std::size_t>(length));
    }
};

std::vector<std::string> Frame(const std::vector<std::string>& chunks, bool hashMeansPresence) {
    Frames frames;
    LineFramer framer(hashMeansPresence, &Frames::Add, &frames);
    for (const std::string& chunk : chunks) {
        framer.FeedChunk(chunk.data(), chunk.size());
    }
    return frames.list;
}

struct FramingCase {
    const char* name;
    std::vector<std::string> chunks;
    bool hashMeansPresence;
    std::vector<std::string> frames;
};

const std::string k300 = std::string(300, 'x');
const std::string k255 = std::string(255, 'x');

const FramingCase kCases[] = {
    {"DollarLineKeepsCarriageReturn", {"$OK\r\n"}, true, {"OK\r\0"s}},
    {"DollarDropsBytesBeforeIt", {"xyz$ABC\n"}, true, {"ABC\0"s}},
    {"LineWithoutDollar", {"ABC\n"}, true, {"ABC\0"s}},
    {"EmptyLinePostsNothing", {"$\n"}, true, {}},
    {"EmptyLineLeavesZeroBeforeNextLine", {"$\n", "DEF\n"}, true, {"\0DEF\0"s}},
    {"DollarAfterEmptyLineResets", {"$\n", "$DEF\n"}, true, {"DEF\0"s}},
    {"TwoNewlinesMakeAnEmptyFrame", {"\n\n"}, true, {"\0\0"s}},
    {"SecondDollarRestartsTheLine", {"$AB$CD\n"}, true, {"CD\0"s}},
    {"SeveralLinesInOneChunk", {"$A\r\n$B\r\n$C\r\n"}, true, {"A\r\0"s, "B\r\0"s, "C\r\0"s}},
    {"HashIsPresenceAndEndsItsChunk", {"AB#CD\n$EF\n"}, true, {"i7\0"s}},
    {"BytesAfterHashInLaterChunkAreFramed", {"AB#CD", "EF\n"}, true, {"i7\0"s, "EF\0"s}},
    {"HashDropsThePartialLine", {"$AB", "C#", "D\n"}, true, {"i7\0"s, "D\0"s}},
    {"HashStoredWhenItMeansNothing", {"$A#B\r\n"}, false, {"A#B\r\0"s}},
    {"LongLineIsCutAt255", {"$" + k300 + "\n"}, true, {k255}},
    {"CutLineExcessDroppedUntilDollar", {k300 + "$OK\n"}, true, {"OK\0"s}},
    {"LineOf254FitsWithItsTerminator", {std::string(254, 'y') + "\n"}, true,
     {std::string(254, 'y') + "\0"s}},
};

class FramingTable : public testing::TestWithParam<FramingCase> {};

TEST_P(FramingTable, FramesAsTheRulesSay) {
    const FramingCase& c = GetParam();
    EXPECT_EQ(Frame(c.chunks, c.hashMeansPresence), c.frames);
}

INSTANTIATE_TEST_SUITE_P(LineFramer, FramingTable, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<FramingCase>& info) {
                             return std::string(info.param.name);
                         });

std::string Stream(const FramingCase& c) {
    std::string stream;
    for (const std::string& chunk : c.chunks) {
        stream += chunk;
    }
    return stream;
}

// The cases where no '#' ends a chunk early.
std::vector<FramingCase> SplitInvariantCases() {
    std::vector<FramingCase> cases;
    for (const FramingCase& c : kCases) {
        if (!c.hashMeansPresence || Stream(c).find('#') == std::string::npos) {
            cases.push_back(c);
        }
    }
    return cases;
}

class SplitInvariance : public testing::TestWithParam<FramingCase> {};

// Where the stream is cut into chunks must not matter.
TEST_P(SplitInvariance, SameFramesForEverySplit) {
    const FramingCase& c = GetParam();
    const std::string stream = Stream(c);
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        EXPECT_EQ(Frame({stream.substr(0, cut), stream.substr(cut)}, c.hashMeansPresence),
                  c.frames)
            << "cut at " << cut;
    }
    std::vector<std::string> single;
    for (char b : stream) {
        single.emplace_back(1, b);
    }
    EXPECT_EQ(Frame(single, c.hashMeansPresence), c.frames) << "byte by byte";
}

INSTANTIATE_TEST_SUITE_P(LineFramer, SplitInvariance, testing::ValuesIn(SplitInvariantCases()),
                         [](const testing::TestParamInfo<FramingCase>& info) {
                             return std::string(info.param.name);
                         });

// The vector scan looks 16 bytes ahead: every position of a special byte
// within and across blocks must be found.
TEST(LineFramer, FindsSpecialBytesAtEveryOffset) {
    for (std::size_t at = 0; at < 40; ++at) {
        std::string stream = std::string(at, 'a') + "$" + std::string(37, 'b') + "\n";
        EXPECT_EQ(Frame({stream}, true), std::vector<std::string>{std::string(37, 'b') + "\0"s})
            << "at " << at;
        std::string hashed = std::string(at, 'a') + "#" + std::string(20, 'b') + "\n";
        EXPECT_EQ(Frame({hashed}, true), std::vector<std::string>{"i7\0"s}) << "at " << at;
    }
}

TEST(LineFramer, CutLineKeepsItsTerminatorInTheLastByte) {
    const char* seen = nullptr;
    LineFramer framer(
        true,
        [](void* context, const char* frame, int length) {
            ASSERT_EQ(length, 255);
            EXPECT_EQ(frame[255], 0);
            *static_cast<const char**>(context) = frame;
        },
        &seen);
    const std::string line = k300 + "\n";
    framer.FeedChunk(line.data(), line.size());
    EXPECT_NE(seen, nullptr);
    EXPECT_EQ(framer.position(), 0);
}

}  // namespace
