/*
 * Feeds chunks of bytes to a LineFramer and compares the frames it reports with what the framing
 * rules demand. Frame() is the usual path: it builds a framer, feeds the chunks in order and
 * returns copies of what the callback got. One table of cases serves two parameterised suites,
 * first with the chunks as written, then with the same bytes cut elsewhere. Other tests use a
 * framer directly to look at its position and at the byte behind a cut frame. Last, random streams
 * go through both the framer and a byte-by-byte model, which must agree.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "common/serial/line_framer.h"

using namespace std::string_literals;

namespace {

// Each frame as reported: `length` bytes, the terminator included.
struct Frames {
    std::vector<std::string> list;
    static void Add(void* context, const char* frame, int length) {
        // The explicit length keeps zeros inside a frame: read as a C string, "\0DEF\0" would come
        // out empty.
        static_cast<Frames*>(context)->list.emplace_back(frame, static_cast<std::size_t>(length));
    }
};

// A new framer on each call keeps a partial line of one case out of the next, while the chunks of
// one call share its state.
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
    // The boundaries are part of the case: with hashMeansPresence set, a '#' discards the rest of
    // its own chunk only.
    std::vector<std::string> chunks;
    bool hashMeansPresence;
    std::vector<std::string> frames;
};

void PrintTo(const FramingCase& c, std::ostream* out) {
    *out << c.name;
}

// These two must stay above kCases, which copies them during static initialisation; that runs from
// top to bottom within a file.
const std::string k300 = std::string(300, 'x');
const std::string k255 = std::string(255, 'x');

// The s suffix keeps the zeros that a plain literal would lose. In "$\n" then "DEF\n", the first
// '\n' stores a zero at index 0, too short to report; DEF follows at 1 to 3 and its own zero at 4,
// so the frame is "\0DEF\0".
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
    {"LineOf254FitsWithItsTerminator",
     {std::string(254, 'y') + "\n"},
     true,
     {std::string(254, 'y') + "\0"s}},
};

class FramingTable : public testing::TestWithParam<FramingCase> {};

TEST_P(FramingTable, FramesAsTheRulesSay) {
    const FramingCase& c = GetParam();
    EXPECT_EQ(Frame(c.chunks, c.hashMeansPresence), c.frames);
}

INSTANTIATE_TEST_SUITE_P(LineFramer, FramingTable, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<FramingCase>& caseInfo) {
                             // GoogleTest accepts only letters, digits and underscores here, and
                             // the names must be unique within the suite.
                             return std::string(caseInfo.param.name);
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
        // With '#' active the cut matters: "AB#CD\n$EF\n" whole gives only "i7", but cut behind
        // the '#' it would also give "CD" and "EF". With '#' as plain text the case can stay.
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
    // The first and the last cut leave one chunk empty, so an empty chunk must change nothing
    // either.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        EXPECT_EQ(Frame({stream.substr(0, cut), stream.substr(cut)}, c.hashMeansPresence), c.frames)
            << "cut at " << cut;
    }
    std::vector<std::string> single;
    for (char b : stream) {
        single.emplace_back(1, b);
    }
    EXPECT_EQ(Frame(single, c.hashMeansPresence), c.frames) << "byte by byte";
}

INSTANTIATE_TEST_SUITE_P(LineFramer, SplitInvariance, testing::ValuesIn(SplitInvariantCases()),
                         [](const testing::TestParamInfo<FramingCase>& caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

// The vector scan looks 16 bytes ahead: every position of a special byte
// within and across blocks must be found.
TEST(LineFramer, FindsSpecialBytesAtEveryOffset) {
    for (std::size_t at = 0; at < 40; ++at) {
        // The '$' sits at index `at` and the '\n' at `at` + 38, so over 40 rounds both pass
        // through all 16 offsets of a block.
        std::string stream = std::string(at, 'a') + "$" + std::string(37, 'b') + "\n";
        EXPECT_EQ(Frame({stream}, true), std::vector<std::string>{std::string(37, 'b') + "\0"s})
            << "at " << at;
        // The '\n' shares the chunk with the '#', so it is discarded and no second frame may
        // follow "i7".
        std::string hashed = std::string(at, 'a') + "#" + std::string(20, 'b') + "\n";
        EXPECT_EQ(Frame({hashed}, true), std::vector<std::string>{"i7\0"s}) << "at " << at;
    }
}

TEST(LineFramer, CutLineKeepsItsTerminatorInTheLastByte) {
    const char* seen = nullptr;
    LineFramer framer(
        true,
        [](void* context, const char* frame, int length) {
            // A failed ASSERT leaves the lambda at once, so `seen` stays null and the check after
            // the feed fails as well.
            ASSERT_EQ(length, 255);
            // Reads one byte behind the reported length on purpose: 255 text bytes fill indexes 0
            // to 254, and the terminator goes to 255 without being counted.
            EXPECT_EQ(frame[255], 0);
            *static_cast<const char**>(context) = frame;
        },
        &seen);
    const std::string line = k300 + "\n";
    framer.FeedChunk(line.data(), line.size());
    EXPECT_NE(seen, nullptr);
    EXPECT_EQ(framer.position(), 0);
}

// A flood without a line end stays within the fixed frame buffer: the line
// holds its first 255 bytes whatever arrives after them, and nothing is framed.
TEST(LineFramer, AMegabyteWithoutLineEndHoldsAt255Bytes) {
    int frames = 0;
    LineFramer framer(
        false, [](void* context, const char*, int) { ++*static_cast<int*>(context); }, &frames);
    const std::string chunk(4096, 'x');
    for (int i = 0; i < 256; ++i) {
        framer.FeedChunk(chunk.data(), chunk.size());
        // 256 chunks of 4096 bytes make the megabyte; checking after each one stops at the first
        // chunk that goes too far.
        ASSERT_LE(framer.position(), LineFramer::kMaxText);
    }
    EXPECT_EQ(framer.position(), LineFramer::kMaxText);
    EXPECT_EQ(frames, 0);
}

// The rules applied one byte at a time, plainly: the oracle for the framer's
// block-wise search and copies.
class ReferenceFramer {
  public:
    explicit ReferenceFramer(bool hashMeansPresence) : hash_(hashMeansPresence) {}
    std::vector<std::string> frames;

    void FeedChunk(const std::string& chunk) {
        for (char b : chunk) {
            // Tested before the other bytes. With hash_ off, '#' falls through to the last branch
            // and is stored like a letter.
            if (b == '#' && hash_) {
                frames.push_back("i7\0"s);
                position_ = 0;
                // Leaves the rest of the chunk unread; the partial line went with the reset of
                // position_.
                return;
            }
            if (b == '$') {
                position_ = 0;
            } else if (b == '\n') {
                buffer_[position_] = 0;
                // At 255 the count stays put: the zero just written at index 255 is then not part
                // of the frame, which is how a cut line loses its terminator.
                position_ += position_ < 255 ? 1 : 0;
                // A lone zero is neither reported nor cleared, so "\n\n" reaches 2 and gives a
                // frame of two zeros.
                if (position_ >= 2) {
                    frames.emplace_back(buffer_, static_cast<std::size_t>(position_));
                    position_ = 0;
                }
            } else if (position_ < 255) {
                buffer_[position_++] = b;
            }
        }
    }

  private:
    bool hash_;
    // Runs from 0 to 255, so the write of the terminator always stays inside the 256 bytes of
    // buffer_.
    int position_ = 0;
    char buffer_[256] = {};
};

TEST(LineFramer, AgreesWithTheByteRulesOnRandomStreams) {
    std::mt19937 random(20240501);
    // Indexes 0 to 15 are letters, 16 and 17 '\r', 18 and 19 '\n', 20 '$' and 21 '#'. The picks
    // below rely on this order: ordinary ones take 0 to 17, special ones 16 to 21.
    const std::string alphabet = "abcdefghijklmnop\r\r\n\n$#";
    for (int round = 0; round < 400; ++round) {
        const bool hash = round % 2 == 0;
        // Some rounds have few specials, so that long lines get cut.
        const int specialOdds = round % 5 == 0 ? 200 : 8;
        std::string stream;
        const int length = std::uniform_int_distribution<int>(1, 3000)(random);
        for (int i = 0; i < length; ++i) {
            // True once in specialOdds + 1 draws. At 200, a '\n' comes about once in 600 bytes,
            // well beyond the 255 a line can hold.
            const bool special = std::uniform_int_distribution<int>(0, specialOdds)(random) == 0;
            const std::size_t pick =
                special
                    ? std::uniform_int_distribution<std::size_t>(16, alphabet.size() - 1)(random)
                    : std::uniform_int_distribution<std::size_t>(0, 17)(random);
            stream += alphabet[pick];
        }
        ReferenceFramer reference(hash);
        Frames frames;
        LineFramer framer(hash, &Frames::Add, &frames);
        for (std::size_t at = 0; at < stream.size();) {
            const std::size_t size = std::min<std::size_t>(
                stream.size() - at, std::uniform_int_distribution<std::size_t>(1, 300)(random));
            const std::string chunk = stream.substr(at, size);
            // Both must get identical chunks, because a '#' acts up to the end of its chunk.
            reference.FeedChunk(chunk);
            framer.FeedChunk(chunk.data(), chunk.size());
            at += size;
        }
        ASSERT_EQ(frames.list, reference.frames) << "round " << round;
    }
}

}  // namespace
