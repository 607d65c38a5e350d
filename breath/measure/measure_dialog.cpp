/*
 * Runs the measuring window on top of a BreathStation, which owns the cycle, the record and the
 * stored tests. Button presses and the chosen subject go to the station; its signals come back and
 * redraw the display, the marks and the test list from its current state. A timer draws the camera
 * picture while the dialog shows. Closing, OK and Escape only emit toggleRequested, so hiding is
 * left to the receiver. The camera is opened by StartPreview and released after hiding, but not
 * before a test under way has ended.
 */
#include "breath/measure/measure_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>

#include "breath/measure/breath_camera.h"
#include "breath/measure/breath_photo.h"
#include "breath/measure/breath_protocol.h"
#include "breath/measure/breath_test_texts.h"
#include "breath/station/breath_station.h"
#include "common/controls/header_ctrl.h"
#include "common/controls/image_button.h"
#include "common/controls/text_button.h"
#include "platform/message_box.h"
#include "platform/resources.h"
#include "resources/breath/dialogs/measure_dialog_table.h"

namespace {

constexpr int kIconResource = 128;
constexpr int kSelectPicture = 191;
constexpr int kMeasurePicture = 192;
constexpr int kExitPicture = 188;
constexpr int kUpArrow = 134;
constexpr int kDownArrow = 186;
const QColor kBlue(0, 0, 255);

// Same order as the marks array in ShowCycle, which pairs the two by index.
constexpr int kMarkIds[4] = {kBreathMeasureReadyMark, kBreathMeasureBlowingMark,
                             kBreathMeasureAnalyzingMark, kBreathMeasureCompletionMark};

struct ListColumn {
    const char* title;
    int characters;
};
// Widths are in characters, scaled to pixels in SetUpList. The columns must stay in the order of
// the texts from BreathRowTexts.
constexpr ListColumn kListColumns[] = {{"NO", 7},    {"ID", 10},   {"Name", 20}, {"Result", 10},
                                       {"Date", 10}, {"Time", 10}, {"Mode", 8},  {"Low", 8},
                                       {"Hi", 8},    {"Photo", 45}};

QString FromStation(const std::string& text) {
    return QString::fromLocal8Bit(text.c_str());
}

}  // namespace

// The preview is a child of its area and takes the area's size once, here; it does not follow
// later size changes. Mouse events pass through to what lies below.
BreathPreview::BreathPreview(QWidget* area) : QWidget(area) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(area->rect());
    setAccessibleName(QStringLiteral("Camera picture"));
}

void BreathPreview::Show(const QImage& picture) {
    picture_ = picture;
    update();
}

