#pragma once
// The analyzer of the end-to-end tests: our simulator program on a
// pseudo-terminal, entered in a port folder as COM<port>; and the operator's
// click on a toolbar button of the main window.
#include <gtest/gtest.h>

#include <QAction>
#include <QProcess>
#include <QTest>
#include <filesystem>
#include <string>

#include "common/controls/toolbar.h"
#include "qervo/shell/main_frame.h"
#include "tests/support/event_pump.h"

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

inline void ClickToolButton(CMainFrame& frame, const char* toolTip) {
    for (QAction* action : frame.toolBar().CommandButtons()) {
        if (action->toolTip() == toolTip) {
            QWidget* button = frame.toolBar().widgetForAction(action);
            ASSERT_NE(button, nullptr) << toolTip;
            QTest::mouseClick(button, Qt::LeftButton);
            return;
        }
    }
    FAIL() << "no toolbar button " << toolTip;
}
