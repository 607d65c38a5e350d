/*
 * Lays a table out on a grid of text lines and prints it in time slices. Start measures the device
 * and opens the painter; each Continue then draws rows until its budget is spent, keeping its
 * place in the next row, the line on the page and whether a page is open. The state moves from
 * Idle to Printing and then to one final state, so a job object prints once. Cancel, Fail and the
 * destructor share Abort, which leaves the state to its callers.
 */
#include "common/print/table_print.h"

#include <QFontMetrics>
#include <QPagedPaintDevice>
#include <QPrinter>

namespace {
// Rows drawn between two looks at the clock.
constexpr int kRowsBetweenClockChecks = 8;
// Lines the title, the rules, the headings and the margins take on each page.
constexpr int kLinesAroundRows = 10;
}  // namespace

// Used for both measuring and drawing, so the computed columns fit the drawn text. The hint and
// fixed pitch steer Qt to a similar face where the named one is absent.
QFont ResultPrintFont() {
    QFont font(QStringLiteral("Courier New"), 9);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    return font;
}

// Sizes are at least 1, which keeps the divisions below valid. A page 6600 pixels high with
// 100-pixel lines holds 66 lines, 56 of them for rows. A very short page gives zero or less, which
// Start refuses.
PrintMetrics MeasurePrinter(QPaintDevice& device) {
    const QFontMetrics fm(ResultPrintFont(), &device);
    PrintMetrics metrics;
    metrics.lineHeight = std::max(fm.height(), 1);
    metrics.charWidth = std::max(fm.averageCharWidth(), 1);
    metrics.ascent = fm.ascent();
    metrics.charsPerLine = device.width() / metrics.charWidth;
    metrics.rowsPerPage = device.height() / metrics.lineHeight - kLinesAroundRows;
    return metrics;
}

// The device is kept by reference and must outlive the job. A negative row count is taken as zero.
TablePrintJob::TablePrintJob(QPagedPaintDevice& device, PrintTable table, QString loadedPath,
                             int rowCount, PrintCellSource rows)
    : device_(device),
      table_(std::move(table)),
      loadedPath_(std::move(loadedPath)),
      rowCount_(std::max(rowCount, 0)),
      rows_(std::move(rows)) {}

TablePrintJob::~TablePrintJob() {
    if (state_ == State::Printing) {
        Abort();
    }
}

// Zero until Start has measured the page. Rounds up: with 56 rows a page, 112 rows need 2 pages
// and 113 need 3. An empty table still takes one page, for its heading.
int TablePrintJob::pageCount() const {
    const int perPage = metrics_.rowsPerPage;
    if (perPage <= 0) {
        return 0;
    }
    return std::max(1, (rowCount_ + perPage - 1) / perPage);
}

bool TablePrintJob::Start() {
    if (state_ != State::Idle) {
        return false;
    }
    // Measured before the job begins, so a page too small prints nothing at all.
    metrics_ = MeasurePrinter(device_);
    if (metrics_.rowsPerPage <= 0) {
        state_ = State::Failed;
        message_ = kPageTooSmallMessage;
        return false;
    }
    if (!painter_.begin(&device_)) {
        state_ = State::Failed;
        message_ = kPrintStartFailedMessage;
        return false;
    }
    painter_.setFont(ResultPrintFont());
    painter_.setPen(Qt::black);
    state_ = State::Printing;
    return true;
}

