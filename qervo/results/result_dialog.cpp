/*
 * Shows the records of one data file in a list, filters them, and saves, prints or asks for a
 * photo from the listed ones. LoadFile binds the list either to the store's live records or to
 * ownRecords_, a copy of another file, and ShowLoaded then resets dates, filter and rows. The list
 * holds record indexes, so whatever replaces the records must also replace the rows.
 * RecordsAppended adds newly stored tests while the live file is shown. Printing runs in short
 * parts from a timer on its own copy of the rows, and EndPrint must come before the records are
 * replaced.
 */
#include "qervo/results/result_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScreen>
#include <QSignalBlocker>
#include <QTimer>
#include <filesystem>

#include "common/controls/image_button.h"
#include "platform/message_box.h"
#include "platform/resources.h"
#include "qervo/results/record_list.h"
#include "qervo/results/result_print.h"
#include "qervo/subjects/subject_text.h"

#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(lcPrint, "qervo.print", QtInfoMsg)
}  // namespace

namespace {

constexpr int kIconResource = 128;
// The list treats layout 1 as the short one and other values as the long one with ID and Name.
// Screen and print both use this value, so their columns agree.
constexpr int kLongLayout = 0;
constexpr QSize kPhotoSize(650, 490);
// A part of a print job stays well inside one frame of the window.
constexpr std::chrono::milliseconds kPrintPartBudget(8);
constexpr int kProgressAfterMs = 1000;
// The order matters: a radio's position here, 0 to 3, is what ReadControls hands on as levelRadio.
constexpr int kRadioIds[4] = {kResultNormalAllRadio, kResultNormalRangeRadio, kResultFastAllRadio,
                              kResultFastVerdictRadio};

QDate ToQDate(const CalendarDate& date) {
    return {date.year, date.month, date.day};
}

CalendarDate FromQDate(const QDate& date) {
    return {date.year(), date.month(), date.day()};
}

// Two names of one file (links, relative parts) count as the same file.
bool SameFile(const std::string& a, const std::string& b) {
    if (a == b) {
        return true;
    }
    std::error_code error;
    // The error_code overload does not throw. A target that does not exist yet, as is usual when
    // saving, simply counts as a different file.
    return std::filesystem::equivalent(a, b, error) && !error;
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

ResultDialog::ResultDialog(RecordsRef currentRecords, std::string currentPath,
                           std::vector<SubjectEntry> subjects, RecordLoader loader,
                           RecordSaver saver, QWidget* parent)
    : QDialog(parent),
      currentRecords_(currentRecords),
      currentPath_(std::move(currentPath)),
      subjects_(std::move(subjects)),
      loader_(std::move(loader)),
      saver_(std::move(saver)) {
    // The order is fixed: FitToScreen measures the list that SetUpControls creates, and connecting
    // last keeps the changes made during set-up from reaching the handlers.
    SetUpControls();
    FitToScreen();
    ConnectControls();
}

ResultDialog::~ResultDialog() {
    // Stops a running print while the members it uses, such as printRows_ and printer_, still
    // exist.
    EndPrint();
}

void ResultDialog::SetUpControls() {
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    controls_ = BuildDialog(*this, kResultDialogTable);
    // A sizing border: the operator may resize the dialog; the list follows.
    setMinimumSize(0, 0);
    // Qt's largest widget size, which lifts any upper limit on the dialog.
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setWindowIcon(LoadIconResource(kIconResource));
    setAccessibleName(QStringLiteral("Results"));

    const std::pair<int, int> pictures[] = {{kResultFileButton, 139},    {kResultSaveButton, 143},
                                            {kResultPrintButton, 142},   {kResultExcelButton, 137},
                                            {kResultExitButton, 138},    {kResultOkButton, 136},
                                            {kResultIdSelectButton, 134}};
    for (const auto& [id, bitmap] : pictures) {
        auto* button = controls_.get<ImageButton>(id);
        button->SetImage(bitmap, 1.0f, 0.0f, QColor(0, 0, 0));
        // Push buttons in a QDialog are auto-default, so without this Enter in an edit field could
        // press one of them.
        button->setAutoDefault(false);
    }
    const std::pair<int, const char*> names[] = {
        {kResultFileButton, "Open a data file"},
        {kResultSaveButton, "Save the listed results as a data file"},
        {kResultPrintButton, "Print the listed results"},
        {kResultExcelButton, "Send the listed results to the spreadsheet"},
        {kResultExitButton, "Close the results"},
        {kResultAllPeriodCheck, "Whole period"},
        {kResultFromPicker, "First day of the period"},
        {kResultToPicker, "Last day of the period"},
        {kResultAllIdsCheck, "Every ID"},
        {kResultIdEdit, "ID to list"},
        {kResultIdSelectButton, "Choose the ID from the registered subjects"},
        {kResultAllLevelsCheck, "Every level and verdict"},
        {kResultNormalAllRadio, "Every Normal test"},
        {kResultNormalRangeRadio, "Normal tests with a value in the range"},
        {kResultLowEdit, "Lowest value"},
        {kResultHighEdit, "Highest value"},
        {kResultFastAllRadio, "Every Fast test"},
        {kResultFastVerdictRadio, "Fast tests with the chosen verdict"},
        {kResultVerdictCombo, "Verdict"},
        {kResultOkButton, "Apply the filter"},
        {kResultPhotoButton, "Photo of the chosen test"},
    };
    for (const auto& [id, name] : names) {
        controls_.widget(id)->setAccessibleName(QString::fromLatin1(name));
    }

    // The ID field's width stands for 22 characters, which gives the pixels per character for the
    // columns. A field 176 pixels wide gives 8.0, so a column of 10 characters becomes 81 pixels
    // wide.
    const float unit = static_cast<float>(controls_.widget(kResultIdEdit)->width()) / 22.0f;
    QWidget* photo = controls_.widget(kResultPhotoButton);
    photo->resize(kPhotoSize);
    photo->setFocusPolicy(Qt::NoFocus);

    list_ = new RecordListView(this);
    ReplaceControl(controls_, kResultList, list_);
    list_->setAccessibleName(QStringLiteral("Listed results, newest first"));
    list_->InitColumns(unit, kLongLayout);
    list_->setSortingEnabled(false);
    list_->horizontalHeader()->setSectionsClickable(false);
    // Bound to the still empty ownRecords_ until the first load, so the list has a container to
    // read from.
    list_->BindRecords(&ownRecords_);

    auto* combo = controls_.get<QComboBox>(kResultVerdictCombo);
    combo->setInsertPolicy(QComboBox::NoInsert);
    // These entries last until the first load, when ShowLoaded replaces them.
    combo->addItems({QStringLiteral("PASS"), QStringLiteral("FAIL")});
}

// The dialog's table places the list past the dialog's right edge and the
// photo below its bottom. The default size holds every control: the dialog
// is as tall as the photo needs and as wide as the list's full width, within
// the screen; on a narrower screen (1280 pixels) the list ends inside the
// dialog's right edge and its columns scroll.
void ResultDialog::FitToScreen() {
    constexpr int kMargin = 6;
    // Room for a window manager's borders and title bar around the dialog.
    constexpr QSize kFrame(16, 48);
    const QScreen* shownOn = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    // Without a screen to ask, a 1280 by 1024 one is assumed: less the frame of 16 by 48 that
    // leaves 1264 by 976.
    const QSize room =
        shownOn != nullptr ? shownOn->availableGeometry().size() - kFrame : QSize(1264, 976);
    QRect others;
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // The dialog is not shown yet, so isVisible() would be false for its children. isHidden()
        // leaves out just those that were hidden on purpose.
        if (child != list_ && !child->isWindow() && !child->isHidden()) {
            others |= child->geometry();
        }
    }
    const QRect listArea = list_->geometry();
    // QRect::right() is the last pixel inside, hence the + 1. A list ending at pixel 1399 asks for
    // 1406, which a room of 1264 cuts down to 1264.
    const int width = std::min(listArea.right() + 1 + kMargin, room.width());
    // Leaves at least 200 pixels for the list when the other controls end higher up, unless the
    // screen is too low for that.
    const int height =
        std::min(std::max(others.bottom() + 1 + kMargin, listArea.y() + 200), room.height());
    // The other controls win over the screen's width: the dialog may become wider than the room
    // rather than cut one of them off on the right.
    resize(std::max(width, others.right() + 1 + kMargin), height);
    list_->resize(this->width() - kMargin - listArea.x(), this->height() - kMargin - listArea.y());
    // resizeEvent works from these two sizes, so they are taken after the last resize made here.
    startDialogSize_ = size();
    startListSize_ = list_->size();
}

void ResultDialog::ConnectControls() {
    auto button = [this](int id) { return controls_.get<QPushButton>(id); };
    connect(button(kResultFileButton), &QPushButton::clicked, this, [this] { ChooseFileToOpen(); });
    connect(button(kResultSaveButton), &QPushButton::clicked, this, [this] { ChooseFileToSave(); });
    connect(button(kResultPrintButton), &QPushButton::clicked, this, [this] { ChoosePrinter(); });
    connect(button(kResultExcelButton), &QPushButton::clicked, this, &ResultDialog::ExcelRequested);
    // Hides the dialog without resetting it: the loaded file, the filter and a print under way
    // stay as they are.
    connect(button(kResultExitButton), &QPushButton::clicked, this, &QDialog::hide);
    connect(button(kResultOkButton), &QPushButton::clicked, this,
            &ResultDialog::ApplyFilterFromControls);
    connect(button(kResultIdSelectButton), &QPushButton::clicked, this,
            &ResultDialog::SelectIdRequested);

    // A view gets a new selection model when its model is set, so this connection holds as long as
    // the list keeps the model it was built with.
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { RowChosen(); });
    // The check boxes use clicked, which comes from the operator alone. Code that calls setChecked
    // therefore does not run these handlers.
    connect(controls_.get<QCheckBox>(kResultAllPeriodCheck), &QCheckBox::clicked, this,
            [this](bool checked) { PeriodAllClicked(checked); });
    for (int id : {kResultFromPicker, kResultToPicker}) {
        // dateChanged also comes from setDate in code, so places that set the pickers themselves
        // block the signal.
        connect(controls_.get<QDateEdit>(id), &QDateEdit::dateChanged, this,
                [this] { PickerDateChanged(); });
    }
    connect(controls_.get<QCheckBox>(kResultAllIdsCheck), &QCheckBox::clicked, this,
            [this](bool checked) {
                if (checked) {
                    controls_.get<QLineEdit>(kResultIdEdit)->clear();
                }
            });
    connect(controls_.get<QCheckBox>(kResultAllLevelsCheck), &QCheckBox::clicked, this,
            [this](bool checked) {
                if (checked) {
                    ClearRadios();
                    controls_.get<QLineEdit>(kResultLowEdit)->clear();
                    controls_.get<QLineEdit>(kResultHighEdit)->clear();
                }
            });
    for (int id : kRadioIds) {
        // toggled also reports a radio that changes by other means than a click, such as
        // setChecked. Just the one being switched on acts; the one its group switches off has
        // nothing to do.
        connect(controls_.get<QRadioButton>(id), &QRadioButton::toggled, this,
                [this](bool checked) {
                    if (checked) {
                        controls_.get<QCheckBox>(kResultAllLevelsCheck)->setChecked(false);
                    }
                });
    }
}