void BreathPreview::paintEvent(QPaintEvent*) {
    // Before the first picture nothing is drawn and the area's own background stays.
    if (picture_.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.drawImage(0, 0, picture_);
}

BreathMeasureDialog::BreathMeasureDialog(BreathStation& station, QFont displayFont,
                                         BreathCamera* camera, QWidget* parent)
    : QDialog(parent), station_(station), camera_(camera) {
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    // The controls must exist before the set-up calls below, which look them up by id.
    controls_ = BuildDialog(*this, kBreathMeasureDialogTable);
    // Lifts the size limits so that the dialog can be resized; resizeEvent then fits the list to
    // the new size.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const QIcon icon = LoadIconResource(kIconResource);
    setWindowIcon(icon);

    const BreathSettings& settings = station_.config().settings;
    controls_.get<QLabel>(kBreathMeasureModeText)->setText(ModeName(settings.mode));
    controls_.get<QLabel>(kBreathMeasureLowText)
        ->setText(FromStation(ThresholdText(settings.lowThreshold)));
    controls_.get<QLabel>(kBreathMeasureHighText)
        ->setText(FromStation(ThresholdText(settings.highThreshold)));
    SetUpButtons();
    SetUpDisplay(displayFont);
    SetUpList();
    NameControls();
    AddCaseNotice();
    // Measured after AddCaseNotice, which may have made the dialog taller, so the list keeps clear
    // of the notice line when resized. Until this point listMargins_ is empty and resizeEvent
    // leaves the list alone.
    listMargins_ =
        QSize(width() - list_->geometry().right(), height() - list_->geometry().bottom());

    for (int i = 0; i < 4; ++i) {
        marks_[i] = controls_.get<QCheckBox>(kMarkIds[i]);
        // Only the station sets the marks.
        marks_[i]->setAttribute(Qt::WA_TransparentForMouseEvents);
        marks_[i]->setFocusPolicy(Qt::NoFocus);
    }
    preview_ = new BreathPreview(controls_.widget(kBreathMeasurePreviewArea));
    connect(&previewTimer_, &QTimer::timeout, this, [this] { PreviewTick(); });
    connect(&station_, &BreathStation::cycleDisplayChanged, this, [this] { ShowCycle(); });
    // A hidden dialog may still hold the camera for a running test; each state change is a chance
    // to let it go.
    connect(&station_, &BreathStation::cycleStateChanged, this,
            [this] { ReleaseCameraWhenIdle(); });
    connect(&station_, &BreathStation::testStored, this, [this] { ShowSubjectTests(); });
    connect(&station_, &BreathStation::testNotStored, this,
            [this](const QString& text) { OpenMessage(this, text.toStdString()); });
    if (camera_ != nullptr) {
        connect(camera_, &BreathCamera::moduleFailed, this, [this](const QString& error) {
            // Told once the camera has finished its own call.
            QTimer::singleShot(0, this, [this, error] {
                OpenMessage(this, BreathCameraModuleFailureText(error));
            });
        });
    }
    station_.ResetCycle();
    // Draws the first state directly, without relying on the reset to emit a signal.
    ShowCycle();
}

BreathMeasureDialog::~BreathMeasureDialog() {
    // Released here whatever the state of the cycle, unlike in ReleaseCameraWhenIdle.
    if (camera_ != nullptr) {
        camera_->Release();
    }
}

void BreathMeasureDialog::SetUpButtons() {
    auto* select = controls_.get<ImageButton>(kBreathMeasureSelectButton);
    select->SetImage(kSelectPicture, 1.0f, 0.0f, QColor(0, 0, 0));
    auto* measure = controls_.get<ImageButton>(kBreathMeasureMeasureButton);
    measure->SetImage(kMeasurePicture, 0.6f, 0.6f, kBlue, "Measure");
    auto* exit = controls_.get<ImageButton>(kBreathMeasureExitButton);
    exit->SetImage(kExitPicture, 0.6f, 0.6f, kBlue, "Exit");
    for (ImageButton* button : {select, measure, exit}) {
        // Without this QDialog could make one of the buttons the default for Enter; keyPressEvent
        // decides that key itself.
        button->setAutoDefault(false);
    }
    connect(select, &QPushButton::clicked, this, &BreathMeasureDialog::selectSubjectRequested);
    connect(measure, &QPushButton::clicked, this, [this] { MeasurePressed(); });
    connect(exit, &QPushButton::clicked, this, &BreathMeasureDialog::accept);
}

void BreathMeasureDialog::SetUpDisplay(const QFont& displayFont) {
    display_ = controls_.get<TextButton>(kBreathMeasureResultDisplay);
    display_->fontA = displayFont;
    display_->fontChoice = 0;
    display_->fillColour = 0;
    display_->border = 1;
    display_->textColour = kBlue;
    display_->text = "Ready";
    // The display is a button only by its class: it takes no keyboard focus, and its click is
    // connected to nothing here.
    display_->setFocusPolicy(Qt::NoFocus);
    display_->setAutoDefault(false);
}

void BreathMeasureDialog::SetUpList() {
    list_ = controls_.get<QTableView>(kBreathMeasureTestList);
    list_->setHorizontalHeader(new SortableHeader(list_, kUpArrow, kDownArrow));
    listModel_ = new QStandardItemModel(0, std::size(kListColumns), this);
    list_->setModel(listModel_);
    // The name edit's width counts as 21 characters, so the columns scale with the dialog. An edit
    // 210 pixels wide gives a unit of 10, and the "ID" column becomes 10 * 10 + 1 = 101 pixels.
    const float unit =
        static_cast<float>(controls_.widget(kBreathMeasureNameEdit)->width()) / 21.0f;
    for (int column = 0; column < static_cast<int>(std::size(kListColumns)); ++column) {
        listModel_->setHorizontalHeaderItem(column, new QStandardItem(kListColumns[column].title));
        list_->setColumnWidth(column, static_cast<int>(kListColumns[column].characters * unit) + 1);
    }
}

void BreathMeasureDialog::NameControls() {
    const std::pair<int, const char*> names[] = {
        {kBreathMeasureIdEdit, "Subject ID"},
        {kBreathMeasureNameEdit, "Subject name"},
        {kBreathMeasureSelectButton, "Choose a subject"},
        {kBreathMeasureMeasureButton, "Measure"},
        {kBreathMeasureExitButton, "Exit"},
        {kBreathMeasureReadyMark, "Ready"},
        {kBreathMeasureBlowingMark, "Blowing"},
        {kBreathMeasureAnalyzingMark, "Analyzing"},
        {kBreathMeasureCompletionMark, "Completion"},
        {kBreathMeasureModeText, "Test mode"},
        {kBreathMeasureLowText, "Low threshold"},
        {kBreathMeasureHighText, "High threshold"},
        {kBreathMeasureResultDisplay, "Alcohol level"},
        {kBreathMeasurePreviewArea, "Camera picture area"},
        {kBreathMeasureTestList, "Test list"},
    };
    for (const auto& [id, name] : names) {
        // An id without a widget is skipped.
        if (QWidget* widget = controls_.widget(id)) {
            widget->setAccessibleName(QString::fromLatin1(name));
        }
    }
}

void BreathMeasureDialog::MeasurePressed() {
    const std::string id =
        controls_.get<QLineEdit>(kBreathMeasureIdEdit)->text().toLocal8Bit().toStdString();
    const std::string name =
        controls_.get<QLineEdit>(kBreathMeasureNameEdit)->text().toLocal8Bit().toStdString();
    // An invalid subject leaves the list as it was. After a refusal, as after the other outcomes,
    // the list is filled again, since the record's subject may now be another one.
    switch (station_.Measure(id, name)) {
        case MeasureOutcome::NotValidSubject:
            OpenMessage(this, kNotValidSubjectText);
            return;
        case MeasureOutcome::Refused:
            OpenMessage(this, station_.programmeRefusal());
            break;
        default:
            break;
    }
    ShowSubjectTests();
}

void BreathMeasureDialog::ShowSubjectTests() {
    // The list follows the subject in the station's record, not the text in the edits, so typing
    // alone does not change it.
    const BreathSubjectEntry& subject = station_.record().subject;
    const std::string id = EntryText(subject.id, sizeof subject.id);
    const BreathTestArray& tests = station_.tests().records();
    listModel_->removeRows(0, listModel_->rowCount());
    int number = 0;
    // Runs from the last stored test to the first. The test comes before the decrement, so the
    // unsigned index ends cleanly at 0 and an empty store gives no pass.
    for (std::size_t index = tests.size(); index-- > 0;) {
        const BreathTestRecord& test = tests[index];
        if (BreathFieldText(test.id, sizeof test.id) != id) {
            continue;
        }
        QList<QStandardItem*> row;
        // The number counts only this subject's tests, so the row at the top is always 1.
        for (const std::string& text : BreathRowTexts(test, ++number)) {
            row.append(new QStandardItem(FromStation(text)));
        }
        // The model takes ownership of the row's items.
        listModel_->appendRow(row);
    }
}

int BreathMeasureDialog::listRows() const {
    return listModel_->rowCount();
}

QString BreathMeasureDialog::listText(int row, int column) const {
    // The model gives null for a cell that does not exist, which becomes an empty text.
    const QStandardItem* item = listModel_->item(row, column);
    return item != nullptr ? item->text() : QString();
}

void BreathMeasureDialog::SubjectChosen(const BreathSubjectEntry* chosen) {
    // With none chosen the edits keep their text, but the station is still told below.
    if (chosen != nullptr) {
        controls_.get<QLineEdit>(kBreathMeasureIdEdit)
            ->setText(FromStation(EntryText(chosen->id, sizeof chosen->id)));
        controls_.get<QLineEdit>(kBreathMeasureNameEdit)
            ->setText(FromStation(EntryText(chosen->name, sizeof chosen->name)));
    }
    station_.SubjectChosen(chosen);
    ShowSubjectTests();
}

void BreathMeasureDialog::ShowCycle() {
    const BreathDisplay& shown = station_.cycle().display();
    // The analyzer's own text is at most one line's 255 bytes.
    display_->text = shown.resultText.substr(0, 255);
    display_->update();
    // Same order as kMarkIds.
    const bool marks[4] = {shown.ready, shown.blowing, shown.analyzing, shown.completion};
    for (int i = 0; i < 4; ++i) {
        marks_[i]->setChecked(marks[i]);
    }
    controls_.get<QLabel>(kBreathMeasureModeText)->setText(FromStation(shown.modeText));
    // Once the picture is no longer frozen it is drawn at once instead of at the next tick. The
    // timer check keeps this from drawing when no live picture runs.
    if (!shown.previewFrozen && previewTimer_.isActive()) {
        PreviewTick();
    }
}

void BreathMeasureDialog::StartPreview() {
    // Remembered even when the dialog is hidden; showEvent reads it and calls back here.
    previewWanted_ = true;
    if (!isVisible()) {
        return;  // the next showing starts it
    }
    // Cancels a release left over from hiding during a test. Otherwise the end of that test would
    // release the camera while the live picture runs again.
    releasePending_ = false;
    if (camera_ != nullptr) {
        camera_->Open();  // the picture comes on a later tick
    }
    previewTimer_.start(kPreviewPeriodMs);
    // Draws now, so the area does not wait a full period for its first picture.
    PreviewTick();
}

void BreathMeasureDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Qt marks the widget visible before it sends this event, so the visibility check in
    // StartPreview passes.
    if (previewWanted_) {
        StartPreview();
    }
}

