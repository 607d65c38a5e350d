#include "common/serial/line_framer.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

LineFramer::LineFramer(bool hashMeansPresence, FrameCallback onFrame, void* context)
    : thirdSpecial_(hashMeansPresence ? '#' : '\n'),
      onFrame_(onFrame),
      context_(context) {}

void LineFramer::FeedChunk(const char* bytes, std::size_t size) {
    const char* cursor = bytes;
    const char* const end = bytes + size;
    while (cursor < end) {
        const char* special = FindSpecial(cursor, end);
        StoreRun(cursor, static_cast<std::size_t>(special - cursor));
        if (special == end) {
            return;
        }
        switch (*special) {
            case '\n':
                EndLine();
                break;
            case '$':
                position_ = 0;  // a partly received line is dropped
                break;
            default:  // '#', only found when it means presence
                Presence();
                return;  // the rest of the chunk is lost
        }
        cursor = special + 1;
    }
}

// The first of '\n', '$' and (when it means presence) '#' in [from, end), or end.
// Lines are mostly plain text, so the search runs 16 bytes at a time.
const char* LineFramer::FindSpecial(const char* from, const char* end) const {
    const char* p = from;
#if defined(__SSE2__)
    const __m128i newline = _mm_set1_epi8('\n');
    const __m128i dollar = _mm_set1_epi8('$');
    const __m128i third = _mm_set1_epi8(thirdSpecial_);
    while (end - p >= 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i hits = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(block, newline), _mm_cmpeq_epi8(block, dollar)),
            _mm_cmpeq_epi8(block, third));
        const int mask = _mm_movemask_epi8(hits);
        if (mask != 0) {
            return p + __builtin_ctz(static_cast<unsigned>(mask));
        }
        p += 16;
    }
#endif
    while (p < end && *p != '\n' && *p != '$' && *p != thirdSpecial_) {
        ++p;
    }
    return p;
}

// Plain bytes (carriage return included) are stored up to 255; the excess of a
// long line is dropped until the next '\n', '$' or '#'.
void LineFramer::StoreRun(const char* bytes, std::size_t size) {
    const std::size_t room = static_cast<std::size_t>(kMaxText - position_);
    const std::size_t taken = size < room ? size : room;
    std::memcpy(frame_ + position_, bytes, taken);
    position_ += static_cast<int>(taken);
}

// The '\n' becomes the terminator. An empty line completes nothing: its zero
// stays at frame_[0] and the next line's bytes are stored behind it, unless a
// '$' resets the position first.
void LineFramer::EndLine() {
    frame_[position_] = 0;
    if (position_ < kMaxText) {
        ++position_;
    }
    if (position_ >= 2) {
        const int length = position_;
        position_ = 0;
        onFrame_(context_, frame_, length);
    }
}

void LineFramer::Presence() {
    frame_[0] = 'i';
    frame_[1] = '7';
    frame_[2] = 0;
    position_ = 0;
    onFrame_(context_, frame_, 3);
}
