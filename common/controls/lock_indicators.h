#pragma once
// The status bar's lock indicators of both main windows: "CAP", "NUM" and
// "SCRL" in sunken panels at its right end. The lock states are not known
// here, so they stay greyed.
class QStatusBar;

void AddLockIndicators(QStatusBar& bar);
