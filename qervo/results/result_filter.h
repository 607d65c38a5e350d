#pragma once
// The result dialog's filter, without the window: the operator's choices as the
// dialog's controls hold them are read into a filter (or refused with the
// message to show), and the filter picks the passing records of a data file.
#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "qervo/settings/station_config.h"
#include "qervo/store/stored_test.h"

// A local calendar date.
struct CalendarDate {
    int year = 0;
    int month = 0;  // 1..12
    int day = 0;    // 1..31
    auto operator<=>(const CalendarDate&) const = default;
};

// The local date of a test time.
CalendarDate LocalDateOf(std::int64_t testTime);

// What the level row selects.
enum class LevelMode {
    Any = 0,          // no level filter (also when All is unchecked and no radio is chosen)
    Normal = 1,       // every Normal test
    NormalRange = 2,  // Normal tests whose value lies in [low, high]
    Fast = 3,         // every Fast test
    FastVerdict = 4,  // Fast tests with the chosen verdict
};

struct ResultFilter {
    bool periodOn = false;
    CalendarDate fromDate;
    CalendarDate toDate;
    bool idOn = false;
    std::string filterId;  // at most 9 characters
    LevelMode levelMode = LevelMode::Any;
    float levelLow = 0.0f;
    float levelHigh = 0.0f;
    int verdictIndex = 0;
};

// The filter controls as the operator left them.
struct FilterControls {
    bool allPeriod = true;
    CalendarDate from;
    CalendarDate to;
    bool allIds = true;
    std::string idText;  // 8-bit text of the ID edit
    bool allLevels = true;
    int levelRadio = -1;  // first checked of Normal All, range, Fast All, verdict; -1 none
    std::string lowText;
    std::string highText;
    int verdictIndex = 0;  // selected verdict item
};

// The first and last dates of the loaded file; none for an empty file.
struct FileDates {
    CalendarDate first;
    CalendarDate last;
};

struct FilterReading {
    bool ok = false;
    ResultFilter filter;
    std::string message;  // what to tell the operator when !ok
};

// Reads the controls the way OK does: the period must lie within the file's
// dates ("Invalid sorting start time", "Invalid sorting end time"), and an ID
// must be registered ("Not a valid ID"). A from date after the to date is
// accepted (it passes nothing). With an empty file the dates are not checked.
FilterReading ReadFilter(const FilterControls& controls, const std::optional<FileDates>& dates,
                         std::span<const SubjectEntry> subjects);

// A number as the level edits are read: the first 9 characters, leading blanks
// skipped, the longest decimal number at the start; anything else reads as 0.
float LevelNumber(const std::string& text);

// Record indexes that pass `filter`, in file order (the list shows them last first).
std::vector<int> FilterRecords(std::span<const TestRecord> records, const ResultFilter& filter);

// The pickers after a date change: a from date before the first date goes
// back to it, a to date after the last date goes back to it, and the period's
// All box is checked exactly when the pickers hold the whole file.
struct PeriodPickers {
    CalendarDate from;
    CalendarDate to;
    bool all = false;
};
PeriodPickers ClampPeriod(CalendarDate from, CalendarDate to, const FileDates& dates);

// The photo of a record shown by the list: the loaded file's path is cut
// before its folder named DATA (any case) and "Photo/<folder>/<photo name>"
// appended, both named from the record's ID by the photo folder rule
// (photo_folder_name.h) as the camera names them; a record without a photo
// gives the folder alone (ending with '/'). "NULL" when the path has no
// such folder.
std::string PhotoPathFor(const std::string& loadedPath, const TestRecord& record);
