#pragma once
// The chart of tests per day, drawn as an SVG document: one bar a day for the
// tests, the tests over the low threshold over it in orange and those over the
// high one (or a FAIL) in red, as the list colours them; every day of the
// period shown (days without tests as gaps), each bar titled with its counts.
#include <string>
#include <vector>

#include "site/results_page/results_query.h"

// `first` and `last` (YYYY-MM-DD) bound the days drawn; `days` may hold fewer.
std::string DayChartSvg(const std::vector<DayCount>& days, const std::string& first,
                        const std::string& last);
