/*
 * Turns the results of loading, appending and flushing records into message texts, opens them as
 * boxes and acts on the answers. A load result goes through LoadResultMessage to one box or none,
 * while an append result can raise a grow, a write or a snapshot message. The boxes do not hold up
 * the caller, so what depends on an answer, such as another FlushPending or ending the program,
 * runs in a callback. Callbacks hold the RecordFile by reference, so the file must outlive an open
 * box.
 */
#include "qervo/record_messages/record_file_messages.h"

#include <QPointer>
#include <QWidget>
#include <cerrno>

#include "platform/clock.h"
#include "platform/file_problem.h"
#include "platform/message_box.h"
#include "platform/program_exit.h"
#include "qervo/store/data_folder.h"

namespace {

// The snapshot's failure: the system's text, then the folder and the cause.
std::string SnapshotFailedText(const RecordFileResult& snapshot) {
    std::string text = kSnapshotFailedText;
    text += '\n';
    text += CannotCreateFileText(snapshot.path, snapshot.errorNumber);
    return text;
}

// With 120 records counted and 118 loaded, the text names both numbers, then says where the copy
// is kept. An empty copyPath stands for a copy that could not be made.
std::string DamagedFileText(const std::string& path, const DamagedFile& damaged) {
    std::string text = path + " is damaged: its header counts " +
                       std::to_string(damaged.countedRecords) + " records, " +
                       std::to_string(damaged.loadedRecords) + " whole records could be loaded.";
    text += damaged.copyPath.empty()
                ? " No copy of the damaged file could be kept."
                : " A copy of the damaged file is kept as " + damaged.copyPath + ".";
    return text;
}

// What the operator can do about a write that failed, by its cause.
std::string WriteFailureAdvice(int errorNumber) {
    switch (errorNumber) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return "The disk that holds the data file is full: free some space on it "
                   "(back up and remove old files).";
        case EROFS:
            return "The disk that holds the data file is read-only: make it writable.";
        case EACCES:
        case EPERM:
            return "The station may not write the data file: give it write permission.";
        // Also taken for a result that carries no system error number.
        default:
            return "The disk reported an error: check the disk and its connection.";
    }
}

// One pending record gives "1 test result is not saved in ...", three give "3 test results are not
// saved in ...". The cause is added after a colon when there is one, and the advice follows on a
// line of its own.
std::string WriteFailureText(const RecordFileResult& result, std::int32_t pending) {
    std::string text = (pending == 1 ? std::string("1 test result is")
                                     : std::to_string(pending) + " test results are") +
                       " not saved in " + result.path;
    text += result.cause.empty() ? "." : ": " + result.cause + ".";
    return text + "\r\n" + WriteFailureAdvice(result.errorNumber);
}

// Tells the operator that records are only in memory and offers to try again
// until they are written or the operator declines; nothing waits for the answer.
void OfferRetry(QWidget* window, RecordFile& file, const RecordFileResult& failed) {
    // The pending count is read after the failed write, so the question tells how many records are
    // unsaved at this moment.
    OpenMessage(window, NotSavedQuestion(failed, file.pendingCount()), MessageButtons::YesNo,
                [window = QPointer<QWidget>(window), hadWindow = window != nullptr,
                 &file](MessageAnswer answer) {
                    // A null QPointer can mean that no window was given or that the window has
                    // since been destroyed. hadWindow tells the two apart: without a window the
                    // retry goes on, with a destroyed one it is dropped.
                    if (answer != MessageAnswer::Yes || (hadWindow && window == nullptr)) {
                        return;
                    }
                    const RecordFileResult retried = file.FlushPending();
                    if (!retried.ok()) {
                        // Each failed retry asks again with the new result, so the cause and the
                        // count in the text are those of the latest attempt.
                        OfferRetry(window, file, retried);
                    }
                });
}

}  // namespace

std::string NotSavedQuestion(const RecordFileResult& failed, std::int32_t pending) {
    return WriteFailureText(failed, pending) +
           "\r\nThe result stays shown and kept by the station: it is saved with the next "
           "test and when the program ends.\r\nTry to save it now?";
}

// A damaged file counts as loaded: its error is None, yet it brings a message. Callers therefore
// have to look at result.ok() for success and not at whether a message came back.
std::optional<MessageRequest> LoadResultMessage(const RecordFileResult& result) {
    switch (result.error) {
        case RecordFileError::None:
            if (result.damaged) {
                return MessageRequest{DamagedFileText(result.path, *result.damaged),
                                      MessageButtons::Ok};
            }
            return std::nullopt;
        case RecordFileError::CreateFailed:
            return MessageRequest{
                "Data file creation fail\n" + CannotCreateFileText(result.path, result.errorNumber),
                MessageButtons::Ok};
        case RecordFileError::BrokenFile:
            return MessageRequest{result.path + " is broken data file" +
                                      (result.cause.empty() ? "" : ": " + result.cause),
                                  MessageButtons::Ok};
        case RecordFileError::NoMemory:
            return MessageRequest{"Data buffer memory allocation fail", MessageButtons::YesNo};
        case RecordFileError::OpenFailed:
            // Which file and why: a folder or a pipe in its place is never waited on.
            return MessageRequest{
                "Data file open fail" +
                    (result.cause.empty() ? "" : "\r\n" + result.path + ": " + result.cause),
                MessageButtons::Ok};
        // These two errors belong to appending, not to loading. They are listed so that the switch
        // names them, and they fall through to the general text below.
        case RecordFileError::GrowFailed:
        case RecordFileError::SnapshotFailed:
            break;
    }
    return MessageRequest{"Data file open fail", MessageButtons::Ok};
}

