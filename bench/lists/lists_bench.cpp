// How much the virtual lists format per repaint: a list over a million stored
// tests opens and scrolls formatting only the cells on screen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <cstring>
#include <numeric>

#include "qervo/results/record_list.h"
#include "qervo/subjects/subject_list.h"

namespace {

// Counts the cells two list views ask their models for when they are drawn into an image. The
// record list is bound to one shared table of a million generated tests plus a vector of row
// indexes; the subject list sorts a table of 100,000 entries. Each benchmark clears cellRequests
// after its setup, paints with grab() and reports the count per repaint, which should stay near
// the number of visible cells however long the list is.
constexpr int kRecords = 1'000'000;

// Built by the first call and kept until exit, so the pointer given to BindRecords stays valid for
// every list.
const std::vector<TestRecord>& MillionRecords() {
    static const std::vector<TestRecord> records = [] {
        std::vector<TestRecord> all(kRecords);
        for (int i = 0; i < kRecords; ++i) {
            TestRecord& r = all[i];
            // For i = 5007: id ID7, name Subject 7, time 1'700'300'420, mode 1, verdict 1, unit
            // code 3, value 0.007, photo flag 1.
            std::snprintf(r.id, sizeof r.id, "ID%d", i % 5000);
            std::snprintf(r.name, sizeof r.name, "Subject %d", i % 5000);
            r.testTime = 1'700'000'000 + static_cast<std::int64_t>(i) * 60;
            r.mode = static_cast<std::uint8_t>(i % 2);
            r.verdict = static_cast<std::uint8_t>(i % 3 == 0);
            r.unitCode = static_cast<std::uint8_t>(i % 6);
            r.value = static_cast<float>(i % 1000) / 1000.0f;
            r.photoFlag = static_cast<std::uint8_t>(i % 4 != 0);
        }
        return all;
    }();
    return records;
}

std::vector<int> AllIndexes() {
    std::vector<int> indexes(kRecords);
    std::iota(indexes.begin(), indexes.end(), 0);
    return indexes;
}

// rows is taken by value and moved on. BM_OpenMillionRecordList passes a named vector and so
// copies a million ints in each timed pass; the scroll benchmark passes a temporary.
void SetUpResultList(RecordListView& list, std::vector<int> rows) {
    list.resize(1000, 600);
    list.InitColumns(8.0f, 0);
    list.BindRecords(&MillionRecords());
    list.SetRows(std::move(rows));
}

// Binding a million records and painting the first screen. The records and
// the rows to show are made before the clock starts.
void BM_OpenMillionRecordList(benchmark::State& state) {
    // Called only to build the table before the loop.
    MillionRecords();
    const std::vector<int> rows = AllIndexes();
    std::int64_t cells = 0;
    for (auto _ : state) {
        RecordListView list;
        SetUpResultList(list, rows);
        // Drops requests made while binding, so the count is that of the grab alone. The time
        // still covers making, filling and destroying the list.
        list.listModel()->cellRequests = 0;
        benchmark::DoNotOptimize(list.grab());
        cells = list.listModel()->cellRequests;
    }
    state.counters["cells_per_repaint"] = static_cast<double>(cells);
}
BENCHMARK(BM_OpenMillionRecordList)->Unit(benchmark::kMillisecond);

// One page down and a repaint, over and over through the million rows.
void BM_ScrollMillionRecordList(benchmark::State& state) {
    RecordListView list;
    SetUpResultList(list, AllIndexes());
    // The first paint settles the layout and the scroll bar's range before counting starts.
    list.grab();
    QScrollBar* bar = list.verticalScrollBar();
    std::int64_t repaints = 0;
    list.listModel()->cellRequests = 0;
    for (auto _ : state) {
        // Jumps 997 pages, so successive repaints show different rows. Past the end it wraps: with
        // a page of 20 and a maximum of 999,980, 990,000 goes to 1,009,940 and then to 9,960.
        const int next = bar->value() + bar->pageStep() * 997;
        bar->setValue(next > bar->maximum() ? next % bar->maximum() : next);
        benchmark::DoNotOptimize(list.grab());
        ++repaints;
    }
    state.counters["cells_per_repaint"] =
        static_cast<double>(list.listModel()->cellRequests) / static_cast<double>(repaints);
    state.counters["rows"] = list.rowCount();
}
BENCHMARK(BM_ScrollMillionRecordList)->Unit(benchmark::kMillisecond);

// A header click on a subject list of 100,000 entries: sort and repaint.
void BM_SortLargeSubjectList(benchmark::State& state) {
    std::vector<SubjectEntry> entries(100'000);
    for (int i = 0; i < 100'000; ++i) {
        // 7919 shares no factor with 100,000, so each id occurs once, in scattered order: entry 1
        // gets ID7919, entry 13 gets ID2947. The largest product, 791,892,081, still fits an int.
        std::snprintf(entries[i].id, sizeof entries[i].id, "ID%d", (i * 7919) % 100'000);
        std::snprintf(entries[i].name, sizeof entries[i].name, "N%d", i);
    }
    // Declared before the list that refers to it, so it is destroyed after it.
    SubjectTable table;
    table.SetEntries(std::move(entries));
    SubjectListView list(table);
    list.resize(600, 600);
    list.InitColumns(8.0f);
    list.ResetOrder();
    list.SetRowCount(table.count());
    std::int64_t repaints = 0;
    list.listModel()->cellRequests = 0;
    for (auto _ : state) {
        // From the second pass on, the sort starts from the order the previous one left.
        list.SortByColumn(0);
        benchmark::DoNotOptimize(list.grab());
        ++repaints;
    }
    state.counters["cells_per_repaint"] =
        static_cast<double>(list.listModel()->cellRequests) / static_cast<double>(repaints);
}
BENCHMARK(BM_SortLargeSubjectList)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, which picks its platform when constructed. A value already
    // set wins, so the lists can also run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Whatever Qt and the benchmark library have not taken out of argv by now is a mistyped
    // option.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
