/*
 * Lists breath tests narrowed by a filter, reads other data files on a worker thread and prints
 * the listed rows in short slices. Tests() picks the source, a chosen file if there is one and
 * else the station's records; filtering, listing and printing all read through it. The model gets
 * a callback to Tests() plus the indexes that passed the filter, so a change of source has to be
 * followed by SetRows, which ShowRecords does after refilling the pickers. A print job works on
 * its own copy of the rows, driven by a timer until EndPrint takes it down.
 */
#include "breath/subjects/result_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QRadioButton>
#include <QResizeEvent>
#include <QThread>
#include <QTimer>

#include "breath/measure/breath_protocol.h"
#include "breath/measure/breath_test_texts.h"
#include "breath/station/breath_station.h"
#include "breath/subjects/gls_list.h"
#include "breath/subjects/test_list_model.h"
#include "common/controls/image_button.h"
#include "common/print/table_print.h"
#include "platform/message_box.h"
#include "platform/resources.h"
#include "resources/breath/dialogs/result_dialog_table.h"

namespace {

constexpr int kDialogIcon = 128;
// Widths are in characters; SetUpList turns them into pixels. "NO" has to stay first, because
// printing drops cell 0.
constexpr ListColumn kColumns[] = {{"NO", 7},    {"ID", 10},   {"Name", 20}, {"Result", 10},
                                   {"Date", 10}, {"Time", 10}, {"Mode", 8},  {"Low", 8},
                                   {"Hi", 8},    {"Photo", 45}};
// The low-level edit's width holds ten characters: the list's character unit.
constexpr float kLowEditCharacters = 10.0f;

struct ButtonSetUp {
    int id;
    int bitmapId;
    const char* caption;
    const char* accessibleName;
};
constexpr ButtonSetUp kButtons[] = {
    {kBreathResultDataFileButton, 193, "Data File", "Show another data file"},
    {kBreathResultOkButton, 194, "O.K", "Apply the filter"},
    {kBreathResultPrinterButton, 195, "Printer", "Print the listed tests"},
    {kBreathResultExcelButton, 196, "Excel", "Spreadsheet (not available)"},
    {kBreathResultExitButton, 188, "Exit", "Hide the results"},
};

struct ControlName {
    int id;
    const char* accessibleName;
};
constexpr ControlName kControlNames[] = {
    {kBreathResultFromDate, "Period from"},
    {kBreathResultToDate, "Period to"},
    {kBreathResultAllIdsCheck, "All IDs"},
    {kBreathResultIdCombo, "ID"},
    {kBreathResultNormalAllRadio, "Normal mode: all levels"},
    {kBreathResultNormalRangeRadio, "Normal mode: level range"},
    {kBreathResultLowEdit, "Lowest level"},
    {kBreathResultHighEdit, "Highest level"},
    {kBreathResultFastAllRadio, "Fast mode: all levels"},
    {kBreathResultFastLevelRadio, "Fast mode: one level"},
    {kBreathResultFastLevelCombo, "Fast mode level"},
};

// A date that does not exist gives an invalid QDate, which QDateEdit::setDate ignores, so the
// picker keeps what it showed.
QDate ToQDate(const BreathDate& date) {
    return QDate(date.year, date.month, date.day);
}

BreathDate FromQDate(const QDate& date) {
    return {date.year(), date.month(), date.day()};
}

// The printed table: the list's columns but "NO".
PrintTable BreathPrintTable() {
    // The numbers are column starts in characters: "Name" runs from 10 to 30, "Result" from 30 to
    // 42. "Photo" starts at 86 and, at the list's 45 characters, ends at 131.
    return PrintTable{QStringLiteral("Breath -"),
                      {"ID", "Name", "Result", "Date", "Time", "Mode", "Low", "Hi", "Photo"},
                      {0, 10, 30, 42, 52, 62, 70, 78, 86}};
}
// Time given to one Continue call. The event loop runs between two calls, so Cancel and repainting
// are served during a long print.
constexpr std::chrono::milliseconds kPrintPartBudget(8);

// A Breath data file read off the user-interface thread.
struct LoadedFile {
    // Set before the thread starts. The worker fills the other two, and the dialog reads them only
    // after the thread has finished, so no lock is needed.
    std::string path;
    BreathTestArray records;
    StoreResult result;
};

}  // namespace