bool ReportLoadResult(const RecordFileResult& result) {
    if (const std::optional<MessageRequest> message = LoadResultMessage(result)) {
        OpenMessage(nullptr, message->text, message->buttons);
    }
    return result.ok();
}

bool ReportWriteResult(const RecordFileResult& result) {
    if (!result.ok()) {
        OpenMessage(nullptr, "Data file open fail");
    }
    return result.ok();
}

int AppendOrExit(RecordFile& file, const TestRecord& record, bool monthlySnapshot) {
    const AppendResult result = file.Append(record, monthlySnapshot);
    // Running out of memory is handled first and alone: the program is about to end, so neither a
    // retry nor the snapshot's outcome is offered. The index is still returned at once, because
    // the exit waits for the answer.
    if (result.stored.error == RecordFileError::GrowFailed) {
        OpenMessage(nullptr, kGrowFailedText, MessageButtons::Ok, [&file](MessageAnswer) {
            file.FlushPending();  // earlier results kept in memory go with the station
            ExitProgram(-1);
        });
        return result.index;
    }
    if (!result.stored.ok()) {
        OfferRetry(nullptr, file, result.stored);
    }
    // Checked apart from the write above, since one append can fail at both; then two boxes are
    // opened.
    if (!result.snapshot.ok()) {
        OpenMessage(nullptr, SnapshotFailedText(result.snapshot));
    }
    return result.index;
}

// Follows the same order of causes as AppendOrExit, but through one slot for each cause, so a run
// of failing tests does not pile up boxes over the window.
void AppendMessages::Tell(const AppendResult& result) {
    if (result.stored.error == RecordFileError::GrowFailed) {
        growFailed_.Tell(&window_, kGrowFailedText, MessageButtons::Ok, [this](MessageAnswer) {
            file_.FlushPending();  // earlier results kept in memory go with the station
            ExitProgram(-1);
        });
        return;
    }
    if (!result.stored.ok()) {
        AskToRetry(result.stored);
    }
    if (!result.snapshot.ok()) {
        snapshotFailed_.Tell(&window_, SnapshotFailedText(result.snapshot));
    }
}

// The callback comes back here after a failed retry and so uses the notSaved_ slot again, with a
// fresh cause and count.
void AppendMessages::AskToRetry(const RecordFileResult& failed) {
    notSaved_.Tell(&window_, NotSavedQuestion(failed, file_.pendingCount()), MessageButtons::YesNo,
                   [this](MessageAnswer answer) {
                       if (answer != MessageAnswer::Yes) {
                           return;
                       }
                       const RecordFileResult retried = file_.FlushPending();
                       if (!retried.ok()) {
                           AskToRetry(retried);
                       }
                   });
}

void SaveBeforeExit(QWidget* window, RecordFile& file, std::function<void(bool saved)> done) {
    // With nothing pending no write is tried, and the default result leads straight to done(true).
    const RecordFileResult result =
        file.pendingCount() > 0 ? file.FlushPending() : RecordFileResult{};
    if (result.ok()) {
        done(true);
        return;
    }
    // Counted after the flush, so records that did get written are no longer in the number shown.
    const std::string text = WriteFailureText(result, file.pendingCount()) +
                             "\r\nThe program stays open until they are saved.\r\n"
                             "Try to save them now?";
    OpenMessage(window, text, MessageButtons::YesNo,
                [window = QPointer<QWidget>(window), hadWindow = window != nullptr, &file,
                 done = std::move(done)](MessageAnswer answer) mutable {
                    if (hadWindow && window == nullptr) {
                        return;  // the window went meanwhile
                    }
                    if (answer != MessageAnswer::Yes) {
                        done(false);
                        return;
                    }
                    // Starts over with the flush, so a retry that succeeds ends in done(true) and
                    // one that fails asks again. The callback is moved along, which is why the
                    // lambda is mutable; each box passes it on or calls it at most once.
                    SaveBeforeExit(window, file, std::move(done));
                });
}

std::optional<RecordFileResult> RollOver(RecordFile& file) {
    // Results not yet written belong to the old year's file: the switch waits for them.
    if (file.pendingCount() > 0 && !file.FlushPending().ok()) {
        // Nothing has been released or loaded yet, so the old year stays in use and the rollover
        // can be tried again later.
        return std::nullopt;
    }
    // The old year's records are released before the new year's are loaded.
    file.Release();
    // tm_year counts from 1900: a value of 130 selects the file of 2030. The folder stays the one
    // the file already uses.
    return file.Load(YearlyDataPath(file.folder(), LocalTime(ClockNow()).tm_year + 1900));
}

void RollOverOrExit(RecordFile& file) {
    const std::optional<RecordFileResult> loaded = RollOver(file);
    if (!loaded) {
        return;
    }
    const std::optional<MessageRequest> message = LoadResultMessage(*loaded);
    // Copied into a plain bool because the callback runs after `loaded` is gone. A damaged but
    // loaded file also shows a message, and its answer must not end the program.
    const bool failed = !loaded->ok();
    if (message) {
        OpenMessage(nullptr, message->text, message->buttons, [failed](MessageAnswer) {
            if (failed) {
                ExitProgram(-1);
            }
        });
    } else if (failed) {
        ExitProgram(-1);
    }
}
