#include "qervo/measure/measure_dialog.h"

#include <unistd.h>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>
#include <cstring>

#include "common/controls/image_button.h"
#include "common/controls/text_button.h"
#include "common/serial/serial_port.h"
#include "platform/message_box.h"
#include "platform/resources.h"
#include "platform/sound.h"
#include "qervo/camera/camera_preview.h"
#include "qervo/camera/camera_session.h"
#include "qervo/camera/photo_files.h"
#include "qervo/camera/photo_view.h"
#include "qervo/camera/select_video_dialog.h"
#include "qervo/measure/measure_case_panel.h"
#include "qervo/measure/measure_dialog_state.h"
#include "qervo/results/record_list.h"
#include "qervo/subjects/photo_folder_name.h"
#include "qervo/subjects/subject_text.h"
#include "resources/qervo/dialogs/measure_dialog_table.h"

namespace {

// The result and unit displays write in the protocol's result colour.
QColor ResultTextColour() {
    return QColor(kResultTextColour.red, kResultTextColour.green, kResultTextColour.blue);
}

// Cells of the record list drawn as plain one-line texts with their grid
// edges: the list is redrawn whole for every stored test (the new row goes on
// top), and the general item drawing (style queries, text layout for eliding)
// and the table's own grid lines cost several times more.
class PlainCellDelegate : public QStyledItemDelegate {
  public:
    PlainCellDelegate(QTableView* view, QColor gridColour)
        : QStyledItemDelegate(view), gridColour_(gridColour) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const QRect& cell = option.rect;
        const bool selected = (option.state & QStyle::State_Selected) != 0;
        if (selected) {
            painter->fillRect(cell, option.palette.highlight());
        }
        painter->setPen(
            option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        DrawCellText(painter, option, index.data().toString());
        // The grid: each cell's last row and column of pixels, where the table
        // draws its grid lines.
        painter->fillRect(cell.left(), cell.bottom(), cell.width(), 1, gridColour_);
        painter->fillRect(cell.right(), cell.top(), 1, cell.height(), gridColour_);
    }

  private:
    // Each text is laid out once and kept: after a stored test every row moves
    // down one place and is drawn again with the same texts. A text wider than
    // its cell (a column narrowed by hand) is clipped to the cell.
    void DrawCellText(QPainter* painter, const QStyleOptionViewItem& option,
                      const QString& text) const {
        const QRect& cell = option.rect;
        const QStaticText& laidOut = LaidOut(text, option.font);
        const QSizeF size = laidOut.size();
        const QPointF topLeft(cell.left() + kCellMargin,
                              cell.top() + (cell.height() - size.height()) / 2);
        const bool fits = size.width() <= cell.width() - 2 * kCellMargin;
        if (!fits) {
            painter->save();
            painter->setClipRect(cell.adjusted(0, 0, -kCellMargin, 0));
        }
        painter->drawStaticText(topLeft, laidOut);
        if (!fits) {
            painter->restore();
        }
    }

    const QStaticText& LaidOut(const QString& text, const QFont& font) const {
        if (font != cacheFont_ || laidOut_.size() >= kMaxLaidOut) {
            laidOut_.clear();
            cacheFont_ = font;
        }
        auto found = laidOut_.find(text);
        if (found == laidOut_.end()) {
            QStaticText entry(text);
            entry.setTextFormat(Qt::PlainText);
            entry.setPerformanceHint(QStaticText::AggressiveCaching);
            entry.prepare(QTransform(), font);
            found = laidOut_.insert(text, entry);
        }
        return *found;
    }

    // A few screens of cells; the list shows far fewer at a time.
    static constexpr qsizetype kMaxLaidOut = 4096;
    mutable QHash<QString, QStaticText> laidOut_;
    mutable QFont cacheFont_;
    static constexpr int kCellMargin = 3;
    QColor gridColour_;
};

constexpr int kIconResource = 128;
constexpr int kMarkIds[4] = {kReadyMark, kBlowingMark, kAnalyzingMark, kCompletionMark};

QFont ResultFont(int pixelHeight) {
    QFont font(QStringLiteral("Courier New"));
    font.setPixelSize(pixelHeight);
    font.setWeight(QFont::Bold);
    return font;
}

// Names for assistive tools where the table's text does not say what a control
// does; the state marks take theirs from the table. The result display reads
// as the text it shows, with its name as the description.
void NameControls(const DialogControls& controls) {
    const std::pair<int, const char*> names[] = {
        {kSubjectChoice, "Subject ID"},
        {kSubjectName, "Subject name"},
        {kResultDisplay, "Result"},
        {kUnitDisplay, "Unit"},
        {kStartButton, "Start"},
        {kFastStartButton, "Fast start"},
        {kStopButton, "Stop"},
        {kOkButton, "OK"},
        {kPreviewFrame, "Camera picture"},
        {kRecordList, "Stored tests of the subject"},
    };
    for (const auto& [id, name] : names) {
        if (QWidget* widget = controls.widget(id)) {
            widget->setAccessibleName(QString::fromLatin1(name));
        }
    }
}

}  // namespace

