/*
 * Draws a case as a one-page PDF and puts it in place in one step. WriteCaseForm opens a save
 * file, has DrawForm paint into it, and commits once the painter and the writer are gone.
 * FormPainter keeps a single cursor, y_, which its drawing methods push down the page, so the
 * order of calls in DrawForm is the order on paper.
 */
#include "common/case_form/case_form.h"

#include <QFile>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

#include <cstdio>

namespace {

constexpr int kResolution = 72;  // points: the page is 595 x 842 (A4)
constexpr int kMargin = 48;
constexpr int kLine = 16;

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

std::string TimeOf(std::time_t time) {
    std::tm local{};
    localtime_r(&time, &local);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// Lays the form out from the top of the page down.
class FormPainter {
  public:
    FormPainter(QPainter& painter, int width) : painter_(painter), width_(width) {
        // No shaping: the text engine joins no "fi" into one glyph, so the
        // form's words read back (and are found by a search) as typed.
        QFont font = painter_.font();
        font.setStyleStrategy(QFont::PreferNoShaping);
        painter_.setFont(font);
    }

    // Leaves the painter at 10 points, not bold, which the later rows inherit, so it has to come
    // first. From the initial y_ of 48 the title's baseline is 72 and y_ ends at 80.
    void Title(const QString& text) {
        QFont font = painter_.font();
        font.setPointSize(16);
        font.setBold(true);
        painter_.setFont(font);
        painter_.drawText(kMargin, y_ += 24, text);
        font.setPointSize(10);
        font.setBold(false);
        painter_.setFont(font);
        y_ += 8;
    }
    // Rows move y_ before they draw: from 80, the heading sits at 102, its rule at 105, and y_
    // ends at 106, so a field after it lands at 122.
    void Heading(const QString& text) {
        QFont font = painter_.font();
        font.setBold(true);
        painter_.setFont(font);
        painter_.drawText(kMargin, y_ += kLine + 6, text);
        font.setBold(false);
        painter_.setFont(font);
        painter_.drawLine(kMargin, y_ + 3, width_ - kMargin, y_ + 3);
        y_ += 4;
    }
    // Both texts share one baseline and neither wraps, so a row takes one kLine however long its
    // value is.
    void Field(const QString& label, const QString& value) {
        painter_.drawText(kMargin, y_ += kLine, label);
        painter_.drawText(kMargin + 150, y_, value);
    }
    void Photos(const std::string& first, const std::string& second) {
        // An empty path and a file that cannot be read both give a null image, so either counts as
        // no photo.
        const QImage pictures[2] = {first.empty() ? QImage() : QImage(Text(first)),
                                    second.empty() ? QImage() : QImage(Text(second))};
        if (pictures[0].isNull() && pictures[1].isNull()) {
            Field(QStringLiteral("Photos:"), QStringLiteral("none"));
            return;
        }
        const QRect boxes[2] = {QRect(kMargin, y_ + 8, 160, 120),
                                QRect(kMargin + 180, y_ + 8, 160, 120)};
        for (int i = 0; i < 2; ++i) {
            if (!pictures[i].isNull()) {
                // Fits the picture in the box with its proportions kept: 640 x 480 becomes 160 x
                // 120, and 480 x 640 becomes 90 x 120.
                const QImage scaled = pictures[i].scaled(boxes[i].size(), Qt::KeepAspectRatio);
                painter_.drawImage(boxes[i].topLeft(), scaled);
            }
            // The frame is drawn even without a picture, so with one photo missing the other keeps
            // its side.
            painter_.drawRect(boxes[i]);
        }
        y_ += 136;
    }
    void Signature(const QString& who) {
        y_ += 34;
        painter_.drawLine(kMargin, y_, kMargin + 260, y_);
        painter_.drawLine(kMargin + 300, y_, width_ - kMargin, y_);
        painter_.drawText(kMargin, y_ + 12, who);
        painter_.drawText(kMargin + 300, y_ + 12, QStringLiteral("Date"));
        y_ += 12;
    }

  private:
    QPainter& painter_;
    int width_;
    int y_ = kMargin;
};

QString CheckText(const CaseLogEntry* check) {
    if (check == nullptr) {
        return QStringLiteral("none on record");
    }
    char value[96] = {};
    std::snprintf(value, sizeof value, "%s: %.3f against %.3f, lot ",
                  check->positive != 0 ? "passed" : "failed", check->value, check->reference);
    return Text(TimeOf(check->time)) + QStringLiteral(", ") + Text(value) +
           Text(FieldText(check->text));
}

// Needs a non-null theCase, which WriteCaseForm checks first. With every optional row printed the
// last label's baseline is at 688, so the form stays on one page; added rows use up what is left.
void DrawForm(QPainter& painter, int width, const CaseFormInput& input) {
    const ProgrammeCase& c = *input.theCase;
    FormPainter form(painter, width);
    form.Title(QStringLiteral("Breath alcohol test form - case %1").arg(c.number));
    form.Field(QStringLiteral("Station:"), Text(input.station));
    form.Field(QStringLiteral("Analyzer:"), Text(c.device));
    form.Field(QStringLiteral("Last device check:"), CheckText(input.lastCheck));
    form.Heading(QStringLiteral("Subject"));
    form.Field(QStringLiteral("ID:"), Text(c.subjectId));
    form.Field(QStringLiteral("Name:"), Text(input.subjectName));
    form.Heading(QStringLiteral("Screening test"));
    form.Field(QStringLiteral("Time:"), Text(TimeOf(c.screening.time)));
    form.Field(QStringLiteral("Result:"), Text(FieldText(c.screening.reading)));
    form.Heading(QStringLiteral("Confirmation test"));
    form.Field(QStringLiteral("Wait:"),
               Text("not before " + TimeOf(c.waitEnds) + ", late after " + TimeOf(c.windowEnds)));
    if (c.confirmation) {
        form.Field(QStringLiteral("Started:"), Text(TimeOf(c.confirmation->secondTime)));
        form.Field(QStringLiteral("Time:"), Text(TimeOf(c.confirmation->time)));
        form.Field(QStringLiteral("Result:"), Text(FieldText(c.confirmation->reading)));
    } else {
        form.Field(QStringLiteral("Result:"), QStringLiteral("not taken"));
    }
    form.Heading(QStringLiteral("Outcome"));
    form.Field(QStringLiteral("Outcome:"), QString::fromLatin1(CaseOutcomeText(c.outcome)));
    if (c.earlyStarts > 0) {
        form.Field(QStringLiteral("Early starts refused:"), QString::number(c.earlyStarts));
    }
    // A field is a single line, so the remark's lines are joined and empty ones dropped: "a", an
    // empty line and "b" print as "a; b".
    const QStringList remarks = Text(c.remark).split('\n', Qt::SkipEmptyParts);
    form.Field(QStringLiteral("Remarks:"),
               remarks.isEmpty() ? QStringLiteral("none") : remarks.join(QStringLiteral("; ")));
    form.Heading(QStringLiteral("Photos (screening, confirmation)"));
    form.Photos(input.screeningPhoto, input.confirmationPhoto);
    form.Heading(QStringLiteral("Signatures"));
    form.Signature(QStringLiteral("Operator"));
    form.Signature(QStringLiteral("Subject"));
}

}  // namespace

std::string CaseFormName(std::uint32_t caseNumber) {
    char name[32] = {};
    // Six digits is a minimum, not a limit: 1234567 keeps all seven.
    std::snprintf(name, sizeof name, "CASE_%06u.pdf", caseNumber);
    return name;
}

IoOutcome WriteCaseForm(const std::string& path, const CaseFormInput& input) {
    if (input.theCase == nullptr) {
        return IoOutcome::Failed(EINVAL);
    }
    // An earlier form at `path` stays as it was until the commit, since the writing goes to a
    // temporary file.
    QSaveFile file(Text(path));
    if (!file.open(QIODevice::WriteOnly)) {
        return IoOutcome::Failed(EACCES);
    }
    {
        // The scope ends the painter first, then the writer; ending the painter completes the PDF,
        // which must happen before the commit.
        QPdfWriter writer(&file);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setResolution(kResolution);
        writer.setTitle(QStringLiteral("Breath alcohol test form"));
        writer.setCreator(QStringLiteral("breath alcohol test station"));
        QPainter painter(&writer);
        if (!painter.isActive()) {
            file.cancelWriting();
            return IoOutcome::Failed(EIO);
        }
        DrawForm(painter, writer.width(), input);
    }
    return file.commit() ? IoOutcome::Done() : IoOutcome::Failed(EIO);
}
