#pragma once
// What the operator is told about the data files, and which failures end the
// station: the record file layer only reports, this layer decides.
#include <functional>
#include <optional>
#include <string>

#include "platform/message_box.h"
#include "qervo/store/record_file.h"

class QWidget;

inline constexpr char kGrowFailedText[] = "Memory allaocation fail. Back up data file";
inline constexpr char kSnapshotFailedText[] = "Data file creation fail";

// The question after a record could not be written: why, what to do, and
// whether to try again now. `pending` records are only in memory.
std::string NotSavedQuestion(const RecordFileResult& failed, std::int32_t pending);

// The message of a load or create result: none when it went well but for the
// note about a damaged file.
std::optional<MessageRequest> LoadResultMessage(const RecordFileResult& result);
// Opens the message of a load or create result (none when it went well but
// for the note about a damaged file) without waiting for it. Returns result.ok().
bool ReportLoadResult(const RecordFileResult& result);
// Opens "Data file open fail" when a rewrite or a saved set failed. Returns result.ok().
bool ReportWriteResult(const RecordFileResult& result);

// Appends `record` to `file`, its messages opened without waiting (as
// AppendMessages does, application-modal). No memory to grow ends the station
// with -1 once its message is answered. A record that cannot be written stays
// in memory: the operator is told why and what to do, and may try again.
// Returns the new record's index.
int AppendOrExit(RecordFile& file, const TestRecord& record, bool monthlySnapshot);
// What a test's append tells the operator while the measure dialog keeps
// handling the analyzer's frames: each box window-modal over `window`, never
// waited for, at most one open for each cause (a cause that comes again while
// its box is up brings its text up to date). The station ends (-1) once the
// message about no memory to grow is answered.
class AppendMessages {
  public:
    AppendMessages(QWidget& window, RecordFile& file) : window_(window), file_(file) {}
    void Tell(const AppendResult& result);

  private:
    void AskToRetry(const RecordFileResult& failed);

    QWidget& window_;
    RecordFile& file_;
    MessageSlot growFailed_;
    MessageSlot notSaved_;
    MessageSlot snapshotFailed_;
};

// Writes records still only in memory before the station ends; while that
// fails the operator is asked (window-modal over `window`, nothing waits) to
// try again. Then `done(true)` once nothing is left only in memory (at once
// when nothing was), or `done(false)` when the operator declines: the station
// must stay open. Nothing is called when `window` goes before the answer.
void SaveBeforeExit(QWidget* window, RecordFile& file, std::function<void(bool saved)> done);
// The year rollover's file half: loads (or creates) this year's file in
// `file`, the old year's records released first, and returns how the load
// went. Waits (does nothing, returns none) while results of the old year
// cannot be written.
std::optional<RecordFileResult> RollOver(RecordFile& file);
// RollOver with its message opened without waiting; the station ends with -1
// once a failed load's message is answered. (For callers outside a window: the
// main view tells it itself.)
void RollOverOrExit(RecordFile& file);
