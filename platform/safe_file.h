#pragma once
// Whole-file writes that never leave a half-written file behind: the bytes go to
// a temporary file in the same folder, are flushed to disk, and replace the old
// file by rename. A crash or a full disk at any moment leaves either the old or
// the new file whole.
#include <cstddef>
#include <span>
#include <string>

// One piece of a file image; the pieces are written in order with one call.
struct FileChunk {
    const void* data;
    std::size_t size;
};

enum class ReplaceMode {
    CreateOrReplace,  // a missing file is created
    ExistingOnly,     // the file must exist already (and be writable)
};

// Writes `chunks` as the whole content of `path`. Refuses (false) when an
// existing file at `path` cannot be opened for writing, as a plain truncating
// write would. A replaced file keeps its permission bits.
bool ReplaceFileContents(const std::string& path, std::span<const FileChunk> chunks,
                         ReplaceMode mode);

// Removes the temporary files that ReplaceFileContents leaves when the process
// is killed between a write and its rename ("<name>.tmp-<pid>-<n>") from
// `folder`: only regular files of that naming, and only those older than the
// running process (never a write in progress). Returns how many were removed.
int RemoveLeftoverTemporaries(const std::string& folder);

// Reads the whole file; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& bytes);

// Keeps a copy of a damaged file beside it, before anything writes over it:
// `path` + ".damaged", or ".damaged-2", ".damaged-3", ... when an older copy
// with other bytes is there already (an identical copy is reused). Returns the
// copy's path, or "" when no copy could be made.
std::string KeepDamagedCopy(const std::string& path);
