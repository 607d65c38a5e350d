#pragma once
// What may lie where a station expects one of its files: a FIFO, a folder, a
// link to /dev/zero, a file far larger than the file's format can hold. The
// station must never wait on it, never read it without end and never write
// over it; a test runs the reading code in a child process, watched for a hang
// and with its address space capped, and compares the entry afterwards.
#include <sys/types.h>

#include <functional>
#include <string>

enum class HostileKind { Fifo, Folder, LinkToDevZero, FarTooLarge };

struct HostileCase {
    HostileKind kind;
    const char* name;
};
// All four, for a table test.
inline constexpr HostileCase kHostileCases[] = {
    {HostileKind::Fifo, "a FIFO"},
    {HostileKind::Folder, "a folder"},
    {HostileKind::LinkToDevZero, "a link to /dev/zero"},
    {HostileKind::FarTooLarge, "a file of 1 TB (sparse)"},
};

// Puts the entry at `path`; false when it cannot be made here.
bool MakeHostileEntry(HostileKind kind, const std::string& path);

// What the entry is: its kind, size and link text, to compare before and after.
std::string DescribeEntry(const std::string& path);

struct ChildRun {
    bool hung = false;     // ended by the watchdog
    bool crashed = false;  // ended by another signal (out of memory, a fault)
    int status = -1;       // the child's exit status
    std::string output;    // what `body` returned
};

// Runs `body` in a child process with a watchdog of `watchdogSeconds` (a hang
// guard, not a speed measure) and, outside the sanitizer build, its address
// space capped at 2 GiB, so that an endless read ends the child.
ChildRun RunInChild(const std::function<std::string()>& body, unsigned watchdogSeconds = 30);