std::vector<int> SubjectOrder(const std::vector<SubjectEntry>& subjects) {
    std::vector<int> order;
    if (subjects.empty()) {
        return order;
    }
    for (int i = 1; i < static_cast<int>(subjects.size()); ++i) {
        order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return std::strncmp(subjects[a].id, subjects[b].id, sizeof(SubjectEntry::id)) < 0;
    });
    order.insert(order.begin(), 0);
    return order;
}

std::vector<int> RecordsOfSubject(std::span<const TestRecord> records, const char* id) {
    std::vector<int> rows;
    rows.reserve(records.size() + 100);
    for (int i = 0; i < static_cast<int>(records.size()); ++i) {
        if (std::strncmp(records[i].id, id, sizeof(TestRecord::id)) == 0) {
            rows.push_back(i);
        }
    }
    return rows;
}

void MeasureDialogState::ShowOutcome(const CycleOutcome& outcome) {
    if (outcome.displayChanged || outcome.subjectChoiceChanged) {
        ShowCycleState();
    }
    if (outcome.appendedRecord >= 0) {
        recordList->AppendRow(outcome.appendedRecord);
    }
    // The boxes open without waiting: the frames that follow are handled
    // while they are up.
    if (!outcome.photoError.empty()) {
        photoMessage.Tell(&dialog, outcome.photoError);
    }
    if (outcome.stored) {
        appendMessages.Tell(*outcome.stored);
    }
}

void MeasureDialogState::StartTest(StartCommand command) {
    switch (cycle.Start(command)) {
        case StartOutcome::DiskFull:
            DefaultBeep();
            diskFullMessage.Tell(&dialog, kDiskFullText);
            break;
        case StartOutcome::Refused:
            DefaultBeep();
            startRefusedMessage.Tell(&dialog, cycle.startRefusal());
            if (casePanel != nullptr) {
                casePanel->Refresh();
            }
            break;
        default:
            break;
    }
}

namespace {

// Sets what a display shows and draws it again, only when that changed: a
// state line that leaves a display as it was costs no drawing.
void ShowOnDisplay(TextButton& display, const std::string& text, QRgb fill) {
    constexpr int kFontB = 1;
    if (display.text == text && display.fillColour == fill && display.fontChoice == kFontB) {
        return;
    }
    display.text = text;
    display.fontChoice = kFontB;
    display.fillColour = fill;
    display.update();
}

}  // namespace

void MeasureDialogState::ShowCycleState() {
    const CycleDisplay& shown = cycle.display();
    ShowOnDisplay(*resultDisplay, shown.resultText, shown.resultFill);
    ShowOnDisplay(*unitDisplay, shown.unitText, 0);
    const bool states[4] = {shown.marks.ready, shown.marks.blowing, shown.marks.analyzing,
                            shown.marks.completion};
    for (int i = 0; i < 4; ++i) {
        marks[i]->setChecked(states[i]);
    }
    subjectChoice->setEnabled(shown.subjectChoiceEnabled);
}

void MeasureDialogState::SubjectChanged() {
    const int selected = subjectChoice->currentIndex();
    if (selected < 0 || selected >= static_cast<int>(subjectOrder.size())) {
        subjectName->setText(QStringLiteral("Anybody"));
        return;
    }
    const SubjectEntry& subject = station.subjects().at(subjectOrder[selected]);
    cycle.SelectSubject(subject);
    subjectName->setText(DecodeSubjectText(subject.name, sizeof(subject.name)));
    if (casePanel != nullptr) {
        casePanel->SetSubject(DecodeSubjectText(subject.id, sizeof(subject.id)).toStdString());
    }
    recordList->SetRows(RecordsOfSubject(station.records().records(), subject.id));

    // The operator sees the list change under a short wait cursor. The wait
    // runs in the event loop, not nested in this handler: the window keeps
    // answering, and the view may delete the dialog meanwhile (a lost link)
    // without pulling the combobox out from under its own signal.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ++waitCursors;
    QTimer::singleShot(kSubjectChangeWaitMs, &dialog, [this] { EndSubjectWait(); });
}