bool ResultDialog::showsCurrentFile() const {
    // Before the first load loadedPath_ is empty, and that counts as not showing the store's file
    // even when the store is already bound.
    return !loadedPath_.empty() && shown_.bound() && shown_ == currentRecords_;
}

// The store's own file is shown from its live records, so new tests can be added to the list;
// another file is read into ownRecords_. When the loader refuses a file, the records and rows
// shown before stay in place.
bool ResultDialog::LoadFile(const std::string& path) {
    // A print under way reads the records about to be replaced.
    EndPrint();
    if (currentRecords_.bound() && SameFile(path, currentPath_)) {
        // Frees the copy of a file shown before. The list may still be bound to this container,
        // which is then merely empty until ShowLoaded binds the store's records.
        ownRecords_ = RecordArray();
        shown_ = currentRecords_;
        recordCount_ = static_cast<int>(currentRecords_.get().size());
        ShowLoaded(path);
        return true;
    }
    LoadedRecords loaded = loader_(path);
    if (!loaded.ok) {
        OpenMessage(this, loaded.message);
        return false;
    }
    // Moves into the member itself, whose address stays the same, so shown_ and the list can keep
    // referring to it from one file to the next.
    ownRecords_ = std::move(loaded.records);
    shown_ = &ownRecords_;
    recordCount_ = static_cast<int>(ownRecords_.size());
    ShowLoaded(path);
    // A damaged file is accepted with a note, so the message comes after its records are listed
    // and the load still returns true.
    if (!loaded.message.empty()) {
        OpenMessage(this, loaded.message);
    }
    return true;
}

