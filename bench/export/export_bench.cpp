// Cells per second poked into a real LibreOffice Calc document through the
// bridge (goal: at least 2,000), and the longest stall of the event loop while
// an export runs (the window must keep answering). Run by hand:
//   build/bench/export_bench
#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <cstdio>

#include "qervo/results/sheet_export.h"
#include "tests/qervo/results/private_session_bus.h"

namespace {

// Starts a headless LibreOffice on a private session bus and drives SheetExport against it. main
// fills one Setup before the benchmarks run, and the benchmark reads only its error and its
// resources folder. Each export runs in a nested event loop that ends on Finished, while a timer
// in the same loop measures how long the loop was blocked. Afterwards main ends the office's
// process group; the members then go in reverse order, the process object before the folder and
// the bus.
struct Setup {
    PrivateSessionBus bus;
    QTemporaryDir folder;
    QProcess office;
    QString resources;
    QString error;
};
// A benchmark function receives only its state, so the setup reaches it through this pointer. It
// points at a local of main and is set before the benchmarks run.
Setup* setup = nullptr;

// Returns an empty string on success, otherwise the text the benchmark is skipped with. The
// environment is changed before anything is started, because child processes inherit it at their
// start.
QString StartEverything(Setup& s) {
    if (!s.bus.IsRunning()) {
        return s.bus.Error();
    }
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty()) {
        return QStringLiteral("LibreOffice Calc is not installed");
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", s.bus.Address().toUtf8());
    const QString pipe = QStringLiteral("export_bench_%1").arg(getpid());
    const QString profile = s.folder.filePath(QStringLiteral("profile"));
    // The bridge's variables carry the same pipe and profile as the office's command line below;
    // the two must stay in step.
    qputenv("CALC_BRIDGE_PIPE", pipe.toUtf8());
    qputenv("CALC_BRIDGE_PROFILE", profile.toUtf8());
    qputenv("CALC_BRIDGE_HEADLESS", "1");
    // Runs in the child before the program starts and makes it the leader of a new process group,
    // whose id is its own pid. main can then signal the office together with the processes it
    // started.
    s.office.setChildProcessModifier([] { setpgid(0, 0); });
    // A profile of its own keeps this office apart from one the user has open. UserInstallation
    // takes a file URL, not a plain path.
    s.office.start(soffice,
                   {"--headless", "--norestore", "--nologo", "--nodefault", "--nolockcheck",
                    "--accept=pipe,name=" + pipe + ";urp;StarOffice.ComponentContext",
                    "-env:UserInstallation=" + QUrl::fromLocalFile(profile).toString()});
    // The socket LibreOffice creates for a named pipe: user 1000 and process 4242 give
    // /tmp/OSL_PIPE_1000_export_bench_4242. Its appearance shows that the office is listening.
    const QString pipeSocket = QStringLiteral("/tmp/OSL_PIPE_%1_%2").arg(getuid()).arg(pipe);
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(pipeSocket) && waited.elapsed() < 60000) {
        usleep(100000);
    }
    QDir(s.folder.path()).mkpath(QStringLiteral("Resources"));
    s.resources = s.folder.filePath(QStringLiteral("Resources"));
    QFile::copy(QStringLiteral(QERVO_RUNTIME_DIR "/QERVOForm.xls"),
                s.resources + QStringLiteral("/QERVOForm.xls"));
    return {};
}

// Seven cells a row, so 10,000 rows hold 70,000 cells, 35 s of work at 2,000 a second. Row 5
// starts with 100005 and ends with 100005_20261215_080102.jpg.
QList<QStringList> Rows(int count) {
    QList<QStringList> rows;
    for (int i = 0; i < count; ++i) {
        rows << QStringList{QString::number(100000 + i),
                            QStringLiteral("Subject %1").arg(i),
                            QStringLiteral("2026-12-15"),
                            QStringLiteral("08:01:02"),
                            QStringLiteral("0.045"),
                            QStringLiteral("Normal"),
                            QStringLiteral("%1_20261215_080102.jpg").arg(100000 + i)};
    }
    return rows;
}

