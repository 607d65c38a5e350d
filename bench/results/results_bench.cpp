// The result dialog over a data file of 1,000,000 tests (64 MB): loading it,
// filtering it against a plain pass that reads only each record's test time,
// and the time from OK until the list has drawn its new rows.
//   QT_QPA_PLATFORM=offscreen build/bench/results_bench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "qervo/results/record_list.h"
#include "qervo/results/result_dialog.h"
#include "qervo/results/result_files.h"
#include "qervo/results/result_filter.h"

namespace {

constexpr int kRecords = 1'000'000;
constexpr std::int64_t k2016 = 1451606400;  // 2016-01-01 00:00:00 UTC

// A year of tests by 1,000 subjects, about 31 seconds apart.
std::vector<TestRecord> YearOfTests() {
    // A million records stay in memory for the filter benchmarks, and the same set goes to the
    // file that the load benchmarks read.
    std::vector<TestRecord> records(kRecords);
    for (int i = 0; i < kRecords; ++i) {
        TestRecord& r = records[static_cast<std::size_t>(i)];
        // The subject number wraps at 1000, so ID000 to ID999 get 1,000 tests apiece. Records 123,
        // 1123, 2123 and so on carry "ID123", the ID the filters below look for.
        std::snprintf(r.id, sizeof r.id, "ID%03d", i % 1000);
        std::snprintf(r.name, sizeof r.name, "Subject %d", i % 1000);
        // Times rise with the index. The last record lies 999,999 * 31 = 30,999,969 seconds after
        // the start, on 24 December, so the whole set stays inside 2016.
        r.testTime = k2016 + static_cast<std::int64_t>(i) * 31;
        r.mode = static_cast<std::uint8_t>(i % 3 != 0);
        r.verdict = static_cast<std::uint8_t>(i % 7 == 0);
        r.unitCode = 3;
        // Values repeat after 200 records, in steps of 0.001 from 0.000 to 0.199.
        r.value = static_cast<float>(i % 200) * 0.001f;
        r.photoFlag = static_cast<std::uint8_t>(i % 2);
    }
    return records;
}

std::vector<SubjectEntry> Subjects() {
    std::vector<SubjectEntry> subjects(1001);
    std::strcpy(subjects[0].id, "NONE");
    for (int i = 0; i < 1000; ++i) {
        // Entry 0 is taken by "NONE", so the numbers sit one place further on: subjects[124] holds
        // "ID123". The IDs are spelled as in YearOfTests, so that the records' subjects are found
        // in this list.
        std::snprintf(subjects[static_cast<std::size_t>(i) + 1].id, sizeof subjects[0].id, "ID%03d",
                      i);
    }
    return subjects;
}

struct Fixture {
    Fixture() {
        path = (std::filesystem::temp_directory_path() / "results_bench_1M.DAT").string();
        records = YearOfTests();
        SaveResultFile(path, records);
    }
    // Data() keeps the fixture in a static, so the file is removed when the program exits, after
    // the last benchmark has read it.
    ~Fixture() { std::filesystem::remove(path); }
    std::string path;
    std::vector<TestRecord> records;
};

Fixture& Data() {
    // Built on the first call and shared from then on, so the million records are made and written
    // once for the whole run.
    static Fixture fixture;
    return fixture;
}

// The kind is also the index into kFilterNames and the argument of BM_Filter. A new case needs a
// name there and a wider DenseRange.
ResultFilter Filter(int kind) {
    ResultFilter filter;
    switch (kind) {
        case 0:  // March
            // March holds 86,400 of the records: 31 days of 86,400 seconds with a test at
            // 31-second steps.
            filter.periodOn = true;
            filter.fromDate = {2016, 3, 1};
            filter.toDate = {2016, 3, 31};
            break;
        case 1:  // one subject
            filter.idOn = true;
            filter.filterId = "ID123";
            break;
        case 2:  // Normal tests between 0.050 and 0.080
            filter.levelMode = LevelMode::NormalRange;
            filter.levelLow = 0.05f;
            filter.levelHigh = 0.08f;
            break;
        default:  // everything at once
            filter.periodOn = true;
            filter.fromDate = {2016, 2, 1};
            filter.toDate = {2016, 11, 30};
            filter.idOn = true;
            filter.filterId = "ID123";
            filter.levelMode = LevelMode::FastVerdict;
            filter.verdictIndex = 1;
            break;
    }
    return filter;
}

const char* const kFilterNames[] = {"period", "id", "value_range", "all_three"};

// What the filter is measured against: one pass over the same 64 MB reading
// only each record's test time.
void BM_TimeFieldPass(benchmark::State& state) {
    const std::vector<TestRecord>& records = Data().records;
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (const TestRecord& r : records) {
            sum += r.testTime;
        }
        // Without a visible use of the sum the compiler could drop the whole loop.
        benchmark::DoNotOptimize(sum);
    }
    // The full 64 bytes a record are counted although only the time is read, because the records
    // lie side by side and the pass strides over them. BM_Filter counts the same way, which makes
    // the two rates comparable.
    state.SetBytesProcessed(state.iterations() * kRecords * 64);
}
BENCHMARK(BM_TimeFieldPass)->Unit(benchmark::kMillisecond);

