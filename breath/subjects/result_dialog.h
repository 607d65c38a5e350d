#pragma once
// The Breath result dialog (dialog 152): the stored tests of a data file with
// their filter (period, ID, level by mode), applied by "O.K"; "Data File"
// shows another Breath data file; "Printer" prints the list as it stands. It shows the station's
// own file of the year until another is chosen, and follows its new tests. Exit and Escape close
// the dialog, and the main view, told by finished(), hides it to show it again
// later where it was. Resizing moves the list's right and bottom edges with
// the dialog's.
#include <QDialog>
#include <memory>
#include <span>
#include <string>

#include "breath/results/breath_result_filter.h"
#include "breath/store/breath_test_file.h"
#include "common/controls/dialog_builder.h"

class BreathStation;
class QPrinter;
class QProgressDialog;
class QTimer;
class TablePrintJob;
class BreathSubjectListView;
class BreathTestListModel;

class BreathResultDialog : public QDialog {
    Q_OBJECT
  public:
    // Without a station the dialog shows only files chosen with "Data File".
    explicit BreathResultDialog(QWidget* parent = nullptr);
    explicit BreathResultDialog(const BreathStation& station, QWidget* parent = nullptr);
    ~BreathResultDialog() override;

    QWidget* control(int id) const { return controls_.widget(id); }
    BreathSubjectListView* list() const { return list_; }
    int rowCount() const;
    QString cellText(int row, int column) const;
    // The data file shown ("" before any).
    const std::string& shownPath() const { return shownPath_; }

    // What "O.K" does: the filter as the controls hold it, applied.
    void ApplyFilter();
    // What choosing a file after "Data File" does: the file is read off this
    // thread; dataFileShown follows once it is shown (or refused, with a message).
    void ShowDataFile(const QString& path);
    // The filter the controls hold now.
    BreathResultFilter FilterFromControls() const;
    // What choosing a printer after "Printer" does: the rows listed now are
    // printed a page part at a time; printEnded follows.
    void PrintTo(QPrinter* printer);
    bool printing() const { return printJob_ != nullptr; }

  signals:
    void dataFileShown(bool shown);
    void printEnded(bool printed);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void SetUpButtons();
    void NameControls();
    void SetUpList();
    void ChooseDataFile();
    void ShowStationFile();
    void ShowRecords(const std::string& path);
    void FillFilterControls();
    std::span<const BreathTestRecord> Tests() const;
    void ChoosePrinter();
    void PrintStep();
    void EndPrint();

    const BreathStation* station_ = nullptr;
    DialogControls controls_;
    BreathSubjectListView* list_ = nullptr;
    BreathTestListModel* model_ = nullptr;
    // Another data file than the station's own; null while the station's is shown.
    std::shared_ptr<const BreathTestArray> otherFile_;
    std::string shownPath_;
    BreathResultFilter filter_;
    std::unique_ptr<QPrinter> printer_;
    std::unique_ptr<TablePrintJob> printJob_;
    std::vector<BreathTestRecord> printTests_;  // the rows being printed, as they were
    QTimer* printTimer_ = nullptr;
    QProgressDialog* printProgress_ = nullptr;
    // Distances from the list's right and bottom edges to the dialog's.
    int rightMargin_ = 0;
    int bottomMargin_ = 0;
};
