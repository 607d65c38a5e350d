#pragma once
// The period report a reviewer hands over: for each day of a period and each
// station the tests, the positives (over the low threshold or a FAIL, as the
// stations colour them) and those over the high threshold; each station's
// totals; the confirmation tests and the analyzers' checks against a
// reference where the testing programme stores them. Read from the database
// (period_report.cpp) and drawn as a PDF with Qt's PDF writer.
#include <optional>
#include <string>
#include <vector>

#include "site/central/pg_session.h"
#include "site/results_page/results_query.h"

struct ReportLine {
    std::string day;  // YYYY-MM-DD, the site's
    std::string station;
    ColourCounts counts;
};

struct ReportConfirmations {
    std::string day;
    std::string station;
    long long confirmations = 0;
    long long confirmedPositive = 0;
};

struct ReportDeviceCheck {
    std::string checkedAt;  // YYYY-MM-DD HH:MM, the site's
    std::string station;
    std::string device;
    std::string outcome;
};

struct PeriodReport {
    std::string from;  // YYYY-MM-DD, both ends included
    std::string to;
    std::string madeBy;
    std::string madeAt;  // YYYY-MM-DD HH:MM, the site's
    std::string timeZone;
    std::vector<ReportLine> lines;  // by day, then station; days without tests left out
    std::vector<ReportConfirmations> confirmations;
    std::vector<ReportDeviceCheck> deviceChecks;
};

struct ReportReading {
    bool ok = false;
    std::string error;
    PeriodReport report;
};

// The report's figures for the period `from` to `to` (dates the caller checked).
ReportReading QueryPeriodReport(PgSession& session, const std::string& from, const std::string& to);

// The report as a PDF (A4); empty when it could not be drawn. Needs a
// QGuiApplication (fonts); one report is drawn at a time by the caller.
std::string PeriodReportPdf(const PeriodReport& report);
