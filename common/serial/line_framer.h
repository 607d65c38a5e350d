#pragma once
// Cuts the analyzer's byte stream into lines (frames). A line runs from the
// byte after a '$' (or the previous line's end) to the '\n'; the '\n' becomes
// the terminating zero, a carriage return before it stays in the text. With
// '#' meaning presence, a '#' stands for the frame "i7" and ends its chunk.
//
// The framer holds the line being collected and reports each completed frame
// through a plain callback; it knows nothing of ports, threads or windows.
#include <cstddef>

class LineFramer {
  public:
    static constexpr int kFrameCapacity = 256;  // text and terminator
    static constexpr int kMaxText = 255;        // longer lines are cut here

    // Called for each completed frame: `length` counts the text and its
    // terminator (a cut line has length 255 and its terminator in frame[255]).
    using FrameCallback = void (*)(void* context, const char* frame, int length);

    LineFramer(bool hashMeansPresence, FrameCallback onFrame, void* context);

    // Frames one chunk as read from the port, byte by byte in order. When '#'
    // means presence, the bytes after a '#' in the same chunk are dropped.
    void FeedChunk(const char* bytes, std::size_t size);

    // Forgets the line being collected.
    void Reset() { position_ = 0; }

    // Number of bytes collected for the line being received (0 to 255).
    int position() const { return position_; }

  private:
    static constexpr int kBlock = 16;

    // Each returns false when a '#' ended the chunk. Bytes past 255 of a long
    // line are dropped until the next '\n', '$' or '#'.
    bool FeedBlocks(const char*& cursor, const char* end);
    bool FeedBytes(const char* cursor, const char* end);
    bool Special(char b);
    void EndLine();
    void Presence();

    char* frame() { return storage_ + kBlock; }

    const char thirdSpecial_;  // '#' when it means presence, else '\n' again
    const FrameCallback onFrame_;
    void* const context_;
    int position_ = 0;
    // The frame buffer with a block of slack on either side, so that a short
    // run can be copied as one 16-byte block wherever it starts.
    char storage_[kBlock + kFrameCapacity + kBlock] = {};
};
