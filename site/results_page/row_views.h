#pragma once
// What a role sees of a test: the whole row (reading, mode, colour, photo) for
// those who may see readings, and for the others who was tested, where, when
// and the outcome alone: "negative", "positive" (over the low threshold, or a
// Fast test's FAIL: what the stations colour) or "awaiting confirmation" (a
// positive whose confirmation test the testing programme still waits for).
// The outcome row holds no reading, no mode, no colour and no photo, so
// nothing of them reaches the page's data.
#include <QJsonArray>
#include <QJsonObject>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "site/central/pg_session.h"
#include "site/results_page/results_query.h"

inline constexpr char kNegative[] = "negative";
inline constexpr char kPositive[] = "positive";
inline constexpr char kAwaitingConfirmation[] = "awaiting confirmation";

// The keys ("<station>\x1f<test time>\x1f<ID>") of the positives among `rows`
// that await their confirmation (none before the programme's cases exist);
// none when the database failed.
std::optional<std::set<std::string>> AwaitingConfirmation(PgSession& session,
                                                          const std::vector<TestRow>& rows);

std::string RowKey(const TestRow& row);

std::string OutcomeOf(const TestRow& row, const std::set<std::string>& awaiting);

// The whole row, as the list shows it to those who see readings.
QJsonObject ReadingRowJson(const TestRow& row);
// Who, where, when and the outcome.
QJsonObject OutcomeRowJson(const TestRow& row, const std::set<std::string>& awaiting);

// The rows as `readings` allows, each with its outcome; false (and `error`)
// when the outcomes could not be read.
bool RowsJsonFor(PgSession& session, const std::vector<TestRow>& rows, bool readings,
                 QJsonArray& json, std::string& error);
