#pragma once
// The Breath measure dialog (MeasureDialog): the subject typed
// or chosen, Measure, the analyzer's stages on four marks, the large result
// display, the camera picture and the subject's stored tests, newest first. Modeless and
// kept for the whole run: the main view hides and shows it, so the cycle, the
// record and the link survive hiding. The camera is in use only while the
// dialog shows (and until a test under way when it was hidden has ended).
#include <QDialog>
#include <QFont>
#include <QImage>
#include <QTimer>

#include "common/controls/dialog_builder.h"

class BreathCamera;
class BreathStation;
struct BreathSubjectEntry;
class TextButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QStandardItemModel;
class QTableView;

// The camera picture drawn unscaled at the top-left corner of its area.
class BreathPreview : public QWidget {
    Q_OBJECT
  public:
    explicit BreathPreview(QWidget* area);
    void Show(const QImage& picture);
    const QImage& picture() const { return picture_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage picture_;
};

class BreathMeasureDialog : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kPreviewPeriodMs = 30;

    // Runs and draws `station`'s cycle. `displayFont` is the main view's
    // 30-pixel bold Courier New. The preview shows the station's still frame;
    // `camera` (nullptr when the web camera is not used) is opened while the
    // live picture runs and the dialog shows.
    BreathMeasureDialog(BreathStation& station, QFont displayFont, BreathCamera* camera = nullptr,
                        QWidget* parent = nullptr);
    // Releases the camera.
    ~BreathMeasureDialog() override;

    // Starts the live picture and opens the camera (the main view does so when
    // the camera is in use); from then on every showing of the dialog does.
    void StartPreview();
    bool previewRunning() const { return previewTimer_.isActive(); }
    // The selection dialog's answer: the subject goes into the edits and the
    // record; with none chosen only the cycle is told.
    void SubjectChosen(const BreathSubjectEntry* chosen);
    // The testing programme's line: the case of the subject typed, with its
    // countdown; null while the programme is off.
    QLabel* caseNotice() const { return caseNotice_; }

    QWidget* control(int id) const { return controls_.widget(id); }
    // The test list's rows now (tests and the accessibility checks read them).
    int listRows() const;
    QString listText(int row, int column) const;
    BreathPreview& preview() const { return *preview_; }

  public slots:
    void accept() override;
    void reject() override;

  signals:
    // OK, Exit, Escape or the close box: the main view hides the dialog.
    void toggleRequested();
    // The select button: the main view runs the subject selection.
    void selectSubjectRequested();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void SetUpButtons();
    void SetUpDisplay(const QFont& displayFont);
    void SetUpList();
    void NameControls();
    void MeasurePressed();
    void ShowCycle();
    // Lists the stored tests of the record's subject, newest first.
    void ShowSubjectTests();
    void PreviewTick();
    void ReleaseCameraWhenIdle();
    // The testing programme's line below the dialog's controls (programme on).
    void AddCaseNotice();
    void ShowCase();

    BreathStation& station_;
    BreathCamera* camera_ = nullptr;
    bool previewWanted_ = false;   // StartPreview was called
    bool releasePending_ = false;  // hidden during a test: the camera goes at its end
    DialogControls controls_;
    TextButton* display_ = nullptr;
    QCheckBox* marks_[4] = {};
    QTableView* list_ = nullptr;
    QStandardItemModel* listModel_ = nullptr;
    BreathPreview* preview_ = nullptr;
    QTimer previewTimer_;
    QSize listMargins_;  // from the list's right and bottom edges to the dialog's
    // The subject's confirmation case and its countdown; null while the programme is off.
    QLabel* caseNotice_ = nullptr;
};
