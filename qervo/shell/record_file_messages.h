#pragma once
// What the operator is told about the data files, and which failures end the
// station: the record file layer only reports, this layer decides.
#include "qervo/store/record_file.h"

// Shows the message of a load or create result (none when it went well but
// for the note about a damaged file). Returns result.ok().
bool ReportLoadResult(const RecordFileResult& result);
// Shows "Data file open fail" when a rewrite or a saved set failed. Returns result.ok().
bool ReportWriteResult(const RecordFileResult& result);

// Appends `record` to `file`; a record that cannot be stored ends the station
// with -1 after its message. Returns the new record's index.
int AppendOrExit(RecordFile& file, const TestRecord& record, bool monthlySnapshot);
// The year rollover's file half: loads (or creates) this year's file in
// `file`, the old year's records released first. Ends the station with -1
// when the load fails.
void RollOverOrExit(RecordFile& file);
