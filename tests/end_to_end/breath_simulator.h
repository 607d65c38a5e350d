#pragma once
// The analyzer of the Breath station's end-to-end tests: our simulator program
// speaking the Breath protocol on a pseudo-terminal, entered in a port folder
// as COM5 (the port index 4 a new BREATH.CFG opens), answering `result`.
#include <QProcess>
#include <filesystem>
#include <string>

#include "tests/support/event_pump.h"

class BreathSimulator {
  public:
    BreathSimulator(const std::string& portsFolder, const QString& result) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(ANALYZER_SIM_PATH,
                       {"--breath", "--folder", QString::fromStdString(portsFolder), "--port", "5",
                        "--quiet", "--pause", "100", "--result", result});
        ready_ = PumpUntil(100, 50, [&] { return std::filesystem::exists(portsFolder + "COM5"); });
    }
    ~BreathSimulator() {
        process_.terminate();
        process_.waitForFinished(5000);
    }
    // Started and entered in the port folder.
    bool running() const { return ready_; }

  private:
    QProcess process_;
    bool ready_ = false;
};
