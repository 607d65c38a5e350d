#pragma once
// The station's side of the central database, on a thread of its own (the
// CentralShipper owns the thread): keeps the tests that wait, in the order of
// the data file, and sends them in batches through the station role's one
// function. A test's key (station, test time, subject ID) makes a resend store
// nothing, so every test that waits is sent until an answer confirms it.
//
// On Begin it asks the database for the station's newest test, finds it in
// the data file and queues what follows it. A lost connection is retried with
// a growing pause (at most 5 s); nothing is dropped meanwhile.
//
// A confirmed commit is not yet safe: the server that confirmed it may die
// before its asynchronous standby received it, and the standby, promoted,
// lacks it. So the tests a server confirmed are kept, and on every new
// connection after a lost one the link asks the newest test again and sends
// again what the server it reached now lacks of them.
#include <QObject>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "qervo/central/central_settings.h"
#include "qervo/central/central_state.h"
#include "qervo/settings/program_folder.h"
#include "qervo/store/stored_test.h"
#include "site/central/pg_session.h"

class QTimer;

Q_DECLARE_METATYPE(TestRecord)

class CentralLink : public QObject {
    Q_OBJECT
  public:
    CentralLink(CentralSettings settings, ProgramFolder folder);
    ~CentralLink() override;

  public slots:
    // The data file at `dataPath` holds `durableCount` records that may not be
    // in the database yet; records stored after them come through Take.
    void Begin(const QString& dataPath, int durableCount);
    // A test stored after Begin, in the order of storing.
    void Take(const TestRecord& record);
    // Tries to send what waits now (a backup is about to move the file), then
    // answers with flushed().
    void Flush();
    // Closes the connection (the thread is about to end).
    void Close();
    // The testing programme's case log at `path` holds `entries` entries:
    // those the database lacks are sent (after the tests).
    void CaseLogGrew(const QString& path, int entries);
    // The analyzer's status as the station's programme sees it.
    void TakeDeviceStatus(const QString& device, qint64 due, bool outOfService,
                          const QString& text);

  signals:
    void stateChanged(const CentralState& state);
    void flushed(const CentralState& state);

  private:
    void SchedulePump();
    void Pump();
    bool EnsureSession();
    bool CatchUp();
    bool Recheck();
    bool SendBatch();
    bool ShipCaseEntries();
    bool ShipDeviceStatus();
    // Hands the database the signed chain heads of the Data folder that
    // changed since it last took them; a database without the heads' table
    // is told once in the log and never holds the tests back.
    void ShipHeads();
    // The entries of `file`'s chain the database lacks, up to the head's count.
    bool ShipEntries(const std::string& file, std::int64_t records);
    // The tests the database refused for good (SQLSTATE QV001, a detail line
    // "<place>: <reason>" each) are logged and dropped; false for any other failure.
    bool DropRefused(const PgResult& sent, std::size_t batchSize);
    void Fail(const std::string& cause, bool refused);
    void Report(CentralState::Kind kind);
    int WaitingBeforeCatchUp() const;

    CentralSettings settings_;
    ProgramFolder folder_;
    std::string host_;
    std::string catchUpPath_;
    int catchUpCount_ = 0;
    bool begun_ = false;
    bool caughtUp_ = false;
    bool recheck_ = false;  // a new connection after a lost one: ask again
    bool pumpScheduled_ = false;
    int retryPauseMs_ = 0;
    std::string caseLogPath_;
    int caseEntries_ = 0;           // in the station's case log
    int caseEntriesAtServer_ = -1;  // held by the server now; -1 not known
    struct DeviceStatusReport {
        std::string device;
        qint64 due = 0;
        bool outOfService = false;
        std::string text;
    };
    std::optional<DeviceStatusReport> deviceStatus_;   // to send
    std::map<std::string, std::string> shippedHeads_;  // data file name -> head text
    bool headsRefused_ = false;
    std::deque<TestRecord> waiting_;
    std::deque<TestRecord> confirmed_;  // sent and confirmed since the last look
    std::unique_ptr<PgSession> session_;
    QTimer* retry_ = nullptr;
    CentralState state_;
};

// The index in `records` just after the last record whose test time and ID
// are `testTime` and `subjectId`; 0 when none is (everything is sent again,
// and the database keeps what it already has).
std::size_t ResumeIndex(const TestRecord* records, std::size_t count, long long testTime,
                        const std::string& subjectId);
