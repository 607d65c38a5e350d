#pragma once
// What the operator is told about the data files, and which failures end the
// station: the record file layer only reports, this layer decides.
#include "qervo/store/record_file.h"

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
// Writes records still only in memory before the station ends; while that
// fails the operator is told and asked to try again. False when the operator
// declines: the station must stay open.
bool SaveBeforeExit(RecordFile& file);
// The year rollover's file half: loads (or creates) this year's file in
// `file`, the old year's records released first. Ends the station with -1
// when the load fails. Waits (does nothing) while results of the old year
// cannot be written.
void RollOverOrExit(RecordFile& file);
