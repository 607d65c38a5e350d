#pragma once
// One Breath test after another: the four-state cycle that sends the recall
// and start commands, follows the analyzer's lines, fills the current record
// and asks for the photo when the breath sample is taken. No window: its owner
// feeds it the operator's presses and the received lines, draws what
// display() holds and tells the operator what the outcomes say.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "breath/station/breath_config.h"
#include "breath/station/breath_record.h"

enum class BreathCycleState {
    Idle,        // no test; received lines are ignored
    SubjectSet,  // the next Measure sends the recall command
    RecallSent,  // waiting for the analyzer's unit line
    Running,     // "$START" sent; the test runs until "END"
};

// What the cycle needs from the outside.
struct BreathCycleIo {
    std::function<bool()> portOpen;
    std::function<bool(const char*)> send;  // a write, result not checked
    // Saves the current still frame at `path`; the test goes on whatever happens.
    std::function<void(const std::string& path)> takePhoto;
    std::function<void()> shutterSound;
};

// What the measure dialog shows.
struct BreathDisplay {
    std::string resultText = "Ready";
    bool ready = false;
    bool blowing = false;
    bool analyzing = false;
    bool completion = false;
    std::string modeText;        // refreshed by each result
    bool previewFrozen = false;  // from the photo until "END"
};

// What a step changed.
struct BreathCycleOutcome {
    bool displayChanged = false;  // texts, marks or the preview's freeze
    bool stateChanged = false;
    // The running test's result arrived (once a test): the record holds it,
    // ready to be stored.
    bool testCompleted = false;
    // A device check's result arrived (once a check): its value, which goes
    // nowhere but to the check; the record and the data file stay as they were.
    std::optional<float> checkValue;
};

// What belongs to the running test alone, as the record's fields keep values
// from earlier tests.
struct BreathTestMoment {
    bool breathTaken = false;  // a breath-sample line arrived in this test
    std::string photoPath;     // the photo written in this test; "" when none
};

enum class MeasureOutcome {
    RecallSent,
    NotValidSubject,  // typed ID and name are not one entry of the table
    NoPort,           // subject set, but nothing can be sent
    Ignored,          // a test is under way
    Refused,          // refused by the testing programme; nothing sent
};

inline constexpr char kNotValidSubjectText[] = "Not a valid ID, Name set";

class BreathCycle {
  public:
    BreathCycle(BreathConfig& config, BreathRecord& record, std::string baseFolder,
                BreathCycleIo io);

    // The measure dialog was created: idle, the mode shown as set.
    BreathCycleOutcome Reset();
    // Measure with the ID and name typed (at most 9 and 19 characters are used).
    MeasureOutcome Measure(const std::string& typedId, const std::string& typedName);
    // The selection dialog closed; `chosen` is null when nothing was picked.
    // The next Measure sends the recall command whatever the state was.
    BreathCycleOutcome SubjectChosen(const BreathSubjectEntry* chosen);
    // One received line, without '$' and '\n'.
    BreathCycleOutcome OnFrame(std::string_view frame);
    // A device check: from idle, the recall command is sent with no subject,
    // and the run that follows takes no photo and fills no record; its result
    // comes as the outcome's checkValue. NoPort or Ignored (a test is under
    // way) send nothing.
    MeasureOutcome StartCheck();
    // Leaves check mode (idle again when a check was under way).
    BreathCycleOutcome EndCheck();
    bool checkRun() const { return checkRun_; }

    BreathCycleState state() const { return state_; }
    const BreathDisplay& display() const { return display_; }
    const std::string& lastPhotoPath() const { return lastPhotoPath_; }
    const BreathTestMoment& testMoment() const { return testMoment_; }

  private:
    void OnUnit(int unitIndex);
    void OnBreathTaken();
    void OnResult(float value);
    void OnCheckResult(float value);
    void OnEnd();
    // Returns whether the state changed.
    bool SetState(BreathCycleState state);
    void Send(const char* command);

    BreathConfig& config_;
    BreathRecord& record_;
    std::string baseFolder_;
    BreathCycleIo io_;
    BreathCycleState state_ = BreathCycleState::Idle;
    BreathDisplay display_;
    std::string lastPhotoPath_;
    BreathTestMoment testMoment_;
    bool resultTaken_ = false;  // the running test's result arrived already
    bool checkRun_ = false;     // the run is a device check: nothing of it is kept
    int checkUnit_ = 0;         // the check's unit, kept out of the record
};