// A page is opened only when there is something to put on it. The clock is read after each batch
// of up to eight rows, so even a zero budget makes progress.
bool TablePrintJob::Continue(std::chrono::milliseconds budget) {
    if (state_ != State::Printing) {
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (!pageOpen_ && !BeginPage()) {
            return false;
        }
        for (int drawn = 0; drawn < kRowsBetweenClockChecks; ++drawn) {
            // A full page and the end of the rows close the page in the same way, so a row count
            // that fills the last page exactly adds no blank sheet. An empty table closes its page
            // here at once, with only the heading drawn.
            if (lineOnPage_ >= metrics_.rowsPerPage || nextRow_ >= rowCount_) {
                pageOpen_ = false;
                ++pagesDone_;
                break;
            }
            DrawRow(lineOnPage_, rows_(nextRow_));
            ++lineOnPage_;
            ++nextRow_;
        }
        if (!pageOpen_ && nextRow_ >= rowCount_) {
            // Ending the painter completes the document, so the job counts as finished only if
            // that succeeds.
            state_ = painter_.end() ? State::Finished : State::Failed;
            if (state_ == State::Failed) {
                message_ = kPrintPageFailedMessage;
            }
            return false;
        }
        if (clock.elapsed() >= budget.count()) {
            return true;
        }
    }
}

// Also carries on a job already started. The budget merely slices the loop; the result is true
// only when the job reached its normal end.
bool TablePrintJob::RunToEnd() {
    if (state_ == State::Idle && !Start()) {
        return false;
    }
    while (Continue(std::chrono::milliseconds(1000))) {
    }
    return finished();
}

void TablePrintJob::Cancel() {
    if (state_ == State::Printing) {
        Abort();
        state_ = State::Cancelled;
    }
}

bool TablePrintJob::BeginPage() {
    // Every page after the first one starts with a new sheet; a refused sheet ends the job.
    if (pagesDone_ > 0 && !device_.newPage()) {
        Fail(kPrintPageFailedMessage);
        return false;
    }
    DrawHeading(pagesDone_);
    pageOpen_ = true;
    lineOnPage_ = 0;
    return true;
}

void TablePrintJob::DrawHeading(int page) {
    const int lh = metrics_.lineHeight;
    const int cw = metrics_.charWidth;
    const int q = lh / 8;
    DrawText(3 * cw, 5 * lh, table_.titlePrefix + loadedPath_);
    const QString pageText = QStringLiteral("Page = %1").arg(page);
    // Sets the page number against the right, three characters in: with 80 characters a line, the
    // 8 of "Page = 0" start at column 69.
    DrawText(cw * (metrics_.charsPerLine - static_cast<int>(pageText.size()) - 3), 5 * lh,
             pageText);
    DrawRule(6 * lh + 4 * q);
    for (std::size_t c = 0; c < table_.titles.size(); ++c) {
        DrawText(3 * cw + table_.offsets[c] * cw, 7 * lh, QString::fromLatin1(table_.titles[c]));
    }
    DrawRule(8 * lh + 4 * q);
}

void TablePrintJob::DrawRow(int line, const PrintCells& row) {
    const int cw = metrics_.charWidth;
    const int y = (9 + line) * metrics_.lineHeight;
    for (std::size_t c = 0; c < row.size() && c < table_.offsets.size(); ++c) {
        if (!row[c].isEmpty()) {
            DrawText(3 * cw + table_.offsets[c] * cw, y, row[c]);
        }
    }
}

void TablePrintJob::DrawText(int x, int y, const QString& text) {
    // Texts are placed by the top of their line, as on the page's grid of lines.
    painter_.drawText(QPoint(x, y + metrics_.ascent), text);
}

void TablePrintJob::DrawRule(int y) {
    // A line of single printer pixels, from the left margin to two characters
    // before the right end of the line.
    const int left = 3 * metrics_.charWidth;
    // With 80 characters of 10 pixels the rule runs from pixel 30 to 779. On a page too narrow for
    // it, nothing is drawn.
    const int right = (metrics_.charsPerLine - 2) * metrics_.charWidth - 1;
    if (right >= left) {
        painter_.fillRect(QRect(left, y, right - left + 1, 1), Qt::black);
    }
}

void TablePrintJob::Fail(const char* message) {
    Abort();
    state_ = State::Failed;
    message_ = message;
}

// The printer is aborted before the painter ends, because ending it first would complete the
// document. A device that is not a QPrinter only has its painter ended.
void TablePrintJob::Abort() {
    if (auto* printer = dynamic_cast<QPrinter*>(&device_)) {
        printer->abort();
    }
    if (painter_.isActive()) {
        painter_.end();
    }
}