void ResultDialog::ShowLoaded(std::string path) {
    loadedPath_ = std::move(path);
    setWindowTitle(QString::fromStdString(loadedPath_));
    list_->BindRecords(shown_);
    // The old indexes belong to the previous records. Clearing them here also leaves the list
    // empty when the new file has no records.
    list_->SetRows({});
    if (recordCount_ > 0) {
        // Takes the first and last record as the ends of the period, which relies on the records
        // standing in the order of their test times.
        dates_ =
            FileDates{LocalDateOf(Shown().front().testTime), LocalDateOf(Shown().back().testTime)};
        ResetFilterControls();
        // The filter is reset together with the controls, so that what they show is what the list
        // was filtered by.
        filter_ = ResultFilter{};
        ShowRows(FilterRecords(Shown(), filter_));
    } else {
        ShowEmptyFile();
    }
    auto* combo = controls_.get<QComboBox>(kResultVerdictCombo);
    combo->clear();
    combo->addItems({QStringLiteral("0.00"), QStringLiteral(">0.30")});
    combo->setCurrentIndex(0);
    // Set last, because ShowEmptyFile still has to see whether this is the first load.
    loadedOnce_ = true;
}

// An empty file has no period to choose from: the filter shown must still be
// one OK accepts, and the tests stored next must be listed. At the first load
// every "All" is ticked; a later empty file (the new year's) lets the period
// move on with the file and keeps the ID and level the operator chose.
void ResultDialog::ShowEmptyFile() {
    // Cleared before ResetFilterControls can run, which would otherwise put the previous file's
    // dates back into the pickers.
    dates_.reset();
    const QDate today = QDate::currentDate();
    SetPickers(today, today);
    controls_.get<QCheckBox>(kResultAllPeriodCheck)->setChecked(true);
    // Switches off the period alone; the ID and level parts of the applied filter stay for the
    // tests stored next.
    filter_.periodOn = false;
    if (!loadedOnce_) {
        ResetFilterControls();
        filter_ = ResultFilter{};
    }
}

