#pragma once
// One Breath test after another: the four-state cycle that sends the recall
// and start commands, follows the analyzer's lines, fills the current record
// and asks for the photo when the breath sample is taken. No window: the
// measure dialog feeds it the operator's presses and the received lines, and
// draws what display() holds whenever displayChanged() is emitted.
#include <QByteArray>
#include <QObject>
#include <functional>
#include <string>

#include "breath/station/breath_config.h"
#include "breath/subjects/breath_record.h"

enum BreathCycleState {
    CycleIdle = 0,        // no test; received lines are ignored
    CycleSubjectSet = 1,  // the next Measure sends the recall command
    CycleRecallSent = 2,  // waiting for the analyzer's unit line
    CycleRunning = 3,     // "$START" sent; the test runs until "END"
};

// What the cycle needs from the outside.
struct BreathCycleIo {
    std::function<bool()> portOpen;
    std::function<int(const char*)> send;  // result not checked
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

enum class MeasureOutcome {
    RecallSent,
    NotValidSubject,  // typed ID and name are not one entry of the table
    NoPort,           // subject set, but nothing can be sent
    Ignored,          // a test is under way
};

inline constexpr char kNotValidSubjectText[] = "Not a valid ID, Name set";

class BreathCycle : public QObject {
    Q_OBJECT
  public:
    BreathCycle(BreathConfig& config, BreathRecord& record, std::string baseFolder,
                BreathCycleIo io, QObject* parent = nullptr);

    // The measure dialog was created: idle, the mode shown as set.
    void Reset();
    // Measure with the ID and name typed (at most 9 and 19 characters are used).
    MeasureOutcome Measure(const std::string& typedId, const std::string& typedName);
    // The selection dialog closed; `chosen` is null when nothing was picked.
    // The next Measure sends the recall command whatever the state was.
    void SubjectChosen(const BreathSubjectEntry* chosen);

    BreathCycleState state() const { return state_; }
    const BreathDisplay& display() const { return display_; }
    const std::string& lastPhotoPath() const { return lastPhotoPath_; }

  public slots:
    // One received line, without '$' and '\n'.
    void OnFrame(const QByteArray& frame);

  signals:
    void displayChanged();
    // The cycle moved to another state (the card poll runs only while idle).
    void stateChanged(BreathCycleState state);

  private:
    void OnUnit(int unitIndex);
    void OnBreathTaken();
    void OnResult(float value);
    void OnEnd();
    void SetState(BreathCycleState state);
    void Send(const char* command);

    BreathConfig& config_;
    BreathRecord& record_;
    std::string baseFolder_;
    BreathCycleIo io_;
    BreathCycleState state_ = CycleIdle;
    BreathDisplay display_;
    std::string lastPhotoPath_;
};
