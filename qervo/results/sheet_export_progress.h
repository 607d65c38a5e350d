#pragma once
// The progress of a spreadsheet export, with Cancel. It appears only when the
// export takes longer than a moment, and closes itself when the export ends.
#include <QProgressDialog>

class QProgressBar;
class SheetExport;

class SheetExportProgress : public QProgressDialog {
    Q_OBJECT
  public:
    // Follows the export from now on; shows itself after showAfterMs.
    SheetExportProgress(SheetExport* exporter, QWidget* parent, int showAfterMs = 500);

  private:
    void OnProgress(int cellsDone, int cellsTotal);

    QProgressBar* bar_ = nullptr;
    bool done_ = false;
};