BreathResultDialog::BreathResultDialog(QWidget* parent) : QDialog(parent) {
    controls_ = BuildDialog(*this, kBreathResultDialogTable);
    setWindowIcon(LoadIconResource(kDialogIcon));
    setAccessibleName(QStringLiteral("Results"));
    // The table's size is where it starts; the operator may make it larger.
    setMinimumSize(size());
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setSizeGripEnabled(true);
    SetUpButtons();
    NameControls();
    SetUpList();
    auto* levels = controls_.get<QComboBox>(kBreathResultFastLevelCombo);
    for (const char* level : kLevelTexts) {
        levels->addItem(QString::fromLatin1(level));
    }
    // Checked means no ID filter: FilterFromControls takes idOn as the reverse of this box.
    controls_.get<QCheckBox>(kBreathResultAllIdsCheck)->setChecked(true);
    // QRect::right() is left + width - 1, and resizeEvent undoes the same sum. In a dialog 600
    // wide with right() at 589 the margin is 11; widened to 700, the list's right() becomes 689.
    rightMargin_ = width() - list_->geometry().right();
    bottomMargin_ = height() - list_->geometry().bottom();
}

// Keeps a pointer to the station, which therefore has to outlive the dialog's use of it. The
// delegated constructor runs first, since ShowStationFile needs the controls and the model.
BreathResultDialog::BreathResultDialog(const BreathStation& station, QWidget* parent)
    : BreathResultDialog(parent) {
    station_ = &station;
    // The station's own file takes its new tests in as they are stored.
    connect(&station, &BreathStation::testStored, this, [this] {
        // While another file is shown a new test changes nothing here; it turns up when
        // ShowStationFile filters the records again. The filter used is the last applied one, so
        // half-edited controls do not take effect with a new test.
        if (otherFile_ == nullptr) {
            shownPath_ = station_->tests().path();
            model_->SetRows([this] { return Tests(); }, FilterBreathTests(Tests(), filter_));
        }
    });
    ShowStationFile();
}

void BreathResultDialog::SetUpButtons() {
    for (const ButtonSetUp& setUp : kButtons) {
        auto* button = controls_.get<ImageButton>(setUp.id);
        button->SetImage(setUp.bitmapId, 0.6f, 0.6f, QColor(0, 0, 255), setUp.caption);
        button->setAccessibleName(QString::fromLatin1(setUp.accessibleName));
        // Push buttons in a QDialog are auto-default, so Enter in a level edit would otherwise
        // press one of them.
        button->setAutoDefault(false);
    }
    connect(controls_.get<ImageButton>(kBreathResultExitButton), &QPushButton::clicked, this,
            &QDialog::reject);
    connect(controls_.get<ImageButton>(kBreathResultOkButton), &QPushButton::clicked, this,
            &BreathResultDialog::ApplyFilter);
    connect(controls_.get<ImageButton>(kBreathResultDataFileButton), &QPushButton::clicked, this,
            &BreathResultDialog::ChooseDataFile);
    connect(controls_.get<ImageButton>(kBreathResultPrinterButton), &QPushButton::clicked, this,
            &BreathResultDialog::ChoosePrinter);
}

BreathResultDialog::~BreathResultDialog() {
    // Drops a running job while the rows its callback reads still exist; the members' own
    // destruction would free printTests_ before printJob_.
    EndPrint();
}

void BreathResultDialog::ChoosePrinter() {
    if (model_->rowCount() == 0 || printing()) {
        return;
    }
    // Made once and kept, so the next print starts from the printer settings chosen last.
    if (!printer_) {
        printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
        // The table is about 130 characters wide: across the sheet it fits whole.
        printer_->setPageOrientation(QPageLayout::Landscape);
    }
    auto* chooser = new QPrintDialog(printer_.get(), this);
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    connect(chooser, &QDialog::accepted, this, [this] { PrintTo(printer_.get()); });
    chooser->open();
}