void MeasureDialogState::EndSubjectWait() {
    dialog.update();
    QApplication::restoreOverrideCursor();
    --waitCursors;
}

void MeasureDialogState::PreviewTick() {
    if (!dialog.isVisible()) {
        return;
    }
    // The picture shown now is the one a "BRE" before the next tick writes.
    PhotoState& photo = cycle.photo();
    photo.cameraChoice = cameras != nullptr ? cameras->choice() : 0;
    photo.frameImage = PreviewFrame(cameras, station.folder());
    preview->Show(photo.frameImage);
}

void MeasureDialogState::OpenCameras() {
    if (station.settings().webCam == 0) {
        return;  // no camera: the placeholder is shown and photos show it
    }
    cameras = new CameraSession(&dialog);
    QObject::connect(cameras, &CameraSession::selectionNeeded, &dialog, [this] { AskForCamera(); });
    QObject::connect(cameras, &CameraSession::moduleFailed, &dialog, [this](const QString& error) {
        // Told once the session has finished its own call.
        QTimer::singleShot(0, &dialog,
                           [this, error] { OpenMessage(&dialog, CameraModuleFailureText(error)); });
    });
    cameras->Open();
}

void MeasureDialogState::AskForCamera() {
    auto* select = new SelectVideoDlg(cameras->capture(0), cameras->capture(1), &dialog);
    cameraSelection = select;
    QObject::connect(select, &QDialog::finished, &dialog, [this, select] {
        // The answer is handed over once the dialog (which reads both
        // cameras on its timer) is gone.
        const int answer = select->answer();
        QObject::connect(select, &QObject::destroyed, cameras,
                         [cameras = cameras, answer] { cameras->Select(answer); });
        select->deleteLater();
    });
    select->open();
}

void MeasureDialogState::ReleaseCameras() {
    delete cameraSelection.data();  // its answer no longer matters
    if (cameras != nullptr) {
        cameras->Release();
    }
    cycle.photo().frameImage = QImage();
}

void MeasureDialogState::ShowSelectedPhoto() {
    const QModelIndexList selected = recordList->selectionModel()->selectedRows();
    if (selected.isEmpty()) {
        return;
    }
    int row = selected.front().row();
    for (const QModelIndex& index : selected) {
        row = std::min(row, index.row());
    }
    const int recordIndex = recordList->RecordIndexAtRow(row);
    const auto& records = station.records().records();
    if (recordIndex < 0 || recordIndex >= static_cast<int>(records.size())) {
        return;
    }
    const TestRecord& record = records[static_cast<std::size_t>(recordIndex)];
    const TestRecord& chosen = cycle.pending();
    // The folder is the chosen subject's, made as for a photo; a record without
    // a photo names the folder itself, which cannot be read as a picture.
    const PhotoFolderOpen folder =
        OpenPhotoFolder(station.folder(), PhotoFolderName(chosen.id, sizeof(chosen.id)));
    if (folder.fd >= 0) {
        ::close(folder.fd);
    }
    const std::string path = PhotoFolder(station.folder(), chosen.id) +
                             (record.photoFlag == 1 ? PhotoFileName(record) : std::string());
    if (photoView == nullptr) {
        photoView = new PhotoView(&dialog);
    }
    const std::string error = ShowPhotoFile(*photoView, path);
    if (!error.empty()) {
        OpenMessage(&dialog, error);
    }
}

std::string CameraModuleFailureText(const QString& error) {
    return "The camera module could not be loaded: " + error.toStdString() +
           "\r\nThe camera is not used; photos show the placeholder picture.";
}