void ResultDialog::SetPickers(const QDate& from, const QDate& to) {
    // Both pickers are quiet while they change. Otherwise setting the first would run
    // PickerDateChanged with the new start and the old end, and clamp that mixed pair.
    const QSignalBlocker fromQuiet(controls_.widget(kResultFromPicker));
    const QSignalBlocker toQuiet(controls_.widget(kResultToPicker));
    controls_.get<QDateEdit>(kResultFromPicker)->setDate(from);
    controls_.get<QDateEdit>(kResultToPicker)->setDate(to);
}

void ResultDialog::ResetFilterControls() {
    if (dates_) {
        SetPickers(ToQDate(dates_->first), ToQDate(dates_->last));
    }
    for (int id : {kResultAllPeriodCheck, kResultAllIdsCheck, kResultAllLevelsCheck}) {
        controls_.get<QCheckBox>(id)->setChecked(true);
    }
    ClearRadios();
    controls_.get<QLineEdit>(kResultIdEdit)->clear();
}

void ResultDialog::ClearRadios() {
    // Radios of one group uncheck each other; clearing them all needs the group let go.
    for (int id : kRadioIds) {
        auto* radio = controls_.get<QRadioButton>(id);
        const QSignalBlocker quiet(radio);
        radio->setAutoExclusive(false);
        radio->setChecked(false);
        // Turned on again so that the operator's next choice once more unchecks the other radios.
        radio->setAutoExclusive(true);
    }
}

void ResultDialog::ShowRows(std::vector<int> passing) {
    list_->SetRows(std::move(passing));
}

