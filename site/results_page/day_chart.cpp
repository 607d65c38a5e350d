/*
 * Draws daily counts as one self-contained SVG text. DayChartSvg settles the period, looks for the
 * highest count, and then appends the frame, the bars, the dates and the legend in that order.
 * Since SVG paints later elements over earlier ones, the order of the appends decides what stays
 * visible. The constants fix the picture's size, so a longer period makes narrower bars, not a
 * wider chart.
 */
#include "site/results_page/day_chart.h"

#include <QDate>

#include <algorithm>
#include <map>

namespace {

constexpr int kWidth = 760;
constexpr int kHeight = 220;
constexpr int kLeft = 48;    // room for the scale
constexpr int kBottom = 32;  // room for the dates and the legend
constexpr int kTop = 12;
// Limits how many days are walked and drawn, whatever period is asked for.
constexpr int kLongestPeriod = 3700;  // days: about ten years
// The list's row colours: orange over the low threshold, red over the high one.
constexpr char kTestsColour[] = "#4a78b5";
constexpr char kOverLowColour[] = "#ff8000";
constexpr char kOverHighColour[] = "#e00000";

QDate DateOf(const std::string& text) {
    return QDate::fromString(QString::fromStdString(text), Qt::ISODate);
}

// QString::number ignores the locale, so the decimal sign is the '.' that SVG needs.
std::string Number(double value) {
    return QString::number(value, 'f', 1).toStdString();
}

// SVG's y grows downward, so a bar starts at its top edge and reaches down to the axis. The plot
// is 220 - 12 - 32 = 176 high: 5 of at most 10 tests gives height 88.0 at y 100.0.
std::string Bar(double x, double width, long long count, long long highest, const char* colour) {
    const double plotHeight = kHeight - kTop - kBottom;
    const double height =
        highest > 0 ? plotHeight * static_cast<double>(count) / static_cast<double>(highest) : 0.0;
    return "<rect x=\"" + Number(x) + "\" y=\"" + Number(kHeight - kBottom - height) +
           "\" width=\"" + Number(width) + "\" height=\"" + Number(height) + "\" fill=\"" + colour +
           "\"/>";
}

}  // namespace

std::string DayChartSvg(const std::vector<DayCount>& days, const std::string& first,
                        const std::string& last) {
    QDate from = DateOf(first);
    QDate to = DateOf(last);
    // Dates that cannot be read or are in the wrong order become a single day, which keeps
    // dayCount at 1 or more for the division below.
    if (!from.isValid() || !to.isValid() || to < from) {
        from = to = QDate(1970, 1, 1);
    }
    // Too long a period loses its oldest days; the end stays.
    from = std::max(from, to.addDays(-kLongestPeriod));
    // Points into `days`, which has to stay unchanged while the bars are drawn. If a date comes
    // twice, the later entry is the one drawn.
    std::map<QDate, const DayCount*> byDay;
    long long highest = 0;
    for (const DayCount& day : days) {
        byDay[DateOf(day.day)] = &day;
        highest = std::max(highest, day.counts.tests);
    }
    const qint64 dayCount = from.daysTo(to) + 1;
    // The width between the scale and the right margin is 760 - 48 - 8 = 704, so 31 days get about
    // 22.7 each.
    const double slot = static_cast<double>(kWidth - kLeft - 8) / static_cast<double>(dayCount);
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                      std::to_string(kWidth) + "\" height=\"" + std::to_string(kHeight) +
                      "\" viewBox=\"0 0 " + std::to_string(kWidth) + " " + std::to_string(kHeight) +
                      "\" font-family=\"sans-serif\" font-size=\"11\">"
                      "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>";
    const int axisY = kHeight - kBottom;
    svg += "<line x1=\"" + std::to_string(kLeft) + "\" y1=\"" + std::to_string(axisY) + "\" x2=\"" +
           std::to_string(kWidth - 8) + "\" y2=\"" + std::to_string(axisY) + "\" stroke=\"#555\"/>";
    svg += "<text x=\"" + std::to_string(kLeft - 6) + "\" y=\"" + std::to_string(kTop + 10) +
           "\" text-anchor=\"end\">" + std::to_string(highest) + "</text>";
    svg += "<text x=\"" + std::to_string(kLeft - 6) + "\" y=\"" + std::to_string(axisY) +
           "\" text-anchor=\"end\">0</text>";
    int index = 0;
    // The index also advances for a day without tests, which leaves its place empty.
    for (QDate day = from; day <= to; day = day.addDays(1), ++index) {
        const auto found = byDay.find(day);
        if (found == byDay.end()) {
            continue;
        }
        const double x = kLeft + slot * index + slot * 0.1;
        // A tenth of the slot stays free on each side. The minimum keeps bars visible in long
        // periods: at 3701 days a slot is about 0.19 wide.
        const double width = std::max(slot * 0.8, 0.5);
        // overLow does not contain the high ones, hence the sum for the orange bar: 3 low and 2
        // high draw orange to 5 and red to 2, leaving 3 orange in sight.
        const ColourCounts& count = found->second->counts;
        // The day's tests, over them those over the low threshold (the high
        // ones included), over those the ones over the high threshold.
        svg += "<g><title>" + day.toString(Qt::ISODate).toStdString() + ": " +
               std::to_string(count.tests) + " tests, " + std::to_string(count.overLow) +
               " over the low threshold, " + std::to_string(count.overHigh) +
               " over the high threshold or FAIL</title>" +
               Bar(x, width, count.tests, highest, kTestsColour) +
               Bar(x, width, count.overLow + count.overHigh, highest, kOverLowColour) +
               Bar(x, width, count.overHigh, highest, kOverHighColour) + "</g>";
    }
    const std::string labelsY = std::to_string(axisY + 14);
    svg += "<text x=\"" + std::to_string(kLeft) + "\" y=\"" + labelsY + "\">" +
           from.toString(Qt::ISODate).toStdString() + "</text>";
    svg += "<text x=\"" + std::to_string(kWidth - 8) + "\" y=\"" + labelsY +
           "\" text-anchor=\"end\">" + to.toString(Qt::ISODate).toStdString() + "</text>";
    const std::string legendY = std::to_string(kHeight - 4);
    // The text goes into the SVG as it is, so it has to be escaped already, like the &gt; below.
    auto legend = [&](int x, const char* colour, const char* text) {
        svg += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(kHeight - 13) +
               "\" width=\"10\" height=\"10\" fill=\"" + colour + "\"/><text x=\"" +
               std::to_string(x + 14) + "\" y=\"" + legendY + "\">" + text + "</text>";
    };
    legend(kLeft + 150, kTestsColour, "tests");
    legend(kLeft + 205, kOverLowColour, "over the low threshold");
    legend(kLeft + 355, kOverHighColour, "over the high threshold or FAIL (&gt;0.30)");
    svg += "</svg>";
    return svg;
}
