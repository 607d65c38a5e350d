#pragma once
// The analyzer of the end-to-end tests: our simulator program on a
// pseudo-terminal, entered in a port folder as COM<port>; the QERVO station
// built on it as the program builds it; and the operator's click on a toolbar
// button of the main window.
#include <gtest/gtest.h>

#include <QAction>
#include <QProcess>
#include <QTest>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/controls/toolbar.h"
#include "qervo/settings/program_folder.h"
#include "qervo/settings/station_config.h"
#include "qervo/shell/application.h"
#include "qervo/shell/main_frame.h"
#include "qervo/shell/qervo_view.h"
#include "qervo/shell/startup.h"
#include "qervo/station/station_context.h"
#include "tests/support/event_pump.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/scratch_folder.h"

class SimulatedAnalyzer {
  public:
    SimulatedAnalyzer(const std::string& portsFolder, int port, const QString& result) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(ANALYZER_SIM_PATH, {"--folder", QString::fromStdString(portsFolder),
                                           "--port", QString::number(port), "--quiet", "--result",
                                           result, "--pause", "150", "--idle-end", "400"});
        const std::string entry = portsFolder + "COM" + std::to_string(port);
        ready_ = PumpUntil(100, 50, [&] { return std::filesystem::exists(entry); });
    }
    ~SimulatedAnalyzer() {
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    // Started and entered in the port folder.
    bool running() const { return ready_ && process_.state() == QProcess::Running; }

  private:
    QProcess process_;
    bool ready_ = false;
};

// The QERVO station in a scratch program folder (the placeholder picture in its
// Resources) with the simulator answering on COM5, started and its main window
// shown as the program does it. Ends with its window first, then its port.
class StationOnSimulator {
  public:
    static constexpr int kAnalyzerPort = 5;

    StationOnSimulator() : folder_(program_.path()) {}
    ~StationOnSimulator() {
        frame_.reset();
        if (station_) {
            station_->link().port().Close();
        }
    }

    // Writes QERVO.CFG with `settings` (on the simulator's port at 9600 bit/s)
    // and `subjects`, starts the simulator, then the station.
    ::testing::AssertionResult Start(StationConfig settings,
                                     const std::vector<SubjectEntry>& subjects) {
        std::filesystem::create_directories(program_.path() + "Resources");
        std::filesystem::copy_file(STATION_RUNTIME_FOLDER "no_image.bmp",
                                   program_.path() + "Resources/no_image.bmp");
        settings.comPort = kAnalyzerPort;
        settings.baudIndex = 4;
        if (!ConfigSave(folder_, settings, subjects)) {
            return ::testing::AssertionFailure() << "QERVO.CFG was not written";
        }
        scopedPorts_ = std::make_unique<ScopedStationPorts>(ports_.path());
        analyzer_ = std::make_unique<SimulatedAnalyzer>(ports_.path(), kAnalyzerPort, "0.045 H R");
        if (!analyzer_->running()) {
            return ::testing::AssertionFailure() << "the analyzer simulator did not start";
        }
        station_ = std::make_unique<QervoStation>(folder_);
        if (StationStartup(*station_) != 0) {
            return ::testing::AssertionFailure() << "the station's start-up failed";
        }
        frame_ = CreateMainFrame(*station_);
        ShowMainFrame(*frame_);
        return ::testing::AssertionSuccess();
    }

    const std::string& path() const { return program_.path(); }
    const ProgramFolder& folder() const { return folder_; }
    QervoStation& station() { return *station_; }
    QervoMainWindow& frame() { return *frame_; }
    QervoView& view() { return frame_->view(); }

  private:
    ScratchFolder program_;
    ScratchFolder ports_;
    ProgramFolder folder_;
    std::unique_ptr<ScopedStationPorts> scopedPorts_;
    std::unique_ptr<SimulatedAnalyzer> analyzer_;
    std::unique_ptr<QervoStation> station_;
    std::unique_ptr<QervoMainWindow> frame_;
};

inline void ClickToolButton(QervoMainWindow& frame, const char* toolTip) {
    for (QAction* action : frame.toolBar().CommandButtons()) {
        // The tool tip names the key after the text: "connect (F2)".
        if (action->toolTip().section(' ', 0, 0) == QLatin1String(toolTip)) {
            QWidget* button = frame.toolBar().widgetForAction(action);
            ASSERT_NE(button, nullptr) << toolTip;
            QTest::mouseClick(button, Qt::LeftButton);
            return;
        }
    }
    FAIL() << "no toolbar button " << toolTip;
}
