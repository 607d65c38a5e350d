#pragma once
// One QApplication for a whole test executable (created on first use), on the
// platform the test environment names (offscreen under ctest).
class QApplication;
QApplication& TestApp();