// Limits the view to the records the dialog has taken note of. If the store already holds 12 while
// recordCount_ is 10, the first 10 are returned until RecordsAppended catches up; if the store has
// shrunk, its smaller size is the limit.
std::span<const TestRecord> ResultDialog::Shown() const {
    const std::span<const TestRecord> shown = shown_.get();
    return shown.first(std::min(static_cast<std::size_t>(recordCount_), shown.size()));
}

std::optional<FileDates> ResultDialog::Dates() const {
    return recordCount_ > 0 ? dates_ : std::nullopt;
}

void ResultDialog::PeriodAllClicked(bool checked) {
    // Unticking leaves the pickers alone, so the operator starts narrowing from the dates already
    // shown.
    if (!checked || !dates_) {
        return;
    }
    SetPickers(ToQDate(dates_->first), ToQDate(dates_->last));
}

void ResultDialog::PickerDateChanged() {
    if (!Dates()) {
        return;
    }
    auto* from = controls_.get<QDateEdit>(kResultFromPicker);
    auto* to = controls_.get<QDateEdit>(kResultToPicker);
    // Both dates go through ClampPeriod together with the file's own period, and the corrected
    // pair is written back. Its `all` sets the check box, which does not run PeriodAllClicked
    // because setChecked emits no clicked signal.
    const PeriodPickers pickers =
        ClampPeriod(FromQDate(from->date()), FromQDate(to->date()), *dates_);
    const QSignalBlocker fromQuiet(from);
    const QSignalBlocker toQuiet(to);
    from->setDate(ToQDate(pickers.from));
    to->setDate(ToQDate(pickers.to));
    controls_.get<QCheckBox>(kResultAllPeriodCheck)->setChecked(pickers.all);
}

FilterControls ResultDialog::ReadControls() const {
    FilterControls read;
    read.allPeriod = controls_.get<QCheckBox>(kResultAllPeriodCheck)->isChecked();
    read.from = FromQDate(controls_.get<QDateEdit>(kResultFromPicker)->date());
    read.to = FromQDate(controls_.get<QDateEdit>(kResultToPicker)->date());
    read.allIds = controls_.get<QCheckBox>(kResultAllIdsCheck)->isChecked();
    // IDs are stored in the subjects' code page, as the selection dialog shows them.
    const QString idText = controls_.get<QLineEdit>(kResultIdEdit)->text();
    // Text that cannot be encoded in the subjects' code page falls back to Latin-1, so the filter
    // still gets a value to compare.
    read.idText = EncodeSubjectText(idText).value_or(idText.toLatin1().toStdString());
    read.allLevels = controls_.get<QCheckBox>(kResultAllLevelsCheck)->isChecked();
    // When no radio is checked, levelRadio keeps the default it has in FilterControls.
    for (int i = 0; i < 4; ++i) {
        if (controls_.get<QRadioButton>(kRadioIds[i])->isChecked()) {
            read.levelRadio = i;
            break;
        }
    }
    read.lowText = controls_.get<QLineEdit>(kResultLowEdit)->text().toLatin1().toStdString();
    read.highText = controls_.get<QLineEdit>(kResultHighEdit)->text().toLatin1().toStdString();
    read.verdictIndex = controls_.get<QComboBox>(kResultVerdictCombo)->currentIndex();
    return read;
}

void ResultDialog::ApplyFilterFromControls() {
    if (printing()) {
        return;  // the print job reads the list as it was when it began
    }
    const FilterReading reading = ReadFilter(ReadControls(), Dates(), subjects_);
    // A filter that cannot be read changes nothing: filter_ and the rows stay as last applied,
    // which RecordsAppended relies on.
    if (!reading.ok) {
        OpenMessage(this, reading.message);
        return;
    }
    filter_ = reading.filter;
    ShowRows(FilterRecords(Shown(), filter_));
}

