#pragma once
// The printed result table, without the window: a title with the data file's
// path and the page number, a ruled heading line and the list's rows, laid
// out in the printer's own pixels with its font. The job runs a page part at a
// time, so the window can keep answering between parts (a painter on a printer
// stays on the thread that began it).
#include <QElapsedTimer>
#include <QFont>
#include <QPainter>
#include <QString>
#include <array>
#include <chrono>
#include <functional>
#include <string>

class QPagedPaintDevice;

// The seven cell texts of one list row: ID, Name, Date, Time, Result, Mode, Photo.
using PrintRow = std::array<QString, 7>;
using PrintRowSource = std::function<PrintRow(int row)>;

// Character offsets of the seven columns from the left margin.
inline constexpr std::array<int, 7> kPrintColumnOffsets{0, 10, 30, 45, 59, 77, 91};
inline constexpr std::array<const char*, 7> kPrintColumnTitles{"ID",     "Name", "Date", "Time",
                                                               "Result", "Mode", "Photo"};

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

class ResultPrintJob {
  public:
    ResultPrintJob(QPagedPaintDevice& device, QString loadedPath, int rowCount,
                   PrintRowSource rows);
    ~ResultPrintJob();  // an unfinished job is aborted
    ResultPrintJob(const ResultPrintJob&) = delete;
    ResultPrintJob& operator=(const ResultPrintJob&) = delete;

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
    void DrawRow(int line, const PrintRow& row);
    void DrawText(int x, int y, const QString& text);
    void DrawRule(int y);
    void Fail(const char* message);
    void Abort();

    QPagedPaintDevice& device_;
    QPainter painter_;
    QString loadedPath_;
    int rowCount_;
    PrintRowSource rows_;
    PrintMetrics metrics_;
    State state_ = State::Idle;
    std::string message_;
    int nextRow_ = 0;
    int pagesDone_ = 0;
    bool pageOpen_ = false;
    int lineOnPage_ = 0;
};