void BreathResultDialog::PrintTo(QPrinter* printer) {
    // Checked again although ChoosePrinter did so: the chooser is opened without blocking, and a
    // job may have started before it was accepted.
    if (printer == nullptr || printing()) {
        return;
    }
    printer->setDocName(QStringLiteral("Breath"));
    // The job prints the rows as they stand now, whatever the list does meanwhile.
    printTests_.clear();
    const std::span<const BreathTestRecord> tests = Tests();
    for (int index : model_->indexes()) {
        // The model's indexes count in the unfiltered tests: if tests 2 and 7 are listed, they
        // become print rows 0 and 1.
        printTests_.push_back(tests[static_cast<std::size_t>(index)]);
    }
    printJob_ = std::make_unique<TablePrintJob>(
        *printer, BreathPrintTable(), QString::fromStdString(shownPath_),
        static_cast<int>(printTests_.size()), [this](int row) {
            std::vector<std::string> texts =
                BreathRowTexts(printTests_[static_cast<std::size_t>(row)], row + 1);
            PrintCells cells;
            // Starts at 1 to leave out "NO", so the cells line up with the titles of
            // BreathPrintTable.
            for (std::size_t c = 1; c < texts.size(); ++c) {
                cells.push_back(QString::fromLocal8Bit(texts[c].c_str()));
            }
            return cells;
        });
    if (!printJob_->Start()) {
        // Copied before EndPrint, which destroys the job holding it.
        const std::string message = printJob_->message();
        EndPrint();
        OpenMessage(this, message);
        emit printEnded(false);
        return;
    }
    if (station_ != nullptr) {
        station_->NoteEvent(EventKind::Print, std::to_string(printTests_.size()) + " results of " +
                                                  shownPath_ + " printed");
    }
    // The maximum is at least 1, because a QProgressDialog running from 0 to 0 shows a busy bar
    // instead of progress.
    printProgress_ =
        new QProgressDialog(QStringLiteral("Printing the results..."), QStringLiteral("Cancel"), 0,
                            std::max(printJob_->rowCount(), 1), this);
    // A modal QProgressDialog processes events inside setValue, so a Cancel could destroy the job
    // in the middle of PrintStep.
    printProgress_->setWindowModality(Qt::NonModal);
    printProgress_->setMinimumDuration(500);
    // Otherwise the dialog would reset and hide itself on reaching its maximum; taking it down is
    // left to EndPrint.
    printProgress_->setAutoClose(false);
    printProgress_->setAutoReset(false);
    printProgress_->setAccessibleName(QStringLiteral("Printing progress"));
    connect(printProgress_, &QProgressDialog::canceled, this, [this] {
        printJob_->Cancel();
        EndPrint();
        emit printEnded(false);
    });
    printTimer_ = new QTimer(this);
    connect(printTimer_, &QTimer::timeout, this, [this] { PrintStep(); });
    // An interval of 0 fires once per pass of the event loop, so the slices follow each other
    // without blocking input.
    printTimer_->start(0);
}

void BreathResultDialog::PrintStep() {
    if (!printJob_) {
        return;
    }
    // True means rows are left, and the next tick goes on. False means the job has ended, and
    // finished() tells success from failure.
    if (printJob_->Continue(kPrintPartBudget)) {
        printProgress_->setValue(printJob_->rowsDone());
        return;
    }
    const bool printed = printJob_->finished();
    const std::string message = printJob_->message();
    EndPrint();
    if (!printed && !message.empty()) {
        OpenMessage(this, message);
    }
    emit printEnded(printed);
}

// Called after a failed start, on Cancel, at the end of a job and from the destructor, so it
// accepts any part being absent and may run twice. Timer and progress dialog go by deleteLater
// because this can run inside their own signals. The progress dialog is hidden, not closed, since
// closing it would emit canceled.
void BreathResultDialog::EndPrint() {
    if (printTimer_ != nullptr) {
        printTimer_->stop();
        printTimer_->deleteLater();
        printTimer_ = nullptr;
    }
    if (printProgress_ != nullptr) {
        printProgress_->hide();
        printProgress_->deleteLater();
        printProgress_ = nullptr;
    }
    printJob_.reset();
    printTests_.clear();
}

