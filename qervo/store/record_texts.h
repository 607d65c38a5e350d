#pragma once
// How a record is shown in lists, prints and exports.
#include <ctime>
#include <string>
#include <string_view>

#include "qervo/store/stored_test.h"

// The ten display texts: six unit names, two mode names, two verdict texts.
extern const char* const kDisplayTexts[10];
const char* UnitName(int unitCode);    // "" outside 0..5
const char* ModeName(int mode);        // "Fast" / "Normal"
const char* VerdictText(int verdict);  // "0.00" / ">0.30"

// The ID of the default subject, entry 0 of every new subject table: a test
// stored under it was not of an identified person.
inline constexpr char kUnidentifiedSubjectId[] = "NONE";

std::string RecordDateText(std::time_t t);  // "%02d/%02d/%02d": year - 2000, month, day (local)
std::string RecordTimeText(std::time_t t);  // "%02d:%02d:%02d" (local)
std::string RecordResultText(const TestRecord& r);  // verdict text, or "%.3f %s"
// <idPart>_YYYYMMDD_HHMMSS.jpg (local time); `idPart` is taken whole: the ID
// as its photo folder is named (PhotoFileName in qervo/subjects builds it).
std::string PhotoName(std::string_view idPart, std::time_t t);
