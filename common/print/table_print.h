#pragma once
// A printed result table, without the window: a title with the data file's
// path and the page number, a ruled heading line and the list's rows in the
// station's columns, laid out in the printer's own pixels with its font. The job runs a page part
// at a time, so the window can keep answering between parts (a painter on a printer stays on the
// thread that began it).
#include <QElapsedTimer>
#include <QFont>
#include <QPainter>
#include <QString>
#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

class QPagedPaintDevice;

// A station's table: the title's first words, and each column's heading and
// offset in characters from the left margin.
struct PrintTable {
    QString titlePrefix;  // the data file's path follows it
    std::vector<const char*> titles;
    std::vector<int> offsets;
};

// One list row's cell texts, a text for each column of the table.
using PrintCells = std::vector<QString>;
using PrintCellSource = std::function<PrintCells(int row)>;

// The text the operator reads when the page holds too few lines for the table.
inline constexpr const char* kPageTooSmallMessage =
    "The page is too small for the result table: it holds fewer than 11 lines. Nothing was "
    "printed.";
inline constexpr const char* kPrintStartFailedMessage =
    "Printing failed: the printer did not accept the job.";
inline constexpr const char* kPrintPageFailedMessage =
    "Printing failed: the printer refused a page. The job was cancelled.";

// The font the table is printed with: a fixed-pitch face, so the columns line up.
QFont ResultPrintFont();

struct PrintMetrics {
    int lineHeight = 0;    // the font's height in printer pixels
    int charWidth = 0;     // its average character width
    int ascent = 0;        // from the top of a text line to its base line
    int charsPerLine = 0;  // printable width / charWidth
    int rowsPerPage = 0;   // printable height / lineHeight - 10
};

// The table's metrics on `device`, in its own pixels.
PrintMetrics MeasurePrinter(QPaintDevice& device);

class TablePrintJob {
  public:
    TablePrintJob(QPagedPaintDevice& device, PrintTable table, QString loadedPath, int rowCount,
                  PrintCellSource rows);
    virtual ~TablePrintJob();  // an unfinished job is aborted
    TablePrintJob(const TablePrintJob&) = delete;
    TablePrintJob& operator=(const TablePrintJob&) = delete;

    // Begins the document. False (with message()) when the printer refuses the
    // job or the page holds fewer than 11 lines; nothing is printed then.
    bool Start();
    // Prints on until `budget` has passed or the job is done; false once the
    // job has ended (finished(), failed() or cancelled).
    bool Continue(std::chrono::milliseconds budget);
    // Prints the whole job at once (tests and tools).
    bool RunToEnd();
    // Aborts the job: the printer drops what it has.
    void Cancel();

    bool finished() const { return state_ == State::Finished; }
    bool failed() const { return state_ == State::Failed; }
    const std::string& message() const { return message_; }
    const PrintMetrics& metrics() const { return metrics_; }
    int pageCount() const;
    int pagesDone() const { return pagesDone_; }
    int rowsDone() const { return nextRow_; }
    int rowCount() const { return rowCount_; }

  private:
    enum class State { Idle, Printing, Finished, Failed, Cancelled };
    bool BeginPage();
    void DrawHeading(int page);
    void DrawRow(int line, const PrintCells& row);
    void DrawText(int x, int y, const QString& text);
    void DrawRule(int y);
    void Fail(const char* message);
    void Abort();

    QPagedPaintDevice& device_;
    PrintTable table_;
    QPainter painter_;
    QString loadedPath_;
    int rowCount_;
    PrintCellSource rows_;
    PrintMetrics metrics_;
    State state_ = State::Idle;
    std::string message_;
    int nextRow_ = 0;
    int pagesDone_ = 0;
    bool pageOpen_ = false;
    int lineOnPage_ = 0;
};