void BreathResultDialog::NameControls() {
    for (const ControlName& name : kControlNames) {
        controls_.widget(name.id)->setAccessibleName(QString::fromLatin1(name.accessibleName));
    }
}

void BreathResultDialog::SetUpList() {
    list_ = new BreathSubjectListView;
    ReplaceControl(controls_, kBreathResultTestList, list_);
    list_->setAccessibleName(QStringLiteral("Tests"));
    // With the edit 80 pixels wide the unit is 8: "NO" gets 7 * 8 + 1 = 57 pixels and "Photo" 361.
    const float unit =
        static_cast<float>(controls_.widget(kBreathResultLowEdit)->width()) / kLowEditCharacters;
    std::vector<int> widths;
    for (const ListColumn& column : kColumns) {
        widths.push_back(static_cast<int>(static_cast<float>(column.characters) * unit) + 1);
    }
    list_->SetColumns(kColumns, widths);
    model_ = new BreathTestListModel(this);
    list_->setModel(model_);
    // Given again after setModel, because a header lays out its sections anew for a new model.
    for (int column = 0; column < static_cast<int>(widths.size()); ++column) {
        list_->setColumnWidth(column, widths[static_cast<std::size_t>(column)]);
    }
}

// The span is a view that holds only until the records change or another file is shown. Take it
// afresh for each use; the model gets a callback for this reason. Without file or station it is
// empty.
std::span<const BreathTestRecord> BreathResultDialog::Tests() const {
    if (otherFile_ != nullptr) {
        return {otherFile_->data(), otherFile_->size()};
    }
    if (station_ != nullptr) {
        const BreathTestArray& tests = station_->tests().records();
        return {tests.data(), tests.size()};
    }
    return {};
}

int BreathResultDialog::rowCount() const {
    return model_->rowCount();
}

QString BreathResultDialog::cellText(int row, int column) const {
    return model_->CellText(row, column);
}

void BreathResultDialog::ShowStationFile() {
    // Cleared first, so that Tests() answers with the station's records when ShowRecords filters.
    // Callers make sure there is a station.
    otherFile_ = nullptr;
    ShowRecords(station_->tests().path());
}

// A new file: the pickers hold its whole period, every ID and level pass.
void BreathResultDialog::ShowRecords(const std::string& path) {
    shownPath_ = path;
    // Refills only the dates and the ID list. The "All IDs" check, the level choice and the level
    // edits stay as they are and are read back into filter_ next.
    FillFilterControls();
    filter_ = FilterFromControls();
    model_->SetRows([this] { return Tests(); }, FilterBreathTests(Tests(), filter_));
}

void BreathResultDialog::FillFilterControls() {
    const std::span<const BreathTestRecord> tests = Tests();
    const std::optional<BreathFileDates> dates = BreathFileDatesOf(tests);
    const QDate today = QDate::currentDate();
    // A file without tests has no dates, and both pickers then show today.
    controls_.get<QDateEdit>(kBreathResultFromDate)->setDate(dates ? ToQDate(dates->first) : today);
    controls_.get<QDateEdit>(kBreathResultToDate)->setDate(dates ? ToQDate(dates->last) : today);
    auto* ids = controls_.get<QComboBox>(kBreathResultIdCombo);
    ids->clear();
    for (const std::string& id : BreathTestIds(tests)) {
        ids->addItem(QString::fromLocal8Bit(id.c_str()));
    }
}

