#pragma once
// The QERVO station's device check run: the measurement cycle in its check
// mode (no photo, nothing stored), started when the analyzer is ready.
#include "common/device_check/check_runner.h"

class QervoStation;
struct CycleOutcome;

class QervoCheckRunner : public CheckRunner {
    Q_OBJECT
  public:
    explicit QervoCheckRunner(QervoStation& station);
    ~QervoCheckRunner() override;

    Programme* programme() override;
    std::string AnalyzerIdentity() const override;
    bool Begin(std::string& refusal) override;
    void LetGo() override;
    void NoteCheck(const CheckRun& run, const CheckOutcome& outcome) override;

  private:
    void CycleStepped(const CycleOutcome& outcome);

    QervoStation& station_;
    bool waitingForReady_ = false;
};
