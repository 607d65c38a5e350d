#pragma once
// The result dialog (dialog 152; `ResultDialog`): browses the tests of one data
// file through filters (period, ID, level or verdict), newest first; saves the
// filtered set, prints the list and hands the chosen test's photo and the
// filtered set to the windows that show and export them. Modeless: Exit hides
// it, and it keeps its filter while it lives.
//
// It is given what it works on: the current data file's records (owned by the
// store, which appends to them), the current file's path, the registered
// subjects, and the functions that read and write other data files.
#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/controls/dialog_builder.h"
#include "qervo/results/result_files.h"
#include "qervo/results/result_filter.h"
#include "qervo/settings/station_config.h"
#include "qervo/store/record_array.h"
#include "qervo/store/stored_test.h"
#include "resources/qervo/dialogs/result_dialog_table.h"

class RecordListView;
class QDate;
class QPrinter;
class QProgressDialog;
class QTimer;
class RecordListModel;
class ResultPrintJob;

using RecordLoader = std::function<LoadedRecords(const std::string& path)>;
using RecordSaver = std::function<bool(const std::string& path, std::span<const TestRecord>)>;

class ResultDialog : public QDialog {
    Q_OBJECT
  public:
    // `currentRecords` stays owned by its store and may grow while the dialog
    // lives; `currentPath` names its file. The dialog starts showing nothing:
    // call LoadFile(currentPath) to show the current file.
    ResultDialog(RecordsRef currentRecords, std::string currentPath,
                 std::vector<SubjectEntry> subjects, RecordLoader loader = LoadResultFile,
                 RecordSaver saver = SaveResultFile, QWidget* parent = nullptr);
    ~ResultDialog() override;

    // Loads a data file: the current file from the store's records, any other
    // from disk. On a refusal the operator is told and what was shown stays.
    bool LoadFile(const std::string& path);
    // The current data file changed (the year's end): when the dialog showed
    // the old one it loads the new one.
    void CurrentFileChanged(RecordsRef currentRecords, const std::string& currentPath);
    void SetSubjects(std::vector<SubjectEntry> subjects);

    const std::string& loadedPath() const { return loadedPath_; }
    bool showsCurrentFile() const;
    int recordCount() const { return recordCount_; }
    // The records that passed the filter, in file order (what Save writes and
    // the spreadsheet receives); rows of the list are the same, newest first.
    std::vector<TestRecord> FilteredRecords() const;
    int rowCount() const;
    QString CellText(int row, int column) const;
    RecordListView* list() const { return list_; }
    // The test of the selected row (the topmost of several); none when no row is.
    std::optional<TestRecord> ChosenRecord() const;
    QWidget* control(int id) const { return controls_.widget(id); }
    // Puts the photo view in the place of the placeholder button 1217 (650 x 490 pixels).
    void SetPhotoButton(QWidget* photoButton);
    bool printing() const;

  public slots:
    // The store appended records to the current file: those passing the
    // filter in force appear at the top of the list.
    void RecordsAppended();
    // The subject chosen in the selection dialog: its ID goes into the ID edit
    // and the ID filter's All box is unchecked.
    void SetChosenId(const QString& id);
    // OK: reads the filter and shows the passing records.
    void ApplyFilterFromControls();
    // What File and Save do with the file the operator chose.
    void OpenChosenFile(const QString& path);
    void SaveChosenFile(const QString& path);
    // Prints the list to a printer the operator has set up; long jobs run a
    // part at a time with a progress window and Cancel.
    void PrintTo(QPrinter* printer);

  signals:
    void SelectIdRequested();
    void ExcelRequested();
    // The photo of the chosen test ("NULL" when the file lies in no Data folder).
    void PhotoRequested(const QString& photoPath);
    void PrintEnded(bool printed);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void SetUpControls();
    void FitToScreen();
    void ConnectControls();
    void ShowLoaded(std::string path);
    void ResetFilterControls();
    void ShowEmptyFile();
    void SetPickers(const QDate& from, const QDate& to);
    void ShowRows(std::vector<int> passing);
    void PeriodAllClicked(bool checked);
    void PickerDateChanged();
    void ClearRadios();
    void RowChosen();
    void ChooseFileToOpen();
    void ChooseFileToSave();
    void ChoosePrinter();
    void PrintStep();
    void EndPrint();
    FilterControls ReadControls() const;
    std::optional<FileDates> Dates() const;
    std::span<const TestRecord> Shown() const;

    RecordsRef currentRecords_;
    std::string currentPath_;
    std::vector<SubjectEntry> subjects_;
    RecordLoader loader_;
    RecordSaver saver_;

    DialogControls controls_;
    RecordListView* list_ = nullptr;

    std::string loadedPath_;
    RecordArray ownRecords_;  // another file's records
    RecordsRef shown_;        // the current file's or ownRecords_
    int recordCount_ = 0;
    std::optional<FileDates> dates_;
    ResultFilter filter_;

    QSize startDialogSize_;
    QSize startListSize_;
    bool loadedOnce_ = false;

    std::unique_ptr<QPrinter> printer_;
    std::unique_ptr<RecordListModel> printRows_;
    std::unique_ptr<ResultPrintJob> printJob_;
    QPointer<QProgressDialog> printProgress_;
    QTimer* printTimer_ = nullptr;
};
