#pragma once
// LibreOffice Calc driven over its UNO interface: join (or start) an office
// process listening on a named pipe, load and create spreadsheet documents,
// set and save cells. The UNO types stay inside calc_session.cpp.
#include <QString>
#include <QStringList>
#include <memory>

struct CalcOptions {
    QString pipeName;    // the office accepts UNO connections on this pipe
    QString profileDir;  // a private user profile folder, or empty for the user's own
    bool headless = false;
    int startTimeoutMs = 60000;
};

// The pipe, profile and display choices from the environment:
// CALC_BRIDGE_PIPE, CALC_BRIDGE_PROFILE, CALC_BRIDGE_HEADLESS (also headless
// when there is no display).
CalcOptions CalcOptionsFromEnvironment();

class CalcDocument {
  public:
    ~CalcDocument();
    CalcDocument(const CalcDocument&) = delete;
    CalcDocument& operator=(const CalcDocument&) = delete;

    // Zero-based row and column on the first sheet. The text is stored as
    // text, never read as a formula or number. False when the office refused.
    bool SetCellText(int row, int column, const QString& text);
    // A block of texts, rows of equal length one under the other from the
    // given row and column on, in one call to the office. Stored as text like
    // SetCellText.
    bool SetBlockTexts(int firstRow, int firstColumn, const QList<QStringList>& rows);
    // Bold text for headings.
    bool SetCellBold(int row, int column);
    bool IsModified() const;
    bool HasLocation() const;
    // False once the operator closed the document or the office went away.
    bool IsAlive() const;
    // Saves a copy with the given filter ("MS Excel 97", "Text - txt - csv
    // (StarCalc)"), leaving the document's own state (location, modified) alone.
    bool StoreCopy(const QString& path, const QString& filterName, QString* error);
    void Close();

  private:
    friend class CalcSession;
    struct Impl;
    explicit CalcDocument(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

class CalcSession {
  public:
    CalcSession();
    ~CalcSession();
    CalcSession(const CalcSession&) = delete;
    CalcSession& operator=(const CalcSession&) = delete;

    // Connects to the office on the pipe, starting one when nobody listens.
    // Empty on success, otherwise why it failed.
    QString Join(const CalcOptions& options);
    // Opens a workbook as an untitled copy (saving asks for a new name, so the
    // form itself stays as shipped). Null on failure, with the cause in error.
    std::unique_ptr<CalcDocument> OpenCopyOf(const QString& path, QString* error);
    // A new empty spreadsheet (hidden).
    std::unique_ptr<CalcDocument> CreateHidden(QString* error);
    // Ends the office process (used by tools that started a private one).
    void TerminateOffice();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