// Adds just the new tests instead of filtering the whole file again. With 10 records known and 12
// in the store, `added` holds two, FilterRecords numbers them 0 and 1, and they are listed as 10
// and 11.
void ResultDialog::RecordsAppended() {
    if (!showsCurrentFile()) {
        return;
    }
    const int first = recordCount_;
    recordCount_ = static_cast<int>(currentRecords_.get().size());
    // Nothing was added, or the store now holds fewer records; the count has been brought up to
    // date either way.
    if (recordCount_ <= first) {
        return;
    }
    const std::span<const TestRecord> added = Shown().subspan(static_cast<std::size_t>(first));
    // The file was empty until now, so its period begins with the first of the new tests; the last
    // day is filled in below.
    if (!dates_) {
        dates_ = FileDates{LocalDateOf(added.front().testTime), {}};
    }
    const bool wholePeriod = controls_.get<QCheckBox>(kResultAllPeriodCheck)->isChecked();
    dates_->last = LocalDateOf(added.back().testTime);
    if (wholePeriod) {
        PeriodAllClicked(true);
    }
    // Works on a copy, so filter_ stays as the operator applied it. With the whole period ticked,
    // an older date limit must not keep out a test stored after its last day.
    ResultFilter filter = filter_;
    if (wholePeriod && filter.periodOn) {
        filter.periodOn = false;
    }
    for (int index : FilterRecords(added, filter)) {
        list_->AppendRow(first + index);
    }
}

// Prepares the controls only; the list changes when the operator applies the filter.
void ResultDialog::SetChosenId(const QString& id) {
    controls_.get<QLineEdit>(kResultIdEdit)->setText(id);
    controls_.get<QCheckBox>(kResultAllIdsCheck)->setChecked(false);
}

// The new subjects count from the next time the filter is applied; rows already listed are not
// filtered again.
void ResultDialog::SetSubjects(std::vector<SubjectEntry> subjects) {
    subjects_ = std::move(subjects);
}

void ResultDialog::CurrentFileChanged(RecordsRef currentRecords, const std::string& currentPath) {
    // Must be asked before the members change, since showsCurrentFile compares shown_ with
    // currentRecords_. A dialog showing another file keeps it.
    const bool showedCurrent = showsCurrentFile();
    currentRecords_ = currentRecords;
    currentPath_ = currentPath;
    if (showedCurrent) {
        LoadFile(currentPath);
    }
}

// Copies the listed records in the order of the indexes, oldest first, although the list shows the
// newest on top. An index outside the shown records is passed over.
std::vector<TestRecord> ResultDialog::FilteredRecords() const {
    std::vector<TestRecord> filtered;
    const std::vector<int>& indexes = list_->listModel()->indexes();
    filtered.reserve(indexes.size());
    const std::span<const TestRecord> shown = Shown();
    for (int index : indexes) {
        if (index >= 0 && static_cast<std::size_t>(index) < shown.size()) {
            filtered.push_back(shown[static_cast<std::size_t>(index)]);
        }
    }
    return filtered;
}

void ResultDialog::SetPhotoButton(QWidget* photoButton) {
    if (ReplaceControl(controls_, kResultPhotoButton, photoButton) != nullptr) {
        photoButton->resize(kPhotoSize);
    }
}

int ResultDialog::rowCount() const {
    return list_->rowCount();
}

QString ResultDialog::CellText(int row, int column) const {
    return list_->CellText(row, column);
}

// Of several selected rows the topmost counts, which is the newest test: rows 4, 2 and 7 give row
// 2. The record is returned as a copy, so it does not depend on the store's array staying where it
// is.
std::optional<TestRecord> ResultDialog::ChosenRecord() const {
    if (recordCount_ <= 0) {
        return std::nullopt;
    }
    const QModelIndexList rows = list_->selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        return std::nullopt;
    }
    int row = rows.front().row();
    for (const QModelIndex& index : rows) {
        // The selection model does not promise an order for the rows, so the smallest has to be
        // searched for.
        row = std::min(row, index.row());
    }
    const int index = list_->RecordIndexAtRow(row);
    const std::span<const TestRecord> shown = Shown();
    if (index < 0 || static_cast<std::size_t>(index) >= shown.size()) {
        return std::nullopt;
    }
    return shown[static_cast<std::size_t>(index)];
}

void ResultDialog::RowChosen() {
    // Clearing the selection also leads here; then there is no record and no photo is asked for.
    if (const std::optional<TestRecord> record = ChosenRecord()) {
        emit PhotoRequested(QString::fromStdString(PhotoPathFor(loadedPath_, *record)));
    }
}

