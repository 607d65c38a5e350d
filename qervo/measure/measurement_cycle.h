#pragma once
// One breath test after another as the station sees it: the pending record,
// the start and stop commands, the analyzer's state frames and the result that
// becomes a stored record. No window: the owner feeds it events, draws what it
// reports in `display()` and tells the operator what the outcomes say.
#include <QRgb>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "qervo/analyzer/wire_protocol.h"
#include "qervo/camera/photo_files.h"
#include "qervo/settings/station_config.h"
#include "qervo/store/record_file.h"
#include "qervo/store/stored_test.h"

class AnalyzerLink;
class SerialPort;

// What the cycle needs from the outside; each has the station's default.
struct CycleIo {
    std::function<bool()> portOpen;                // the port is open
    std::function<void(const char*)> send;         // a write, result not checked
    std::function<std::uint64_t()> freeDiskSpace;  // FreeDiskSpace
    std::function<void()> shutterSound;            // none: silent
};
// The analyzer link's port and the volume of the program folder's data; no sound.
CycleIo StationCycleIo(SerialPort& port, const ProgramFolder& program);

// What the measure dialog shows; the cycle keeps it and the dialog draws it.
struct CycleDisplay {
    std::string resultText = "Ready";
    QRgb resultFill = 0;  // 0: no fill
    std::string unitText;
    StateMarks marks{.ready = true};
    bool subjectChoiceEnabled = true;
};

// What an event changed, and what the operator is to be told of it.
struct CycleOutcome {
    bool displayChanged = false;  // texts, fill or marks
    bool subjectChoiceChanged = false;
    int appendedRecord = -1;  // store index of a record just stored, else -1
    // The result's photo could not be moved: why. Nothing was stored.
    std::string photoError;
    // A result was appended: how its write went (a record that could not be
    // written is kept in memory and has its index all the same).
    std::optional<AppendResult> stored;
    // A device check's result: the analyzer's value (nothing is stored), or
    // none when the analyzer gave a verdict.
    std::optional<double> checkValue;
    bool checkResult = false;  // a result of a device check arrived
};

enum class StartCommand { Start, FastStart };
enum class StartOutcome {
    Ignored,   // no port, or the analyzer is not ready
    Sent,      // the command went out and the test is armed
    DiskFull,  // refused: less than kFreeSpaceThreshold free (kDiskFullText)
    Refused,   // refused by the testing programme (startRefusal() says why); nothing sent
};

// Asked before a start command goes out: empty to let it go, or why not.
using StartGuard = std::function<std::string(const TestRecord& pending)>;

inline constexpr char kDiskFullText[] = "Disk full !!!\r\nBackup data file.";

class MeasurementCycle {
  public:
    // Reads and keeps `settings` (the last result kind); stored results are
    // appended to `records`, photos go beneath `program`. The test's steps
    // move `link` on.
    MeasurementCycle(const ProgramFolder& program, StationConfig& settings, RecordFile& records,
                     AnalyzerLink& link, CycleIo io);
    // Tests: talk to a stand-in for the port and the volume.
    void ReplaceIo(CycleIo io) { io_ = std::move(io); }
    // A measure dialog opens: no test pending, nothing allowed, nothing shown
    // yet, no photo.
    void Reset();
    // Told of every frame that answers the main view's link check, so that
    // the view's connected flag follows while the dialog has the frames.
    void SetPresenceListener(std::function<void(PresenceOutcome)> listener) {
        presenceListener_ = std::move(listener);
    }

    // The testing programme's say on each start; none: every start may go.
    void SetStartGuard(StartGuard guard) { startGuard_ = std::move(guard); }
    // Why the last start was Refused.
    const std::string& startRefusal() const { return startRefusal_; }
    // A device check runs the analyzer: its result is shown and reported in
    // the outcome's checkValue, with no photo and nothing stored.
    void SetCheckRun(bool on) { checkRun_ = on; }
    bool checkRun() const { return checkRun_; }

    // Copies the subject's ID and name into the pending record.
    void SelectSubject(const SubjectEntry& subject);
    // Start, Enter and Fast start. Does nothing without a port or before "END".
    StartOutcome Start(StartCommand command);
    // Stop: sends the stop command whenever a port is open, and arms the test.
    void Stop();
    // Receive-ok with the latest frame (zero-terminated, at most 255 bytes).
    CycleOutcome OnFrame(const char* frame);

    const TestRecord& pending() const { return pending_; }
    bool startAllowed() const { return startAllowed_; }
    bool armed() const { return pending_.testTime != 0; }
    const CycleDisplay& display() const { return display_; }
    // The camera's latest picture and the current photo's paths.
    PhotoState& photo() { return photo_; }

  private:
    void SendAndArm(const char* command);
    void SetDisplayText(const std::string& text);
    void ShowResult(const DecodedResult& result);
    void ShowCheckResult(const DecodedResult& result, CycleOutcome& outcome);
    // Returns false when the result procedure was abandoned (photo move failed).
    bool OnResult(const char* frame, CycleOutcome& outcome);

    ProgramFolder program_;
    StationConfig& settings_;
    RecordFile& records_;
    AnalyzerLink& link_;
    CycleIo io_;
    std::function<void(PresenceOutcome)> presenceListener_;
    StartGuard startGuard_;
    std::string startRefusal_;
    bool checkRun_ = false;
    TestRecord pending_{};
    bool startAllowed_ = false;
    CycleDisplay display_;
    PhotoState photo_;
};