void BreathMeasureDialog::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    previewTimer_.stop();
    // A test under way still takes its photo; the camera goes when it ends.
    releasePending_ = true;
    ReleaseCameraWhenIdle();
}

void BreathMeasureDialog::ReleaseCameraWhenIdle() {
    const BreathCycleState state = station_.cycle().state();
    // RecallSent and Running are the states of a test under way, in which the camera is still
    // needed for the photo.
    if (!releasePending_ || state == BreathCycleState::RecallSent ||
        state == BreathCycleState::Running) {
        return;
    }
    releasePending_ = false;
    if (camera_ != nullptr) {
        camera_->Release();
    }
}

void BreathMeasureDialog::PreviewTick() {
    // The picture stays still from the photo until the "END" line.
    if (!isVisible() || station_.cycle().display().previewFrozen) {
        return;
    }
    // Built at the first tick that gets this far and kept for later ones; it stands in whenever
    // the station has no still frame.
    static const QImage placeholder = PlaceholderFrame();
    const QImage picture = station_.StillFrame();
    preview_->Show(picture.isNull() ? placeholder : picture);
}

void BreathMeasureDialog::accept() {
    // QDialog::accept is not called, since it would hide the dialog here and the receiver's toggle
    // could then show it again.
    emit toggleRequested();
}

