#pragma once
// The folder of the executable, ending with '/': QERVO.CFG and the folders
// Data, Photo, Resources and AutoMonthlyBackup lie in it.
#include <string>

const std::string& ProgramFolder();
// Tests and tools: the station's files in another folder.
void SetProgramFolder(const std::string& folder);
