#pragma once
// The station's result dialog (ResultDialog) with the windows it hands work to:
// it shows this year's data file and follows the record file (new tests,
// the year's end) and the subject table; its ID button opens the selection
// dialog, its Excel button the spreadsheet export with its progress, and its
// photo button shows the chosen test's photo, opening the "Photo View" window
// when it is clicked.
#include <QObject>
#include <QPointer>
#include <QString>

#include "qervo/results/sheet_export.h"

class PhotoButton;
class ResultDialog;
class PhotoView;
class QWidget;
class QervoStation;
struct SheetExportResult;

class StationResults : public QObject {
    Q_OBJECT
  public:
    // `station` and `owner` outlive this object; the dialogs are owner's
    // children, and this object deletes them.
    StationResults(QervoStation& station, QWidget* owner);
    ~StationResults() override;

    // Creates the dialog hidden (once). It loads the current data file when it
    // is first shown: a list over a million records takes longer to set up
    // than the rest of the start.
    void Create();
    // Shows the dialog (created and loaded when needed) and brings it to the front.
    void Show();
    // The current data file changed (the year's end): a dialog that showed the
    // former file shows the new one.
    void CurrentFileChanged();

    ResultDialog* dialog() const;
    PhotoButton* photoButton() const;
    PhotoView* photoView() const;
    SheetExport& sheetExport() { return export_; }

  private:
    void ConnectStation();
    // Ctrl+Shift+P in the result dialog: the chosen test's case as a PDF form
    // in the Forms folder (testing programme on).
    void AddCaseFormAction();
    void WriteCaseForm();
    void ChooseId();
    void ExportToSheet();
    void ExportFinished(const SheetExportResult& result);
    void PhotoChosen(const QString& path);
    void ShowPhotoView();
    void SubjectsChanged();

    QervoStation& station_;
    QWidget* owner_;
    QPointer<ResultDialog> dialog_;
    bool loaded_ = false;  // the dialog has loaded a file
    QPointer<PhotoButton> photoButton_;
    QPointer<PhotoView> photoView_;
    QString chosenPhoto_;  // the photo asked for (the button may show the stock picture instead)
    SheetExport export_;
};
