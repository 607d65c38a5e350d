#pragma once
// What the operator is told about the data files, and which failures end the
// station: the record file layer only reports, this layer decides.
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
// Shows the message of a load or create result (none when it went well but
// for the note about a damaged file). Returns result.ok().
bool ReportLoadResult(const RecordFileResult& result);
// Shows "Data file open fail" when a rewrite or a saved set failed. Returns result.ok().
bool ReportWriteResult(const RecordFileResult& result);

// Appends `record` to `file`. No memory to grow ends the station with -1 after
// its message. A record that cannot be written stays in memory: the operator
// is told why and what to do, and may try again at once. Returns the new
// record's index.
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
// fails the operator is told and asked to try again. False when the operator
// declines: the station must stay open.
bool SaveBeforeExit(RecordFile& file);
// The year rollover's file half: loads (or creates) this year's file in
// `file`, the old year's records released first, and returns how the load
// went. Waits (does nothing, returns none) while results of the old year
// cannot be written.
std::optional<RecordFileResult> RollOver(RecordFile& file);
// RollOver with its message shown; ends the station with -1 when the load
// fails. (For callers outside the event loop: the window shows it itself.)
// The year rollover's file half: loads (or creates) this year's file in
// `file`, the old year's records released first. Ends the station with -1
// when the load fails. Waits (does nothing) while results of the old year
// cannot be written.
void RollOverOrExit(RecordFile& file);
