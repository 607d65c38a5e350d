#pragma once
// The Breath station's device check run: the cycle in its check mode (the
// recall with no subject, no photo, nothing written to the data file and no
// test told to the programme); the analyzer's value ends the run.
#include "common/device_check/check_runner.h"

class BreathStation;

class BreathCheckRunner : public CheckRunner {
    Q_OBJECT
  public:
    explicit BreathCheckRunner(BreathStation& station);
    ~BreathCheckRunner() override;

    Programme* programme() override;
    std::string AnalyzerIdentity() const override;
    bool Begin(std::string& refusal) override;
    void LetGo() override;
    void NoteCheck(const CheckRun& run, const CheckOutcome& outcome) override;

  private:
    BreathStation& station_;
};