void BM_Filter(benchmark::State& state) {
    const std::vector<TestRecord>& records = Data().records;
    const ResultFilter filter = Filter(static_cast<int>(state.range(0)));
    std::size_t passing = 0;
    for (auto _ : state) {
        const std::vector<int> rows = FilterRecords(records, filter);
        passing = rows.size();
        benchmark::DoNotOptimize(rows.data());
    }
    // The pass count comes from the last iteration. It is the same in the others, since neither
    // the records nor the filter change.
    state.SetLabel(std::string(kFilterNames[state.range(0)]) + ", " + std::to_string(passing) +
                   " pass");
    state.SetBytesProcessed(state.iterations() * kRecords * 64);
}
BENCHMARK(BM_Filter)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// Loading the file into the dialog: read, list every record, draw the list.
void BM_LoadIntoDialog(benchmark::State& state) {
    std::vector<TestRecord> current;
    // The dialog is given a pointer to `current`, which is declared first and so is destroyed
    // after the dialog.
    ResultDialog dialog(&current, "/nonexistent/QERVO_2026.DAT", Subjects());
    dialog.resize(1500, 800);
    dialog.show();
    (void)QTest::qWaitForWindowExposed(&dialog);
    for (auto _ : state) {
        dialog.LoadFile(Data().path);
        // repaint() draws before it returns, where update() would only queue the drawing and leave
        // it outside the measured time.
        dialog.list()->viewport()->repaint();
    }
    state.SetLabel(std::to_string(dialog.rowCount()) + " rows");
}
BENCHMARK(BM_LoadIntoDialog)->Unit(benchmark::kMillisecond)->Iterations(5);

// OK pressed to the list drawn with its new rows (an ID filter, then back to all).
void BM_OkToListShown(benchmark::State& state) {
    std::vector<TestRecord> current;
    ResultDialog dialog(&current, "/nonexistent/QERVO_2026.DAT", Subjects());
    dialog.resize(1500, 800);
    dialog.show();
    (void)QTest::qWaitForWindowExposed(&dialog);
    dialog.LoadFile(Data().path);
    auto* allIds = qobject_cast<QCheckBox*>(dialog.control(kResultAllIdsCheck));
    auto* id = qobject_cast<QLineEdit*>(dialog.control(kResultIdEdit));
    // The ID text is set once and stays. Only the check box changes between rounds.
    id->setText("ID123");
    bool filtered = false;
    for (auto _ : state) {
        // The first round clears the box, so the ID filter applies, and the second sets it again
        // for all IDs. The 20 iterations are thus ten of either kind, and the reported time is the
        // mean over both.
        allIds->setChecked(filtered);
        filtered = !filtered;
        QTest::mouseClick(dialog.control(kResultOkButton), Qt::LeftButton);
        dialog.list()->viewport()->repaint();
    }
}
BENCHMARK(BM_OkToListShown)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    // The platform is chosen when QApplication is constructed, so the default must be in the
    // environment before that. A value set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // k2016 is midnight UTC. With the process in UTC, local calendar days begin where the
    // generated days do, whatever zone the machine is in.
    qputenv("TZ", "UTC");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Builds the records and the file now, so that the first benchmark to call Data() does not pay
    // for them in its measured time.
    Data();
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