BreathResultFilter BreathResultDialog::FilterFromControls() const {
    BreathResultFilter filter;
    filter.from = FromQDate(controls_.get<QDateEdit>(kBreathResultFromDate)->date());
    filter.to = FromQDate(controls_.get<QDateEdit>(kBreathResultToDate)->date());
    // Settled against the file's dates at this moment; tests stored later are filtered with this
    // same answer.
    filter.periodOn = PeriodNarrowsFile(filter.from, filter.to, BreathFileDatesOf(Tests()));
    filter.idOn = !controls_.get<QCheckBox>(kBreathResultAllIdsCheck)->isChecked();
    // Back through the local 8-bit encoding the combo was filled from, so the ID can match the
    // stored bytes.
    filter.id =
        controls_.get<QComboBox>(kBreathResultIdCombo)->currentText().toLocal8Bit().toStdString();
    const std::pair<int, BreathLevelFilter> radios[] = {
        {kBreathResultNormalAllRadio, BreathLevelFilter::NormalAll},
        {kBreathResultNormalRangeRadio, BreathLevelFilter::NormalRange},
        {kBreathResultFastAllRadio, BreathLevelFilter::FastAll},
        {kBreathResultFastLevelRadio, BreathLevelFilter::FastLevel},
    };
    // The first checked radio decides; with none checked, level keeps the filter's default.
    for (const auto& [id, level] : radios) {
        if (controls_.get<QRadioButton>(id)->isChecked()) {
            filter.level = level;
            break;
        }
    }
    const auto number = [this](int id) {
        return LeadingNumber(controls_.get<QLineEdit>(id)->text().toLocal8Bit().toStdString());
    };
    filter.low = number(kBreathResultLowEdit);
    filter.high = number(kBreathResultHighEdit);
    // The combo was filled in the order of kLevelTexts, so this is an index into it, or -1 with
    // nothing selected.
    filter.fastLevel = controls_.get<QComboBox>(kBreathResultFastLevelCombo)->currentIndex();
    return filter;
}

void BreathResultDialog::ApplyFilter() {
    filter_ = FilterFromControls();
    model_->SetRows([this] { return Tests(); }, FilterBreathTests(Tests(), filter_));
}

void BreathResultDialog::ChooseDataFile() {
    // The name is appended without a separator, so baseFolder() has to end with one.
    const QString folder =
        station_ != nullptr ? QString::fromStdString(station_->baseFolder() + "Data") : QString();
    auto* chooser = new QFileDialog(this, QStringLiteral("Data File"), folder,
                                    QStringLiteral("Breath data files (*.DAT *.dat)"));
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setFileMode(QFileDialog::ExistingFile);
    connect(chooser, &QFileDialog::fileSelected, this, &BreathResultDialog::ShowDataFile);
    chooser->open();
}

void BreathResultDialog::ShowDataFile(const QString& path) {
    const std::string chosen = path.toStdString();
    // Choosing the station's own file returns to its live records instead of a copy from disk, so
    // new tests keep appearing.
    if (station_ != nullptr && chosen == station_->tests().path()) {
        ShowStationFile();
        emit dataFileShown(true);
        return;
    }
    // A year of tests may be a hundred megabytes: read off this thread.
    auto loaded = std::make_shared<LoadedFile>();
    loaded->path = chosen;
    // Both lambdas share `loaded`, and the thread has no parent, so the read can finish even if
    // the dialog is gone by then.
    QThread* reader = QThread::create(
        [loaded] { loaded->result = ReadBreathFile(loaded->path, loaded->records); });
    connect(reader, &QThread::finished, reader, &QObject::deleteLater);
    // With the dialog as context this runs on its thread, and is dropped if the dialog has been
    // destroyed. A failed read leaves the shown file and list as they were.
    connect(reader, &QThread::finished, this, [this, loaded] {
        if (!loaded->result.ok()) {
            const StoreResult& result = loaded->result;
            OpenMessage(this, result.path + " " + StoreFailureName(result.error) +
                                  (result.cause.empty() ? "" : ": " + result.cause));
            emit dataFileShown(false);
            return;
        }
        auto records = std::make_shared<BreathTestArray>(std::move(loaded->records));
        // Set before ShowRecords, which filters whatever Tests() returns. Until its SetRows the
        // model still holds indexes of the previous file.
        otherFile_ = std::move(records);
        ShowRecords(loaded->path);
        emit dataFileShown(true);
    });
    reader->start();
}

void BreathResultDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // A resize can come while the dialog is being built, before there is a list to move.
    if (list_ == nullptr) {
        return;
    }
    QRect area = list_->geometry();
    area.setRight(width() - rightMargin_);
    area.setBottom(height() - bottomMargin_);
    list_->setGeometry(area);
}