MeasureDialog::MeasureDialog(QervoStation& station, std::function<void()> clearDeviceChangeFlag,
                             QWidget* parent)
    : QDialog(parent), d_(std::make_unique<MeasureDialogState>(*this, station)) {
    MeasureDialogState& d = *d_;
    d.clearDeviceChangeFlag = std::move(clearDeviceChangeFlag);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    d.controls = BuildDialog(*this, kMeasureDialogTable);
    // A sizing border: the operator may resize the dialog; the list follows.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // Not placed at the table's corner: it opens centred over the main window,
    // as every dialog a command opens does.
    setWindowIcon(LoadIconResource(kIconResource));

    d.subjectChoice = d.controls.get<QComboBox>(kSubjectChoice);
    d.subjectChoice->setInsertPolicy(QComboBox::NoInsert);
    d.subjectName = d.controls.get<QLabel>(kSubjectName);
    for (int i = 0; i < 4; ++i) {
        d.marks[i] = d.controls.get<QCheckBox>(kMarkIds[i]);
        // Only the station sets the marks: clicks and keys pass them by.
        d.marks[i]->setAttribute(Qt::WA_TransparentForMouseEvents);
        d.marks[i]->setFocusPolicy(Qt::NoFocus);
    }
    d.columnUnit = static_cast<float>(d.subjectName->width()) / 20.0f;

    const std::pair<int, int> pictures[] = {
        {kStartButton, 176}, {kOkButton, 174}, {kFastStartButton, 173}, {kStopButton, 172}};
    for (const auto& [id, bitmap] : pictures) {
        auto* button = d.controls.get<ImageButton>(id);
        button->SetImage(bitmap, 1.0f, 0.0f, QColor(0, 0, 0));
        button->setAutoDefault(false);
    }

    d.resultDisplay = d.controls.get<TextButton>(kResultDisplay);
    d.resultDisplay->fontA = ResultFont(25);
    d.resultDisplay->fontB = ResultFont(50);
    d.resultDisplay->textColour = ResultTextColour();
    d.resultDisplay->border = 1;
    d.unitDisplay = d.controls.get<TextButton>(kUnitDisplay);
    d.unitDisplay->textColour = ResultTextColour();
    d.unitDisplay->border = 0;
    for (TextButton* display : {d.resultDisplay, d.unitDisplay}) {
        display->setFocusPolicy(Qt::NoFocus);
        display->setAutoDefault(false);
    }

    // The record list: the subject's stored tests, newest first.
    d.recordList = new RecordListView(this);
    ReplaceControl(d.controls, kRecordList, d.recordList);
    QStyleOptionViewItem listOption;
    listOption.initFrom(d.recordList);
    const QColor gridColour = QColor::fromRgba(static_cast<QRgb>(d.recordList->style()->styleHint(
        QStyle::SH_Table_GridLineColor, &listOption, d.recordList)));
    d.recordList->setItemDelegate(new PlainCellDelegate(d.recordList, gridColour));
    d.recordList->setShowGrid(false);
    d.recordList->InitColumns(d.columnUnit, 1);
    d.recordList->BindRecords(&station.records().records());

    NameControls(d.controls);
    if (station.programme() != nullptr) {
        // The testing programme's line goes below the dialog's own controls.
        d.casePanel = new MeasureCasePanel(station, this);
        const int panelHeight = d.casePanel->sizeHint().height();
        d.casePanel->setGeometry(0, height(), width(), panelHeight);
        resize(width(), height() + panelHeight);
    }
    d.startDialogSize = size();
    d.startListSize = d.recordList->size();

    // The station hands the cycle's outcomes here while the dialog reads the
    // frames, and tells of a frame that answered the link check.
    connect(&station, &QervoStation::cycleStepped, this,
            [this](const CycleOutcome& outcome) { d_->ShowOutcome(outcome); });
    connect(&station, &QervoStation::linkCheckAnswered, this, &MeasureDialog::linkCheckAnswered);
    ListenToFrames(true);
    station.link().StartTest();

    d.preview = new CameraPreview(d.controls.widget(kPreviewFrame));
    d.OpenCameras();
    d.ShowCycleState();

    d.subjectOrder = SubjectOrder(station.subjects().entries());
    {
        const QSignalBlocker quiet(d.subjectChoice);
        for (int index : d.subjectOrder) {
            const SubjectEntry& subject = station.subjects().at(index);
            d.subjectChoice->addItem(DecodeSubjectText(subject.id, sizeof(subject.id)));
        }
        d.subjectChoice->setCurrentIndex(d.subjectOrder.empty() ? -1 : 0);
    }
    connect(d.subjectChoice, &QComboBox::currentIndexChanged, this,
            [this] { d_->SubjectChanged(); });
    d.SubjectChanged();

    connect(d.controls.get<QPushButton>(kStartButton), &QPushButton::clicked, this,
            [this] { d_->StartTest(StartCommand::Start); });
    connect(d.controls.get<QPushButton>(kFastStartButton), &QPushButton::clicked, this,
            [this] { d_->StartTest(StartCommand::FastStart); });
    connect(d.controls.get<QPushButton>(kStopButton), &QPushButton::clicked, this,
            [this] { d_->cycle.Stop(); });
    connect(d.controls.get<QPushButton>(kOkButton), &QPushButton::clicked, this,
            [this] { OkClicked(); });
    connect(d.recordList, &QAbstractItemView::doubleClicked, this,
            [this] { d_->ShowSelectedPhoto(); });

    d.previewTimer = startTimer(kPreviewTimerPeriodMs);
    qApp->installEventFilter(this);
    d.started = true;
}

