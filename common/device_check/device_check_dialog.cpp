/*
 * Runs one device check from typed reference to recorded result, as a small state machine. The
 * fields are validated first, the PIN is then checked on a worker thread, and only after that is
 * the analyzer started through the runner, whose signals bring progress and the value. The current
 * step decides which calls and signals are acted on, so late or repeated ones are ignored.
 * Refusals lead back to entry; a finished run gives the analyzer back and allows another check.
 */
#include "common/device_check/device_check_dialog.h"

#include <QCloseEvent>
#include <QDateEdit>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include <atomic>
#include <memory>

#include "common/programme/pin_hash.h"

namespace {

QLineEdit* NamedEdit(QWidget* parent, const char* objectName, const char* accessibleName) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(objectName);
    edit->setAccessibleName(QString::fromLatin1(accessibleName));
    return edit;
}

// The reference may be used through the whole of its expiry day.
std::time_t EndOfDay(const QDate& date) {
    // The time is taken in the local time zone, so the last valid second is 23:59:59 by the
    // station's clock.
    return QDateTime(date, QTime(23, 59, 59)).toSecsSinceEpoch();
}

}  // namespace

// The runner must have a programme at this point, because its clock supplies the first expiry
// date.
DeviceCheckDialog::DeviceCheckDialog(CheckRunner* runner, QWidget* parent)
    : QDialog(parent),
      runner_(*runner),
      pin_(NamedEdit(this, "pinEdit", "Technician PIN")),
      reference_(NamedEdit(this, "referenceEdit", "Reference value")),
      lot_(NamedEdit(this, "lotEdit", "Reference lot")),
      expiry_(new QDateEdit(this)),
      run_(new QPushButton(QStringLiteral("&Run check"), this)),
      close_(new QPushButton(QStringLiteral("&Close"), this)),
      state_(new QLabel(this)) {
    setObjectName("deviceCheckDialog");
    setWindowTitle(QStringLiteral("Device check"));
    // Closing deletes the dialog, so it must be created with new.
    setAttribute(Qt::WA_DeleteOnClose);
    // The dialog owns the runner from here on. Children are deleted after the destructor's body
    // has run, so the runner can still be used there.
    runner->setParent(this);
    pin_->setEchoMode(QLineEdit::Password);
    pin_->setMaxLength(64);
    reference_->setMaxLength(12);
    reference_->setPlaceholderText(QStringLiteral("0.100"));
    lot_->setMaxLength(40);
    expiry_->setObjectName("expiryEdit");
    expiry_->setAccessibleName(QStringLiteral("Reference expiry"));
    expiry_->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    expiry_->setDate(QDateTime::fromSecsSinceEpoch(runner->programme()->now()).date());
    run_->setObjectName("runCheckButton");
    run_->setAccessibleName(QStringLiteral("Run check"));
    run_->setDefault(true);
    close_->setObjectName("closeButton");
    close_->setAccessibleName(QStringLiteral("Close"));
    close_->setAutoDefault(false);
    state_->setObjectName("checkState");
    state_->setAccessibleName(QStringLiteral("Check state"));
    state_->setTextFormat(Qt::PlainText);
    state_->setWordWrap(true);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Analyzer:"),
                 new QLabel(QString::fromStdString(runner->AnalyzerIdentity()), this));
    form->addRow(QStringLiteral("Technician &PIN:"), pin_);
    form->addRow(QStringLiteral("Reference &value:"), reference_);
    form->addRow(QStringLiteral("Reference &lot:"), lot_);
    form->addRow(QStringLiteral("Reference &expiry:"), expiry_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(run_);
    buttons->addWidget(close_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(state_);
    layout->addLayout(buttons);
    setTabOrder(pin_, reference_);
    setTabOrder(reference_, lot_);
    setTabOrder(lot_, expiry_);
    setTabOrder(expiry_, run_);
    setTabOrder(run_, close_);

    connect(run_, &QPushButton::clicked, this, &DeviceCheckDialog::Run);
    connect(close_, &QPushButton::clicked, this, &QWidget::close);
    connect(runner, &CheckRunner::progressed, this, &DeviceCheckDialog::Progressed);
    connect(runner, &CheckRunner::ended, this, &DeviceCheckDialog::Ended);
    SetStep(Step::Entry, QStringLiteral("Enter the PIN and the reference, then run the check."));
    pin_->setFocus();
}

DeviceCheckDialog::~DeviceCheckDialog() {
    // This covers a dialog deleted without being closed. After a normal close or a finished run it
    // is a repeated call, so a runner's LetGo must bear being called more than once.
    runner_.LetGo();
}

QString DeviceCheckDialog::stateText() const {
    return state_->text();
}

// All step changes go through here, which keeps the shown text, its accessible description and the
// enabled fields in agreement.
void DeviceCheckDialog::SetStep(Step step, const QString& text) {
    step_ = step;
    state_->setText(text);
    state_->setAccessibleDescription(text);
    // Done counts as entry so that another check can follow. The Close button is left out of the
    // list below and stays usable during a run.
    const bool entry = step == Step::Entry || step == Step::Done;
    for (QWidget* field : {static_cast<QWidget*>(pin_), static_cast<QWidget*>(reference_),
                           static_cast<QWidget*>(lot_), static_cast<QWidget*>(expiry_),
                           static_cast<QWidget*>(run_)}) {
        field->setEnabled(entry);
    }
}

void DeviceCheckDialog::Run() {
    if (step_ != Step::Entry && step_ != Step::Done) {
        return;
    }
    const Programme* programme = runner_.programme();
    bool number = false;
    // A decimal comma is accepted too: "0,100" becomes "0.100" and is read as 0.1.
    const double reference = reference_->text().trimmed().replace(',', '.').toDouble(&number);
    // Written as a negated comparison, the test also turns away NaN, for which every comparison is
    // false.
    if (!number || !(reference > 0)) {
        SetStep(Step::Entry, QStringLiteral("The reference value must be a number above 0."));
        reference_->setFocus();
        return;
    }
    if (lot_->text().trimmed().isEmpty()) {
        SetStep(Step::Entry, QStringLiteral("Enter the reference's lot."));
        lot_->setFocus();
        return;
    }
    if (programme == nullptr || programme->settings().pinHash.empty()) {
        SetStep(Step::Entry, QStringLiteral("No technician PIN is set in PROGRAMME.CFG: "
                                            "device checks cannot be run."));
        return;
    }
    // The run's details are gathered before the PIN check and kept in a member, because the later
    // steps arrive as separate callbacks. The measured value is filled in when the run ends.
    checkRun_ = CheckRun{runner_.AnalyzerIdentity(), reference,
                         lot_->text().trimmed().toStdString(), EndOfDay(expiry_->date()), 0};
    SetStep(Step::CheckingPin, QStringLiteral("Checking the PIN…"));
    // The hash is slow on purpose: it is worked out beside the window's thread.
    auto matches = std::make_shared<std::atomic<bool>>(false);
    // The thread works on its own copies of the PIN and the hash and touches no widget. The result
    // flag is shared, so it stays valid even if the dialog is deleted while the hash is being
    // worked out.
    QThread* worker =
        QThread::create([pin = pin_->text().toStdString(), hash = programme->settings().pinHash,
                         matches] { matches->store(PinMatches(pin, hash)); });
    // The PIN leaves the field once it has been copied, so each further check needs it typed
    // again.
    pin_->clear();
    // With the dialog as context, the answer is handled in its thread and is dropped once the
    // dialog is gone.
    connect(worker, &QThread::finished, this, [this, matches] { PinChecked(matches->load()); });
    // The worker has no parent, so it outlives a closed dialog and deletes itself when finished.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void DeviceCheckDialog::PinChecked(bool matches) {
    if (step_ != Step::CheckingPin) {
        return;
    }
    if (!matches) {
        SetStep(Step::Entry, QStringLiteral("Wrong PIN: the device check is refused."));
        pin_->setFocus();
        return;
    }
    // The reference is judged only after the PIN has matched, so a wrong PIN learns nothing about
    // it.
    const std::string refusal = runner_.programme()->ReferenceRefusal(checkRun_);
    if (!refusal.empty()) {
        SetStep(Step::Entry, QString::fromStdString(refusal));
        expiry_->setFocus();
        return;
    }
    StartOnAnalyzer();
}

void DeviceCheckDialog::StartOnAnalyzer() {
    std::string refusal;
    // On refusal the dialog returns to entry with the runner's own text, and the PIN must be typed
    // again.
    if (!runner_.Begin(refusal)) {
        SetStep(Step::Entry, QString::fromStdString(refusal));
        return;
    }
    SetStep(Step::WaitingForReady, QStringLiteral("Waiting for the analyzer to be ready…"));
}

void DeviceCheckDialog::Progressed(const QString& text) {
    // The first report moves the dialog from waiting to running; reports that come after the end
    // change nothing.
    if (step_ == Step::WaitingForReady || step_ == Step::Running) {
        SetStep(Step::Running, text);
    }
}

void DeviceCheckDialog::Ended(std::optional<double> value, const QString& failure) {
    if (step_ != Step::WaitingForReady && step_ != Step::Running) {
        return;
    }
    // A run without a value records no check; its failure text is simply shown.
    if (!value) {
        Finish(failure.toStdString());
        return;
    }
    checkRun_.measured = *value;
    // The measured value must be set before recording, and the station's note needs the outcome
    // that recording returns.
    outcome_ = runner_.programme()->RecordCheck(checkRun_);
    runner_.NoteCheck(checkRun_, *outcome_);
    std::string text = outcome_->text;
    // A failed write replaces the outcome's text with the log's path and the cause. Otherwise
    // cancelled cases are added to it, so three of them append " 3 positive case(s)…".
    if (!outcome_->logged.ok()) {
        text = "The check could not be recorded: " + runner_.programme()->log().path() + ": " +
               outcome_->logged.cause();
    } else if (!outcome_->cancelled.empty()) {
        text += " " + std::to_string(outcome_->cancelled.size()) +
                " positive case(s) since the last passed check are cancelled.";
    }
    emit checkRecorded();
    Finish(text);
}

void DeviceCheckDialog::Finish(const std::string& text) {
    // The analyzer is given back before the Run button is enabled again, so a new check starts
    // from a released runner.
    runner_.LetGo();
    SetStep(Step::Done, QString::fromStdString(text));
    close_->setFocus();
}

void DeviceCheckDialog::closeEvent(QCloseEvent* event) {
    // Closing in the middle of a run abandons it at once, without waiting for the dialog's
    // deletion.
    runner_.LetGo();
    event->accept();
}