void BreathMeasureDialog::reject() {
    emit toggleRequested();
}

void BreathMeasureDialog::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter on the keypad carries KeypadModifier, so that one is ignored. Enter with Ctrl, Shift
    // or Alt goes to QDialog like other keys, and so does Escape, which ends in reject().
    if (!enter || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        QDialog::keyPressEvent(event);
        return;
    }
    // A button with the keyboard is pressed by Enter as by Space; from anywhere
    // else (the edits, the list) Enter is the dialog's OK.
    auto* button = qobject_cast<QPushButton*>(focusWidget());
    // A disabled button does not count, so Enter then acts as OK.
    if (button != nullptr && button != display_ && button->isEnabled()) {
        button->click();
        return;
    }
    accept();
}

void BreathMeasureDialog::closeEvent(QCloseEvent* event) {
    // The dialog lives for the whole run: closing it only hides it.
    event->ignore();
    emit toggleRequested();
}

void BreathMeasureDialog::AddCaseNotice() {
    // Without a programme caseNotice_ stays null, which ShowCase and resizeEvent check.
    if (station_.programme() == nullptr) {
        return;
    }
    caseNotice_ = new QLabel(this);
    caseNotice_->setObjectName("caseNotice");
    caseNotice_->setAccessibleName(QStringLiteral("Confirmation case"));
    caseNotice_->setTextFormat(Qt::PlainText);
    const int lineHeight = caseNotice_->sizeHint().height() + 4;
    // The line is placed just below the present bottom edge, then the dialog grows by its height.
    // With a height of 400 and a line of 20, the label sits at 400 and the dialog becomes 420
    // high.
    caseNotice_->setGeometry(4, height(), width() - 8, lineHeight);
    resize(width(), height() + lineHeight);
    auto* tick = new QTimer(this);
    // The countdown moves with time alone, so the text is fetched again each second even when no
    // signal comes.
    tick->setInterval(1000);
    connect(tick, &QTimer::timeout, this, [this] { ShowCase(); });
    tick->start();
    connect(&station_, &BreathStation::programmeChanged, this, [this](const QString& logError) {
        // The notice is updated before the message box opens, so it is already current behind it.
        ShowCase();
        if (!logError.isEmpty()) {
            OpenMessage(this, "The case log could not be written: " + logError.toStdString());
        }
    });
    connect(controls_.get<QLineEdit>(kBreathMeasureIdEdit), &QLineEdit::textChanged, this,
            [this] { ShowCase(); });
    ShowCase();
}

