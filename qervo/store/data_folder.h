#pragma once
// Where the data files lie under the program folder, and the folder work that
// goes with them: free space of the volume, recursive deletion.
#include <cstdint>
#include <string>

#include "qervo/settings/program_folder.h"

inline constexpr std::uint64_t kFreeSpaceThreshold = 5'000'000;

// folder + "Data/QERVO_<year>.DAT" (only the file name in upper case).
std::string YearlyDataPath(const ProgramFolder& folder, int year);
// folder + "AutoMonthlyBackup/QERVO_%d_%02d.dat"
std::string MonthlySnapshotPath(const ProgramFolder& folder, int year, int month);
// folder + "AutoMonthlyBackup"
std::string MonthlySnapshotFolder(const ProgramFolder& folder);
// Free bytes of the volume that holds the Data folder (the program folder's
// while there is none); 0 when it cannot be measured.
std::uint64_t FreeDiskSpace(const ProgramFolder& folder);
// Deletes a folder with its files and subfolders (read-only files made writable
// first). Symbolic links are removed themselves, never followed.
bool DeleteFolderTree(const std::string& folder);
