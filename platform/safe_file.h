#pragma once
// Whole-file writes that never leave a half-written file behind: the bytes go to
// a temporary file in the same folder, are flushed to disk, and replace the old
// file by rename. A crash or a full disk at any moment leaves either the old or
// the new file whole.
#include <sys/types.h>

#include <cstddef>
#include <span>
#include <string>

#include "platform/io_outcome.h"

// One piece of a file image; the pieces are written in order with one call.
struct FileChunk {
    const void* data;
    std::size_t size;
};

enum class ReplaceMode {
    CreateOrReplace,  // a missing file is created
    ExistingOnly,     // the file must exist already (and be writable)
};

// Writes `chunks` as the whole content of `path`; a failure carries the
// system's reason (ENOENT for a missing file with ExistingOnly). Refuses when
// an existing file at `path` cannot be opened for writing, as a plain
// truncating write would. A replaced file keeps its permission bits and, where the
// process may set them, its owner and group. When `path` is a link to a plain
// file, the file it leads to is replaced (beside it) and the link stays. The
// temporary file is made exclusively, never through a link.
IoOutcome ReplaceFileContents(const std::string& path, std::span<const FileChunk> chunks,
                              ReplaceMode mode);

// Removes the temporary files that ReplaceFileContents leaves when the process
// is killed between a write and its rename ("<name>.tmp-<pid>-<n>") from
// `folder`: only regular files of that naming, and only those older than the
// running process (never a write in progress). Returns how many were removed.
int RemoveLeftoverTemporaries(const std::string& folder);

// The moment this process started, in seconds since the epoch (as file times
// are kept); 0 when it cannot be told.
double ProcessStartTime();

// Why a file the station reads was not read.
enum class PlainFileError {
    None,
    Missing,     // nothing of that name
    NotAFile,    // a folder, a pipe, a device or a socket: never opened for a read that could wait
    TooLarge,    // more bytes than its format can hold
    Unreadable,  // no permission, an I/O error
};

struct PlainFileRead {
    PlainFileError error = PlainFileError::None;
    int errorNumber = 0;  // the system's errno for Missing and Unreadable
    bool ok() const { return error == PlainFileError::None; }
};

// What a failed read tells the operator after the file's name: "is not a
// plain file (a folder, a pipe or a device)", "is larger than ... bytes", or
// the system's reason.
std::string PlainFileCause(const PlainFileRead& read, std::size_t maxBytes);

// Opens `path` for reading without ever waiting (a FIFO in its place is not
// waited on) and only when it is a plain file (links to one are followed).
// Returns the descriptor, or -1 with `read` saying why.
int OpenPlainFile(const std::string& path, PlainFileRead& read);

// Reads the whole of the plain file `path` when it holds at most `maxBytes`;
// anything else (a folder, a pipe, a device, a longer file) is refused and
// never read further than `maxBytes` + 1.
PlainFileRead ReadPlainFile(const std::string& path, std::size_t maxBytes, std::string& bytes);

inline constexpr std::size_t kNoSizeLimit = static_cast<std::size_t>(-1);

// ReadPlainFile's answer as a yes or no.
bool ReadWholeFile(const std::string& path, std::string& bytes,
                   std::size_t maxBytes = kNoSizeLimit);

// The file a write to `path` should change: the final target when `path` is a
// link to an existing plain file (a site may put a station's file elsewhere
// and link it), otherwise `path` itself.
std::string WriteTargetOf(const std::string& path);

// Keeps a copy of a damaged file beside it, before anything writes over it:
// `path` + ".damaged", or ".damaged-2", ".damaged-3", ... when an older copy
// with other bytes is there already (an identical copy is reused). Returns the
// copy's path, or "" when no copy could be made.
std::string KeepDamagedCopy(const std::string& path);

// Writes all `size` bytes at `offset` of the open file `fd` (a short write or
// an interrupted call is carried on); the error is the failing call's.
IoOutcome WriteFullyAt(int fd, const void* data, std::size_t size, off_t offset);
// Reads exactly `size` bytes at `offset`; false on an error or an end of file
// before them.
bool ReadFullyAt(int fd, void* data, std::size_t size, off_t offset);
