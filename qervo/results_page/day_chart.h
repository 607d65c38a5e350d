#pragma once
// The chart of tests and positives per day, drawn as an SVG document: one
// bar a day for the tests, the positives over it in red, every day of the
// period shown (days without tests as gaps), each bar titled with its counts.
#include <string>
#include <vector>

#include "qervo/results_page/results_query.h"

// `first` and `last` (YYYY-MM-DD) bound the days drawn; `days` may hold fewer.
std::string DayChartSvg(const std::vector<DayCount>& days, const std::string& first,
                        const std::string& last);
