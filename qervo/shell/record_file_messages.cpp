/*
 * Turns the results of record file calls into operator messages and decides which failures end the
 * program. The two Report functions show the message and return whether the caller may go on;
 * AppendOrExit and RollOverOrExit pass their results through them and exit with -1 on false. A
 * damaged file or a failed monthly snapshot is reported without ending the station.
 */
#include "qervo/shell/record_file_messages.h"

#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/program_exit.h"
#include "qervo/store/data_folder.h"

namespace {

void ReportDamagedFile(const std::string& path, const DamagedFile& damaged) {
    std::string text = path + " is damaged: its header counts " +
                       std::to_string(damaged.countedRecords) + " records, " +
                       std::to_string(damaged.loadedRecords) + " whole records could be loaded.";
    text += damaged.copyPath.empty()
                ? " No copy of the damaged file could be kept."
                : " A copy of the damaged file is kept as " + damaged.copyPath + ".";
    ShowMessage(text);
}

}  // namespace

bool ReportLoadResult(const RecordFileResult& result) {
    switch (result.error) {
        case RecordFileError::None:
            // Damage comes with error None: the whole records were loaded, so the operator gets a
            // note and the caller still sees success.
            if (result.damaged) {
                ReportDamagedFile(result.path, *result.damaged);
            }
            return true;
        case RecordFileError::CreateFailed:
            ShowMessage("Data file creation fail");
            return false;
        case RecordFileError::BrokenFile:
            ShowMessage(result.path + " is broken data file");
            return false;
        case RecordFileError::NoMemory:
            ShowMessage("Data buffer memory allocation fail", MessageButtons::YesNo);
            return false;
        case RecordFileError::OpenFailed:
        case RecordFileError::GrowFailed:
        case RecordFileError::SnapshotFailed:
            ShowMessage("Data file open fail");
            return false;
    }
    // Reached only by a value outside the cases above, which counts as a failure.
    return false;
}

bool ReportWriteResult(const RecordFileResult& result) {
    if (!result.ok()) {
        ShowMessage("Data file open fail");
    }
    return result.ok();
}

int AppendOrExit(RecordFile& file, const TestRecord& record, bool monthlySnapshot) {
    const AppendResult result = file.Append(record, monthlySnapshot);
    // Tested ahead of ReportWriteResult, which would give this failure the general open message.
    if (result.stored.error == RecordFileError::GrowFailed) {
        ShowMessage("Memory allaocation fail. Back up data file");
        ExitProgram(-1);
    }
    if (!ReportWriteResult(result.stored)) {
        ExitProgram(-1);
    }
    // The record itself is stored by now, so its index is still returned.
    if (!result.snapshot.ok()) {
        ShowMessage("Data file creation fail");
    }
    return result.index;
}

void RollOverOrExit(RecordFile& file) {
    // The old year's records are released before the new year's are loaded.
    file.Release();
    // tm_year counts from 1900: 125 + 1900 picks the file of 2025.
    if (!ReportLoadResult(file.Load(YearlyDataPath(LocalTime(ClockNow()).tm_year + 1900)))) {
        ExitProgram(-1);
    }
}