void BM_ExportIntoCalc(benchmark::State& state) {
    if (!setup->error.isEmpty()) {
        state.SkipWithError(qPrintable(setup->error));
        return;
    }
    const QList<QStringList> rows = Rows(static_cast<int>(state.range(0)));
    const SheetExportJob job{rows, QStringLiteral("/data/QERVO_2026.DAT"), setup->resources,
                             QStringLiteral(CALC_BRIDGE_PROGRAM)};
    // Warm-up: the bridge and the form open once outside the measurement.
    {
        SheetExport warmUp;
        QEventLoop loop;
        QObject::connect(&warmUp, &SheetExport::Finished, &loop, &QEventLoop::quit);
        // One row is enough to open everything. The inner scope destroys this exporter before the
        // measured one is made.
        warmUp.Start({rows.mid(0, 1), job.loadedPath, job.resourcesFolder, job.bridgeProgram});
        loop.exec();
    }
    qint64 cells = 0;
    qint64 longestStallMs = 0;
    int cellsAtLongestStall = 0;  // where in the export the longest stall ended
    for (auto _ : state) {
        SheetExport exporter;
        SheetExport::Timing timing;
        timing.pokesInFlight = static_cast<int>(state.range(1));
        exporter.SetTiming(timing);
        SheetExportResult result;
        QEventLoop loop;
        // Copies the result out before quitting, so that it can be read after exec returns.
        QObject::connect(&exporter, &SheetExport::Finished, &loop, [&](const SheetExportResult& r) {
            result = r;
            loop.quit();
        });
        // A 10 ms tick stands in for the window: its longest gap is the
        // longest time the window could not paint.
        QElapsedTimer sinceTick;
        sinceTick.start();
        QTimer tick;
        int cellsAnswered = 0;
        QObject::connect(&exporter, &SheetExport::Progress,
                         [&](int sent, int /*total*/) { cellsAnswered = sent; });
        // restart() returns the time since the last tick and starts the next gap in one step. A
        // free loop gives about 10 ms; a loop blocked for 250 ms gives a gap of at least that.
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 gap = sinceTick.restart();
            if (gap > longestStallMs) {
                longestStallMs = gap;
                cellsAtLongestStall = cellsAnswered;
            }
        });
        // The default coarse timer may shift its ticks by some percent, which would blur the gaps.
        tick.setTimerType(Qt::PreciseTimer);
        tick.start(10);
        exporter.Start(job);
        loop.exec();
        if (!result.messages.isEmpty()) {
            state.SkipWithError(
                qPrintable(result.messages.join(" | ") +
                           QStringLiteral(" after %1 cells").arg(result.cellsSent)));
            return;
        }
        cells += result.cellsAccepted;
    }
    // kIsRate divides by the elapsed time, which is wall time because of UseRealTime. Work done in
    // other processes would not show in this one's CPU time.
    state.counters["cells_per_s"] =
        benchmark::Counter(static_cast<double>(cells), benchmark::Counter::kIsRate);
    state.counters["longest_stall_ms"] = static_cast<double>(longestStallMs);
    state.counters["stall_at_cells"] = cellsAtLongestStall;
}
// Arguments: rows, pokes sent ahead of their answers.
BENCHMARK(BM_ExportIntoCalc)
    ->Args({10000, 16})
    ->Args({10000, SheetExport::Timing{}.pokesInFlight})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Setup s;
    setup = &s;
    s.error = StartEverything(s);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The pid is 0 when the office is not running, and kill with 0 would signal this program's own
    // group. The wait lets the office end before its profile folder is removed.
    if (s.office.processId() > 0) {
        ::kill(-static_cast<pid_t>(s.office.processId()), SIGTERM);
        s.office.waitForFinished(10000);
    }
    return 0;
}