void BreathMeasureDialog::ShowCase() {
    const Programme* programme = station_.programme();
    if (programme == nullptr || caseNotice_ == nullptr) {
        return;
    }
    // The ID as the station keeps it: the typed text's first 9 bytes.
    const std::string id = controls_.get<QLineEdit>(kBreathMeasureIdEdit)
                               ->text()
                               .toLocal8Bit()
                               .toStdString()
                               .substr(0, sizeof(BreathSubjectEntry::id) - 1);
    const QString text = QString::fromLocal8Bit(programme->CaseNoticeWithCountdown(id));
    // Called every second and on each keystroke, so the label and its accessible description are
    // touched only when the text differs.
    if (caseNotice_->text() != text) {
        caseNotice_->setText(text);
        caseNotice_->setAccessibleDescription(text);
    }
}

void BreathMeasureDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (caseNotice_ != nullptr) {
        const int lineHeight = caseNotice_->height();
        // The notice keeps its height and stays at the bottom edge, whatever the new size.
        caseNotice_->setGeometry(4, height() - lineHeight, width() - 8, lineHeight);
    }
    if (list_ != nullptr && !listMargins_.isEmpty()) {
        const QRect place = list_->geometry();
        // The + 1 makes up for QRect::right() being left + width - 1. A list at 10, 580 wide, in a
        // dialog of 600 has right 589 and margin 11; 600 - 11 - 10 + 1 gives 580 again.
        list_->resize(width() - listMargins_.width() - place.left() + 1,
                      height() - listMargins_.height() - place.top() + 1);
    }
}
