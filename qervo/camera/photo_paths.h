#pragma once
// Where a stored test's photo lies: one folder per subject under Photo, the
// file named after the ID and the test time. No window: the photo files, the
// lists and the central shipping all find photos through these.
#include <string>

#include "qervo/settings/program_folder.h"
#include "qervo/store/stored_test.h"
#include "qervo/subjects/photo_folder_name.h"  // PhotoFileName

// The program folder + "Photo/" + PhotoFolderName(id) + "/".
std::string PhotoFolder(const ProgramFolder& program, const char* id);
// PhotoFolder(record.id) + PhotoFileName(record): where a stored test's photo lies.
std::string PhotoPathOf(const ProgramFolder& program, const TestRecord& record);
