#pragma once
// The station's clock: seconds since 1970 UTC, shown and compared in local time.
// Tests replace it to walk across month and year ends.
#include <ctime>
#include <functional>

std::time_t ClockNow();
void SetClockForTesting(std::function<std::time_t()> now);  // empty: the real clock

// Local calendar time of `t` (year as 1900-based tm_year, month 0-11, like localtime).
std::tm LocalTime(std::time_t t);
