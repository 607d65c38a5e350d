// qervo_soak: breath tests one after another, with no pause, through the
// QERVO station's main window and measure dialog on Qt's offscreen platform,
// against the analyzer simulator on a pseudo-terminal. Every 1,000 tests it
// prints the resident memory, the cost of a test over the last 1,000, the
// records in the data file and the tests whose result was never stored.
//
//   qervo_soak [tests] [folder] [pause]   default 10000 tests in a new folder
//                                         under /tmp, no pause between lines
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QTest>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/controls/toolbar.h"
#include "common/serial/serial_port.h"
#include "platform/message_box.h"
#include "qervo/measure/measure_dialog.h"
#include "qervo/measure/measure_dialog_state.h"
#include "qervo/settings/program_folder.h"
#include "qervo/settings/station_config.h"
#include "qervo/shell/application.h"
#include "qervo/shell/main_frame.h"
#include "qervo/shell/qervo_view.h"
#include "qervo/shell/startup.h"
#include "qervo/station/station_context.h"

namespace {

// Handles the events of up to `steps` steps of `milliseconds` each; ends early
// once `done()` is true. The soak drives the station from outside, as a test does.
template <typename Done>
bool PumpUntil(int steps, int milliseconds, Done done) {
    for (int i = 0; i < steps && !done(); ++i) {
        QElapsedTimer step;
        step.start();
        while (step.elapsed() < milliseconds) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, milliseconds);
        }
    }
    return done();
}

}  // namespace

namespace {

constexpr int kAnalyzerPort = 5;
constexpr int kReportEvery = 1000;

long ResidentKilobytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The count at the head of the data file.
std::int32_t RecordsOnDisk(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::int32_t count = -1;
    in.read(reinterpret_cast<char*>(&count), sizeof count);
    return in ? count : -1;
}

bool ClickToolButton(QervoMainWindow& frame, const char* toolTip) {
    for (QAction* action : frame.toolBar().CommandButtons()) {
        if (action->toolTip() == toolTip) {
            QTest::mouseClick(frame.toolBar().widgetForAction(action), Qt::LeftButton);
            return true;
        }
    }
    return false;
}

int Fail(const char* what) {
    std::fprintf(stderr, "qervo_soak: %s\n", what);
    return 1;
}

// The program folder: QERVO.CFG for the simulated analyzer on COM5, no camera.
bool PrepareFolder(const std::string& folder) {
    std::filesystem::create_directories(folder + "Resources");
    std::filesystem::copy_file(STATION_RUNTIME_FOLDER "no_image.bmp",
                               folder + "Resources/no_image.bmp",
                               std::filesystem::copy_options::overwrite_existing);
    StationConfig settings{};
    settings.resultKind = 1;
    settings.lowThreshold = 0.07f;
    settings.highThreshold = 0.15f;
    settings.comPort = kAnalyzerPort;
    settings.baudIndex = 4;
    return ConfigSave(ProgramFolder(folder), settings, {{"NONE", "ANYBODY"}, {"S1", "Soak"}}).ok();
}

int Soak(int tests, const std::string& folder, int pauseMs) {
    if (!PrepareFolder(folder)) {
        return Fail("cannot write QERVO.CFG");
    }
    const std::string ports = folder + "ports/";
    std::filesystem::create_directories(ports);
    setenv("STATION_PORTS", ports.c_str(), 1);
    QProcess analyzer;
    analyzer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    analyzer.start(ANALYZER_SIM_PATH, {"--folder", QString::fromStdString(ports), "--port",
                                       QString::number(kAnalyzerPort), "--quiet", "--result",
                                       "0.045 N R,0.210 H R,0.080 L R", "--pause",
                                       QString::number(pauseMs), "--idle-end", "1000"});
    if (!PumpUntil(100, 50, [&] { return std::filesystem::exists(ports + "COM5"); })) {
        return Fail("the analyzer simulator did not start");
    }

    int messages = 0;
    SetMessageResponder([&](const MessageRequest& request) {
        ++messages;
        std::fprintf(stderr, "message: %s\n", request.text.c_str());
        return MessageAnswer::Ok;
    });
    QervoStation station{ProgramFolder(folder)};
    if (StationStartup(station) != 0) {
        return Fail("the station did not start");
    }
    std::unique_ptr<QervoMainWindow> frame = CreateMainFrame(station);
    ShowMainFrame(*frame);
    QervoView& view = frame->view();
    if (!ClickToolButton(*frame, "connect") ||
        !PumpUntil(100, 100, [&] { return view.connected(); })) {
        return Fail("no link to the analyzer");
    }
    ClickToolButton(*frame, "measure");
    QPointer<MeasureDialog> dialog = view.measureDialog();
    if (dialog == nullptr) {
        return Fail("no measure dialog");
    }
    qobject_cast<QComboBox*>(dialog->control(kSubjectChoice))->setCurrentIndex(1);
    // The analyzer reports ready while idle (once a second); each test ends with it too.
    PumpUntil(100, 10, [&] { return dialog->state().cycle.startAllowed(); });

    std::printf("%8s %10s %12s %10s %6s\n", "tests", "RSS KiB", "ms per test", "on disk", "lost");
    const int before = station.records().count();
    int lost = 0;
    auto blockStart = std::chrono::steady_clock::now();
    for (int test = 1; test <= tests; ++test) {
        if (!PumpUntil(5000, 1, [&] { return dialog->state().cycle.startAllowed(); })) {
            std::fprintf(stderr, "test %d: the dialog never allowed a start\n", test);
            return 1;
        }
        const int expected = station.records().count() + 1;
        QTest::mouseClick(dialog->control(kStartButton), Qt::LeftButton);
        // A result frame that never reaches the dialog leaves the test unstored:
        // counted, and the soak goes on with the next test.
        if (!PumpUntil(3000, 1, [&] { return station.records().count() == expected; })) {
            ++lost;
        }
        if (test % kReportEvery == 0) {
            const auto now = std::chrono::steady_clock::now();
            const double ms = std::chrono::duration<double, std::milli>(now - blockStart).count();
            std::printf("%8d %10ld %12.2f %10d %6d\n", test, ResidentKilobytes(), ms / kReportEvery,
                        RecordsOnDisk(station.records().path()) - before, lost);
            std::fflush(stdout);
            blockStart = std::chrono::steady_clock::now();
        }
    }
    const int stored = RecordsOnDisk(station.records().path()) - before;
    std::printf("tests run %d, records on disk %d, results lost %d, messages %d\n", tests, stored,
                lost, messages);
    dialog->close();
    frame.reset();
    station.link().port().Close();
    SetMessageResponder({});
    return stored == tests && messages == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const int tests = argc > 1 ? std::atoi(argv[1]) : 10000;
    std::string folder = argc > 2 ? argv[2] : "";
    const int pauseMs = argc > 3 ? std::atoi(argv[3]) : 0;
    if (folder.empty()) {
        char pattern[] = "/tmp/qervo-soak-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            return Fail("cannot make a folder under /tmp");
        }
        folder = pattern;
    }
    if (folder.back() != '/') {
        folder += '/';
    }
    std::printf("qervo_soak: %d tests in %s\n", tests, folder.c_str());
    return Soak(tests, folder, pauseMs);
}