void ResultDialog::OpenChosenFile(const QString& path) {
    setWindowTitle(QStringLiteral("QERVO ") + path);
    LoadFile(path.toStdString());
}

void ResultDialog::SaveChosenFile(const QString& path) {
    const std::string target = path.toStdString();
    // This year's file belongs to the store: a filtered set never replaces it.
    if (SameFile(target, currentPath_)) {
        // The two texts are passed together to be shown in turn, the reason first and the failure
        // after it.
        OpenMessagesInTurn(this, {target + " is this year's data file; choose another name.",
                                  "Saving file failed.\n"});
        return;
    }
    const std::vector<TestRecord> filtered = FilteredRecords();
    if (!saver_(target, filtered)) {
        OpenMessagesInTurn(this, {"Data file open fail", "Saving file failed.\n"});
    }
}

void ResultDialog::ChooseFileToOpen() {
    auto* chooser = new QFileDialog(this);
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setAcceptMode(QFileDialog::AcceptOpen);
    chooser->setFileMode(QFileDialog::ExistingFile);
    chooser->setNameFilters(
        {QStringLiteral("Data File (*.DAT *.dat)"), QStringLiteral("Text (*.TXT *.txt)")});
    chooser->setAccessibleName(QStringLiteral("Open a data file"));
    connect(chooser, &QFileDialog::fileSelected, this, &ResultDialog::OpenChosenFile);
    // open() returns at once and the choice comes through fileSelected, so the program goes on
    // running meanwhile. The chooser deletes itself on closing, so no pointer to it may be kept.
    chooser->open();
}

void ResultDialog::ChooseFileToSave() {
    auto* chooser = new QFileDialog(this);
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setAcceptMode(QFileDialog::AcceptSave);
    chooser->setFileMode(QFileDialog::AnyFile);
    // Added to a name typed without an extension: "QERVO" is saved as "QERVO.dat".
    chooser->setDefaultSuffix(QStringLiteral("dat"));
    chooser->setNameFilters(
        {QStringLiteral("Data Files (*.dat *.DAT)"), QStringLiteral("All Files (*)")});
    chooser->selectNameFilter(QStringLiteral("All Files (*)"));
    chooser->setDirectory(QString::fromStdString(FolderOf(currentPath_)));
    chooser->selectFile(QStringLiteral("QERVO"));
    chooser->setAccessibleName(QStringLiteral("Save the listed results"));
    connect(chooser, &QFileDialog::fileSelected, this, &ResultDialog::SaveChosenFile);
    chooser->open();
}

void ResultDialog::ChoosePrinter() {
    if (recordCount_ == 0 || printing()) {
        return;
    }
    // Created at the first print and then kept, so the settings chosen in the print dialog are
    // there again the next time.
    if (!printer_) {
        printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
        // The table is 120 characters wide: across the sheet it fits whole.
        printer_->setPageOrientation(QPageLayout::Landscape);
    }
    printer_->setDocName(QStringLiteral("QERVO"));
    auto* chooser = new QPrintDialog(printer_.get(), this);
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setOptions(QAbstractPrintDialog::PrintShowPageSize |
                        QAbstractPrintDialog::PrintCollateCopies);
    connect(chooser, &QDialog::accepted, this, [this] { PrintTo(printer_.get()); });
    chooser->open();
}

bool ResultDialog::printing() const {
    return printJob_ != nullptr;
}

