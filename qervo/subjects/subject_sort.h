#pragma once
// The subject sort state shared by every subject list of a station (the
// subject table keeps it): a header click in any of them flips the direction for all.
#include <cstdint>

struct SubjectSortState {
    std::int32_t subjectSortColumn = 2;  // 0 by ID, 1 by name, 2 none (table order)
    std::int32_t subjectSortAscending =
        0;  // flipped by every header click; the first sorts ascending
};