MeasureDialog::~MeasureDialog() {
    qApp->removeEventFilter(this);
    d_->ReleaseCameras();          // the selection dialog goes before the cameras it shows
    while (d_->waitCursors > 0) {  // waits that end with the dialog
        QApplication::restoreOverrideCursor();
        --d_->waitCursors;
    }
    // The view reads the frames again from here on (it watches for the end).
    ListenToFrames(false);
}

void MeasureDialog::ListenToFrames(bool on) {
    if (on) {
        d_->station.SetFrameReader(FrameReader::Cycle);
    } else if (listeningToFrames()) {
        d_->station.SetFrameReader(FrameReader::None);
    }
}

bool MeasureDialog::listeningToFrames() const {
    return d_->station.frameReader() == FrameReader::Cycle;
}

QWidget* MeasureDialog::control(int id) const {
    return d_->controls.widget(id);
}

void MeasureDialog::ClearRows() {
    d_->recordList->SetRows({});
}

bool MeasureDialog::eventFilter(QObject* watched, QEvent* event) {
    if (IsMarkClick(watched, event)) {
        return true;  // only the station sets the state marks
    }
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) {
        return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) {
        return false;
    }
    if (static_cast<QWidget*>(watched)->window() != this) {
        return false;
    }
    if (d_->casePanel != nullptr && d_->casePanel->Owns(watched)) {
        d_->casePanel->RecordRefusal();  // Enter on the remark or the button
        return true;
    }
    EnterPressed();
    return true;
}

bool MeasureDialog::IsMarkClick(QObject* watched, QEvent* event) const {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            return std::find(std::begin(d_->marks), std::end(d_->marks), watched) !=
                   std::end(d_->marks);
        default:
            return false;
    }
}

void MeasureDialog::EnterPressed() {
    if (d_->station.link().state() == LinkState::TestStarted) {
        // Start runs once the key's own handling is over, as a click on it would.
        QMetaObject::invokeMethod(
            this, [this] { d_->StartTest(StartCommand::Start); }, Qt::QueuedConnection);
        return;
    }
    // The dialog's ordinary Enter: its buttons are owner-drawn and never the
    // default button, so Enter is the dialog's OK, which closes it.
    accept();
}

void MeasureDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (!d_ || !d_->started) {
        return;
    }
    const QSize grown = size() - d_->startDialogSize;
    d_->recordList->resize(d_->startListSize + grown);
    if (d_->casePanel != nullptr) {
        const int panelHeight = d_->casePanel->height();
        d_->casePanel->setGeometry(0, height() - panelHeight, width(), panelHeight);
    }
}

void MeasureDialog::timerEvent(QTimerEvent* event) {
    if (event->timerId() == d_->previewTimer) {
        d_->PreviewTick();
        return;
    }
    QDialog::timerEvent(event);
}

void MeasureDialog::OkClicked() {
    if (!d_->marks[0]->isChecked() || !d_->cycle.startAllowed()) {
        return;
    }
    d_->ReleaseCameras();  // the cameras are let go before the close
    CloseDialog(true);
}

void MeasureDialog::accept() {
    setResult(QDialog::Accepted);
    CloseDialog(true);
}

void MeasureDialog::reject() {
    setResult(QDialog::Rejected);
    d_->ReleaseCameras();
    CloseDialog(true);
}

void MeasureDialog::CloseDialog(bool clearDeviceChange) {
    if (clearDeviceChange && d_->clearDeviceChangeFlag) {
        d_->clearDeviceChangeFlag();
    }
    close();
}

void MeasureDialog::closeEvent(QCloseEvent* event) {
    // Every way out tells the view once; the view takes the frames back.
    if (!d_->closeTold) {
        d_->closeTold = true;
        emit finished(result());
    }
    killTimer(d_->previewTimer);
    d_->previewTimer = 0;
    d_->ReleaseCameras();  // every way out lets the cameras go
    event->accept();
}
