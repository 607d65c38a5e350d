/*
 * Shows the state of a spreadsheet export and lets the operator cancel it. The exporter's Progress
 * signal moves the bar, and its Finished signal closes and deletes the dialog. done_ keeps the
 * delayed show from opening a dialog for an export that has already ended.
 */
#include "qervo/results/sheet_export_progress.h"

#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "qervo/results/sheet_export.h"

SheetExportProgress::SheetExportProgress(SheetExport* exporter, QWidget* parent, int showAfterMs)
    : QProgressDialog(parent) {
    setWindowTitle(QStringLiteral("Excel"));
    setLabelText(QStringLiteral("Sending the results to the spreadsheet..."));
    setAccessibleName(QStringLiteral("Spreadsheet export progress"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setAccessibleName(QStringLiteral("Cancel the spreadsheet export"));
    setCancelButton(cancel);
    // The bar is driven directly: QProgressDialog::setValue on a modal dialog
    // would pump events inside our handlers.
    bar_ = new QProgressBar(this);
    bar_->setAccessibleName(QStringLiteral("Cells sent to the spreadsheet"));
    bar_->setRange(0, 0);  // busy until the spreadsheet is open
    setBar(bar_);
    setWindowModality(Qt::WindowModal);
    // Reaching the full count must not close or reset the dialog; only the exporter's Finished
    // signal ends it.
    setAutoClose(false);
    setAutoReset(false);
    QTimer::singleShot(showAfterMs, this, [this] {
        if (!done_) {
            show();
        }
    });

    connect(this, &QProgressDialog::canceled, exporter, &SheetExport::Cancel);
    connect(exporter, &SheetExport::Progress, this, &SheetExportProgress::OnProgress);
    connect(exporter, &SheetExport::Finished, this, [this] {
        done_ = true;
        // Closing a QProgressDialog emits canceled, which would otherwise call Cancel on the
        // exporter.
        disconnect(this, &QProgressDialog::canceled, nullptr, nullptr);
        close();
        deleteLater();
    });
}

void SheetExportProgress::OnProgress(int cellsDone, int cellsTotal) {
    // The first report with a total ends the busy display; a total of 0 leaves it busy.
    if (cellsTotal > 0 && bar_->maximum() != cellsTotal) {
        bar_->setRange(0, cellsTotal);
    }
    bar_->setValue(cellsDone);
}