void ResultDialog::PrintTo(QPrinter* printer) {
    // Asked again although ChoosePrinter has checked it, because a print may have begun while the
    // print dialog was open.
    if (printer == nullptr || printing()) {
        return;
    }
    printer->setDocName(QStringLiteral("QERVO"));
    // The job prints the rows as they stand now, whatever the list does meanwhile.
    printRows_ = std::make_unique<RecordListModel>();
    printRows_->SetLayout(kLongLayout);
    printRows_->BindRecords(shown_);
    // Copies the indexes but not the records: filtering or new tests do not change the printed
    // rows, while the record contents are still read from the shared container. That is why
    // LoadFile ends a print first.
    printRows_->SetRows(list_->listModel()->indexes());
    RecordListModel* rows = printRows_.get();
    // The job's callback keeps a plain pointer to printRows_, so the rows have to live longer than
    // the job.
    printJob_ = std::make_unique<ResultPrintJob>(
        *printer, QString::fromStdString(loadedPath_), rows->rowCount(), [rows](int row) {
            PrintRow texts;
            for (int c = 0; c < static_cast<int>(texts.size()); ++c) {
                texts[static_cast<std::size_t>(c)] = rows->CellText(row, c);
            }
            return texts;
        });
    qCInfo(lcPrint, "Printing %d tests of %s", rows->rowCount(), loadedPath_.c_str());
    if (!printJob_->Start()) {
        // Copied before EndPrint, which destroys the job that holds the message.
        const std::string message = printJob_->message();
        qCWarning(lcPrint, "Printing failed: %s", message.c_str());
        EndPrint();
        OpenMessage(this, message);
        emit PrintEnded(false);
        return;
    }
    printProgress_ =
        new QProgressDialog(QStringLiteral("Printing the results..."), QStringLiteral("Cancel"), 0,
                            std::max(printJob_->rowCount(), 1), this);
    printProgress_->setWindowModality(Qt::NonModal);
    printProgress_->setMinimumDuration(kProgressAfterMs);
    // Reaching the last row must not close or reset the box by itself; EndPrint takes it down once
    // the job is really over.
    printProgress_->setAutoClose(false);
    printProgress_->setAutoReset(false);
    printProgress_->setAccessibleName(QStringLiteral("Printing progress"));
    printProgress_->setValue(0);
    connect(printProgress_, &QProgressDialog::canceled, this, [this] {
        printJob_->Cancel();
        EndPrint();
        emit PrintEnded(false);
    });
    printTimer_ = new QTimer(this);
    connect(printTimer_, &QTimer::timeout, this, [this] { PrintStep(); });
    // An interval of 0 fires whenever the event loop comes round, so input and repaints are
    // handled between two parts of the job.
    printTimer_->start(0);
}

void ResultDialog::PrintStep() {
    if (!printJob_) {
        return;
    }
    // True means that rows are left: the step shows the progress and waits for the next timeout.
    // False means the job is over, and finished() tells success from failure.
    if (printJob_->Continue(kPrintPartBudget)) {
        if (printProgress_) {
            printProgress_->setValue(printJob_->rowsDone());
        }
        return;
    }
    const bool printed = printJob_->finished();
    const std::string message = printJob_->message();
    if (printed) {
        qCInfo(lcPrint, "Printed");
    } else {
        qCWarning(lcPrint, "Printing ended unfinished: %s", message.c_str());
    }
    // The job is cleared away before the box and the signal, so a receiver of PrintEnded finds
    // printing() false and may start another print.
    EndPrint();
    if (!printed && !message.empty()) {
        OpenMessage(this, message);  // the print timer's step: never waits for the box
    }
    emit PrintEnded(printed);
}

// Does nothing when no print is under way, so callers need not ask first.
void ResultDialog::EndPrint() {
    if (printTimer_ != nullptr) {
        printTimer_->stop();
        // Deleted later rather than at once, because this can run inside the timer's own timeout
        // signal; the progress box is treated alike for its canceled signal.
        printTimer_->deleteLater();
        printTimer_ = nullptr;
    }
    if (printProgress_) {
        // Disconnected first, so the box cannot call the cancel handler, which uses printJob_,
        // after the job is gone.
        printProgress_->disconnect(this);
        printProgress_->hide();
        printProgress_->deleteLater();
    }
    // The job goes before the rows, since it reads its texts through them.
    printJob_.reset();  // an unfinished job is aborted
    printRows_.reset();
}

void ResultDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (!loadedOnce_ || list_ == nullptr) {
        return;
    }
    // The list grows by as much as the dialog has grown since FitToScreen: from 1200 by 800 to
    // 1300 by 850, a list of 700 by 600 becomes 800 by 650. Starting from the first sizes each
    // time keeps errors from adding up.
    list_->resize(startListSize_ + (size() - startDialogSize_));
}
