#include "common/serial/line_framer.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

LineFramer::LineFramer(bool hashMeansPresence, FrameCallback onFrame, void* context)
    : thirdSpecial_(hashMeansPresence ? '#' : '\n'), onFrame_(onFrame), context_(context) {}

void LineFramer::FeedChunk(const char* bytes, std::size_t size) {
    const char* cursor = bytes;
    const char* const end = bytes + size;
    if (FeedBlocks(cursor, end)) {
        FeedBytes(cursor, end);
    }
}

// Lines are mostly plain text: 16 bytes are searched for the special bytes at
// once and the runs between them copied as whole blocks. This is the hot loop,
// so it keeps the position in a local and does its work inline. Leaves
// `cursor` at the bytes too few for a block.
bool LineFramer::FeedBlocks(const char*& cursor, const char* end) {
#if defined(__SSE2__)
    const __m128i newline = _mm_set1_epi8('\n');
    const __m128i dollar = _mm_set1_epi8('$');
    const __m128i third = _mm_set1_epi8(thirdSpecial_);
    char* const text = frame();
    int position = position_;
    for (; end - cursor >= kBlock; cursor += kBlock) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cursor));
        const __m128i hits = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(block, newline), _mm_cmpeq_epi8(block, dollar)),
            _mm_cmpeq_epi8(block, third));
        unsigned specials = static_cast<unsigned>(_mm_movemask_epi8(hits));
        int from = 0;
        for (;;) {
            const int to = specials != 0 ? __builtin_ctz(specials) : kBlock;
            const int room = kMaxText - position;
            const int taken = (to - from) < room ? (to - from) : room;
            if (taken > 0) {
                // The whole block goes in so that bytes [from, to) land at the
                // position. What lands before it is slack (position 0) or
                // nothing (from 0); what lands past the run is overwritten later.
                if (from == 0 || position == 0) {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(text + position - from), block);
                } else {
                    std::memcpy(text + position, cursor + from, static_cast<std::size_t>(taken));
                }
                position += taken;
            }
            if (specials == 0) {
                break;
            }
            const char b = cursor[to];
            if (b == '\n') {
                position_ = position;
                EndLine();
                position = position_;
            } else if (b == '$') {
                position = 0;  // a partly received line is dropped
            } else {
                Presence();  // '#': the rest of the chunk is lost
                return false;
            }
            from = to + 1;
            specials &= specials - 1;
        }
    }
    position_ = position;
#else
    (void)cursor;
    (void)end;
#endif
    return true;
}

bool LineFramer::FeedBytes(const char* cursor, const char* end) {
    for (; cursor < end; ++cursor) {
        const char b = *cursor;
        if (b == '\n' || b == '$' || b == thirdSpecial_) {
            if (!Special(b)) {
                return false;
            }
        } else if (position_ < kMaxText) {
            frame()[position_++] = b;  // plain bytes, carriage return included
        }
    }
    return true;
}

// Handles '\n', '$' or (when it means presence) '#'. False for '#': the rest
// of the chunk is lost.
bool LineFramer::Special(char b) {
    if (b == '\n') {
        EndLine();
        return true;
    }
    if (b == '$') {
        position_ = 0;  // a partly received line is dropped
        return true;
    }
    Presence();
    return false;
}

// The '\n' becomes the terminator. An empty line completes nothing: its zero
// stays at frame[0] and the next line's bytes are stored behind it, unless a
// '$' resets the position first.
void LineFramer::EndLine() {
    frame()[position_] = 0;
    if (position_ < kMaxText) {
        ++position_;
    }
    if (position_ >= 2) {
        const int length = position_;
        position_ = 0;
        onFrame_(context_, frame(), length);
    }
}

void LineFramer::Presence() {
    char* text = frame();
    text[0] = 'i';
    text[1] = '7';
    text[2] = 0;
    position_ = 0;
    onFrame_(context_, text, 3);
}
