#pragma once
// The one rule that turns a subject's ID into the name of its photo folder
// under Photo (and into the leading part of its photo file names). Every ID
// gets a folder, also IDs written by other programs that no folder could be
// named after, and two different IDs never share one:
// - the ID's characters (code_page.h) in UTF-8, the encoding of file names on
//   this system, so a Photo tree copied between systems keeps its names;
// - '%', and every character a folder name cannot hold on all the file systems
//   photos are backed up to (/ \ : * ? " < > |, control bytes, the code page's
//   unassigned bytes), as '%' and the byte in two upper-case hex digits;
// - the whole names "." and ".." as "%2E" and "%2E%2E", the empty ID as "%00".
// Ordinary IDs (letters, digits, spaces, accents, - _ . and the like) stay as
// they are.
#include <cstddef>
#include <string>

#include "qervo/store/stored_test.h"

// `id` is a zero-terminated text of at most `width` bytes (an ID field of 10
// bytes is read to its end when it holds no terminator).
std::string PhotoFolderName(const char* id, std::size_t width = 10);

// The name of a stored test's photo file: the ID's characters (at most the 9 an
// ID holds) named as above, then the test's local date and time. Built from the
// characters, never cut from the name's bytes, so no character or escape is split.
std::string PhotoFileName(const TestRecord& record);
