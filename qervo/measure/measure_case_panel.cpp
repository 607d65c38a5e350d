/*
 * Shows the chosen subject's confirmation case and records a refusal of the test. Refresh redraws
 * everything from the station's programme; it runs on a one-second timer, on a change of subject
 * and whenever the programme reports a change. RecordRefusal writes through the programme first,
 * then notes the ended case in the station's events.
 */
#include "qervo/measure/measure_case_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimerEvent>

#include "qervo/station/station_context.h"

namespace {
constexpr int kCountdownPeriodMs = 1000;
constexpr int kRemarkLength = 90;  // the case log keeps 95 bytes of it
}  // namespace

MeasureCasePanel::MeasureCasePanel(QervoStation& station, QWidget* parent)
    : QWidget(parent),
      station_(station),
      notice_(new QLabel(this)),
      remark_(new QLineEdit(this)),
      refusal_(new QPushButton(QStringLiteral("&Record refusal"), this)) {
    setObjectName("casePanel");
    notice_->setObjectName("caseNotice");
    notice_->setAccessibleName(QStringLiteral("Confirmation case"));
    notice_->setTextFormat(Qt::PlainText);
    remark_->setObjectName("refusalRemark");
    remark_->setAccessibleName(QStringLiteral("Refusal remark"));
    remark_->setPlaceholderText(QStringLiteral("Remark"));
    remark_->setMaxLength(kRemarkLength);
    refusal_->setObjectName("refusalButton");
    refusal_->setAccessibleName(QStringLiteral("Record refusal"));
    // Qt makes buttons in a dialog auto-default, so without this Enter in another field could
    // press it and record a refusal.
    refusal_->setAutoDefault(false);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    row->addWidget(notice_, 1);
    row->addWidget(remark_);
    row->addWidget(refusal_);
    connect(refusal_, &QPushButton::clicked, this, &MeasureCasePanel::RecordRefusal);
    connect(&station_, &QervoStation::programmeChanged, this, [this](const QString& logError) {
        Refresh();
        if (!logError.isEmpty()) {
            message_.Tell(window(), "The case log could not be written: " + logError.toStdString());
        }
    });
    countdownTimer_ = startTimer(kCountdownPeriodMs);
    // Draws the first state at once instead of leaving the panel blank until the first tick.
    Refresh();
}

void MeasureCasePanel::SetSubject(const std::string& subjectId) {
    subjectId_ = subjectId;
    Refresh();
}

void MeasureCasePanel::Refresh() {
    const Programme* programme = station_.programme();
    const std::string text =
        programme != nullptr ? programme->CaseNoticeWithCountdown(subjectId_) : std::string();
    const QString shown = QString::fromStdString(text);
    // The timer calls this every second; an unchanged text is not set again, so neither the label
    // nor assistive tools are disturbed for nothing.
    if (notice_->text() != shown) {
        notice_->setText(shown);
        notice_->setAccessibleDescription(shown);
    }
    // An empty notice, also the result when there is no programme, means nothing can be refused,
    // so the remark and the button are disabled.
    const bool open = !text.empty();
    remark_->setEnabled(open);
    refusal_->setEnabled(open);
}

void MeasureCasePanel::RecordRefusal() {
    Programme* programme = station_.programme();
    // Checked again here because the button only shows the state of the last Refresh, and the case
    // may have ended since.
    if (programme == nullptr || programme->CaseOf(subjectId_).openCase == nullptr) {
        return;
    }
    // The number is taken before the refusal is recorded, since the case may no longer be the
    // subject's open one afterwards.
    const std::uint32_t refused = programme->CaseOf(subjectId_).openCase->number;
    const IoOutcome logged =
        programme->RecordRefusal(subjectId_, remark_->text().trimmed().toStdString());
    // Noted even when the log write failed, because the case itself may have ended all the same.
    NoteRefusal(*programme, refused);
    if (!logged.ok()) {
        message_.Tell(window(), "The refusal could not be recorded: " + programme->log().path() +
                                    ": " + logged.cause());
        // The typed remark stays in its field after a failed write.
        return;
    }
    remark_->clear();
    Refresh();
}

bool MeasureCasePanel::Owns(const QObject* widget) const {
    return widget == remark_ || widget == refusal_;
}

void MeasureCasePanel::timerEvent(QTimerEvent* event) {
    if (event->timerId() == countdownTimer_) {
        Refresh();
        return;
    }
    QWidget::timerEvent(event);
}

void MeasureCasePanel::NoteRefusal(const Programme& programme, std::uint32_t caseNumber) {
    for (const ProgrammeCase& programmeCase : programme.cases()) {
        // The outcome is tested as well as the number, so a case that is still open after the call
        // leaves no event.
        if (programmeCase.number == caseNumber && programmeCase.outcome != CaseOutcome::Open) {
            station_.NoteEvent(EventKind::CaseEnded, CaseEventText(programmeCase));
        }
    }
}
