/*
 * Checks the export of result rows to a spreadsheet over D-Bus, in three stages: refusals before
 * any conversation, exchanges with a fake server, and real cells in LibreOffice Calc. A
 * StationFolder supplies the job, RunExport starts it and waits for Finished, and the tests then
 * compare the result with what the server recorded or the sheet holds. Both fixtures share one
 * private bus per suite, while each test gets its own exporter and station folder. The bus scope
 * has to be in place before an export starts, and a fake server has to be registered by then.
 */
#include "qervo/results/sheet_export.h"
#include "qervo/results/sheet_export_progress.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <memory>
#include <optional>

#include "platform/conversation/conversation_bus.h"
#include "tests/qervo/results/fake_spreadsheet.h"
#include "tests/qervo/results/private_session_bus.h"
#include "tests/support/qt_app.h"
#include "tests/support/scratch_folder.h"

namespace {

const QString kConnectionFails = QStringLiteral("Connection to server fails");

// A station's program folder with its Resources (holding the shipped form)
// and a loaded data file name.
struct StationFolder {
    ScratchFolder scratch;
    QString resources;
    QString form;
    QString dataFile;

    StationFolder() {
        const QDir root(QString::fromStdString(scratch.path()));
        root.mkpath(QStringLiteral("Resources"));
        root.mkpath(QStringLiteral("Data"));
        resources = root.filePath(QStringLiteral("Resources"));
        form = resources + QStringLiteral("/QERVOForm.xls");
        // The exporter looks for the form under this name in the resources folder, as the "not
        // found" message expected below shows.
        QFile::copy(QStringLiteral(QERVO_RUNTIME_DIR "/QERVOForm.xls"), form);
        // Just a name: no such file is written, and exports succeed without it. The refusal test
        // shows that its extension matters.
        dataFile = root.filePath(QStringLiteral("Data/QERVO_2026.DAT"));
    }

    SheetExportJob Job(const QList<QStringList>& rows, const QString& bridge) const {
        return SheetExportJob{rows, dataFile, resources, bridge};
    }
};

// The cells hold text that is easily altered on the way: a comma, a leading equals sign, quotes, a
// non-ASCII letter in UTF-8 and an empty last cell. Each row has seven cells, which ItemsFor and
// the expected total of 21 depend on.
QList<QStringList> ThreeRows() {
    return {
        {"A100", "Kim, Lee", "2026-12-15", "08:01:02", "0.045", "Normal",
         "A100_20261215_080102.jpg"},
        {"B7", "=1+1", "2026-12-14", "17:30:00", "PASS", "Fast", "B7_20261214_173000.jpg"},
        {"C\"3\"", "\xc3\x9cnal", "2026-12-13", "06:00:59", "FAIL", "Fast", ""},
    };
}

// Lists the item names row by row. Data starts in sheet row 3, so index 0 becomes r3 and three
// rows give r3c1 to r5c7, 21 names.
QStringList ItemsFor(int rows) {
    QStringList items;
    for (int row = 0; row < rows; ++row) {
        for (int column = 1; column <= 7; ++column) {
            items << QStringLiteral("r%1c%2").arg(row + 3).arg(column);
        }
    }
    return items;
}

SheetExportResult RunExport(SheetExport& exporter, const SheetExportJob& job, int timeoutMs) {
    QSignalSpy finished(&exporter, &SheetExport::Finished);
    exporter.Start(job);
    // wait() counts only signals that arrive while it runs, so Finished has to come from the event
    // loop after Start has returned, for refusals too. On a timeout the caller gets an empty
    // result along with the recorded failure.
    if (!finished.wait(timeoutMs)) {
        ADD_FAILURE() << "the export did not finish within " << timeoutMs << " ms";
        return {};
    }
    EXPECT_FALSE(exporter.IsRunning());
    return finished.at(0).at(0).value<SheetExportResult>();
}

void ExpectConversationClosed(const SheetExport& exporter) {
    EXPECT_FALSE(exporter.Client().IsConnected());
    EXPECT_FALSE(exporter.Client().IsInitialized());
}

// ---- refusals before any conversation ----

TEST(SheetExportChecks, RefusesWithoutFormDataFileOrSessionBus) {
    TestApp();
    struct Case {
        const char* name;
        bool removeForm;
        const char* dataFileName;
        bool noSessionBus;
    };
    // Each case breaks one condition and leaves the other two intact, so the message received can
    // be tied to that condition.
    const Case cases[] = {
        {"missing form", true, "QERVO_2026.DAT", false},
        {"text file", false, "QERVO_2026.TXT", false},
        {"no session bus", false, "QERVO_2026.DAT", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StationFolder station;
        if (c.removeForm) {
            QFile::remove(station.form);
        }
        SheetExportJob job = station.Job(ThreeRows(), QStringLiteral("/bin/false"));
        job.loadedPath = QFileInfo(station.dataFile).dir().filePath(QLatin1String(c.dataFileName));
        const QByteArray busAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        const QByteArray runtimeDir = qgetenv("XDG_RUNTIME_DIR");
        if (c.noSessionBus) {
            // Clearing the address alone is not enough, because a D-Bus client may then look for a
            // socket named bus in XDG_RUNTIME_DIR.
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
            qputenv("XDG_RUNTIME_DIR", station.resources.toUtf8());  // holds no bus socket
        }
        SheetExport exporter;
        const SheetExportResult result = RunExport(exporter, job, 5000);
        // Written back before the checks, because a failing ASSERT_EQ below leaves the function at
        // once and later tests would run with the changed environment.
        qputenv("DBUS_SESSION_BUS_ADDRESS", busAddress);
        qputenv("XDG_RUNTIME_DIR", runtimeDir);

        if (c.removeForm) {
            EXPECT_EQ(result.messages,
                      QStringList{QStringLiteral("Format file : %1 not found").arg(station.form)});
        } else if (!c.noSessionBus) {
            EXPECT_EQ(result.messages, QStringList{QStringLiteral("Illegal file extention")});
        } else {
            // The size is asserted first because the indexing below needs three entries. They come
            // in a fixed order: initialization failure, reason, then the closing line.
            ASSERT_EQ(result.messages.size(), 3);
            EXPECT_EQ(result.messages[0], QStringLiteral("DDE Initialization Failed: 0x4001\n"));
            EXPECT_TRUE(result.messages[1].contains(QStringLiteral("session bus")));
            EXPECT_EQ(result.messages[2], kConnectionFails);
        }
        EXPECT_EQ(result.cellsSent, 0);
        ExpectConversationClosed(exporter);
    }
}

// ---- against a fake server on a private bus ----

class FakeServerExport : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        TestApp();
        bus_ = new PrivateSessionBus;
    }
    static void TearDownTestSuite() {
        delete bus_;
        bus_ = nullptr;
    }
    void SetUp() override {
        if (!bus_->IsRunning()) {
            GTEST_SKIP() << "no private session bus: " << qPrintable(bus_->Error());
        }
        scope_.emplace(bus_->Address());
        // Fields not set here keep their defaults. That includes pokesInFlight, so tests can read
        // the value in use from a fresh Timing{}.
        SheetExport::Timing timing;
        timing.serviceWaitMs = 2000;
        timing.connectTimeoutMs = 2000;
        timing.pokeTimeoutMs = 100;  // the real 400 ms only makes the suite slower
        exporter_.SetTiming(timing);
    }
    // The default bridge program exits at once without serving anything, so answers can come only
    // from a FakeSpreadsheet registered before Run is called.
    SheetExportResult Run(const QList<QStringList>& rows,
                          const QString& bridge = QStringLiteral("/bin/false")) {
        return RunExport(exporter_, station_.Job(rows, bridge), 10000);
    }
    // The server hears Disconnect without being waited for: give it a moment.
    static bool SawDisconnect(const FakeSpreadsheet& server) {
        // The server object lives in this same process, so the wait must run the event loop for
        // the call to be delivered to it.
        return QTest::qWaitFor([&] { return !server.disconnected.isEmpty(); }, 2000);
    }

    static PrivateSessionBus* bus_;
    // Optional because the bus address is known only once SetUp has found the bus running.
    // Declared ahead of station_ and exporter_, it is destroyed after both.
    std::optional<SessionBusScope> scope_;
    StationFolder station_;
    SheetExport exporter_;
};
PrivateSessionBus* FakeServerExport::bus_ = nullptr;

TEST_F(FakeServerExport, ThreeRowsArePokedAsR3C1ToR5C7InOrder) {
    FakeSpreadsheet server(FakeSpreadsheet::Behaviour::Accept);
    ASSERT_TRUE(server.Register());
    const SheetExportResult result = Run(ThreeRows());

    EXPECT_TRUE(result.messages.isEmpty()) << qPrintable(result.messages.join('|'));
    EXPECT_EQ(server.opened, QStringList{station_.form});
    EXPECT_EQ(server.topics, QStringList{station_.form});
    EXPECT_EQ(server.items, ItemsFor(3));
    QStringList texts;
    // Flattening the rows gives the 21 texts in the same order as ItemsFor(3), so comparing both
    // lists ties each text to its cell.
    for (const QStringList& row : ThreeRows()) texts << row;
    EXPECT_EQ(server.texts, texts);
    EXPECT_EQ(result.cellsAccepted, 21);
    EXPECT_TRUE(SawDisconnect(server));
    ExpectConversationClosed(exporter_);
}

TEST_F(FakeServerExport, EmptyListOpensAndClosesTheConversationOnly) {
    FakeSpreadsheet server(FakeSpreadsheet::Behaviour::Accept);
    ASSERT_TRUE(server.Register());
    const SheetExportResult result = Run({});

    EXPECT_TRUE(result.messages.isEmpty());
    EXPECT_EQ(server.topics.size(), 1);
    EXPECT_TRUE(server.items.isEmpty());
    EXPECT_TRUE(SawDisconnect(server));
    ExpectConversationClosed(exporter_);
}

TEST_F(FakeServerExport, RefusedCellsAreSkippedAndTheExportGoesOn) {
    FakeSpreadsheet server(FakeSpreadsheet::Behaviour::RefusePokes);
    ASSERT_TRUE(server.Register());
    const SheetExportResult result = Run(ThreeRows());

    EXPECT_TRUE(result.messages.isEmpty());
    // A refusal is still an answer: all 21 cells are tried and no message appears. Silence, tested
    // next, ends the export instead.
    EXPECT_EQ(server.items, ItemsFor(3));
    EXPECT_EQ(result.cellsAccepted, 0);
    EXPECT_TRUE(SawDisconnect(server));
    ExpectConversationClosed(exporter_);
}

TEST_F(FakeServerExport, ServerThatStopsAnsweringEndsTheExport) {
    FakeSpreadsheet server(FakeSpreadsheet::Behaviour::Silent);
    ASSERT_TRUE(server.Register());
    // Ten copies make 70 cells, more than the exporter sends before it gives up, so the early end
    // shows in the count.
    const SheetExportResult result = Run(QList<QStringList>(10, ThreeRows()[0]));

    EXPECT_EQ(result.messages, QStringList{kConnectionFails});
    EXPECT_EQ(result.cellsAccepted, 0);
    EXPECT_LT(result.cellsSent, 70);
    // The pokes sent together count as one wait, then four single ones.
    EXPECT_EQ(result.cellsSent, SheetExport::Timing{}.pokesInFlight + 4);
    // The server may have recorded fewer pokes than the full list, so only that many leading names
    // are compared. This still proves the order and that none was left out.
    EXPECT_EQ(server.items, ItemsFor(10).mid(0, server.items.size()));
    EXPECT_TRUE(SawDisconnect(server));
    ExpectConversationClosed(exporter_);
}

TEST_F(FakeServerExport, ServerLeavingTheBusEndsTheExport) {
    FakeSpreadsheet server(FakeSpreadsheet::Behaviour::Accept);
    ASSERT_TRUE(server.Register());
    server.LeaveAfterPokes(3);
    // More cells than go out ahead of their answers, so some are left when
    // the server goes.
    const int rows = 2 * SheetExport::Timing{}.pokesInFlight;
    const SheetExportResult result = Run(QList<QStringList>(rows, ThreeRows()[0]));

    EXPECT_EQ(result.messages, QStringList{kConnectionFails});
    // Each poke the server recorded before leaving must have been counted as accepted, so no
    // answer that was already given gets lost when the service vanishes.
    EXPECT_EQ(result.cellsAccepted, server.items.size());
    EXPECT_LT(result.cellsSent, rows * 7);
    // No wait for Disconnect here, since the server has left the bus and cannot hear it. The
    // client must still end up closed.
    ExpectConversationClosed(exporter_);
}

TEST_F(FakeServerExport, NoConversationForTheTopic) {
    FakeSpreadsheet server(FakeSpreadsheet::Behaviour::RefuseTopic);
    ASSERT_TRUE(server.Register());
    const SheetExportResult result = Run(ThreeRows());

    // last() needs a non-empty list. Only the final message is fixed here, as others may come
    // before it.
    ASSERT_FALSE(result.messages.isEmpty());
    EXPECT_EQ(result.messages.last(), kConnectionFails);
    EXPECT_TRUE(server.items.isEmpty());
    ExpectConversationClosed(exporter_);
}

TEST_F(FakeServerExport, ServerProgramThatCannotStartOrNeverAppears) {
    struct Case {
        const char* bridge;
        QStringList messages;
    };
    const Case cases[] = {
        {"/nonexistent/calc_bridge", {"Unable to Start DDE Server", kConnectionFails}},
        {"/bin/true",
         {"The spreadsheet did not open: the server did not appear on the session bus",
          kConnectionFails}},
    };
    SheetExport::Timing timing;
    // No server will ever register in either case, so a short wait is enough. /bin/true does start
    // but ends without appearing on the bus, which gives a different message from a program that
    // cannot be started.
    timing.serviceWaitMs = 300;
    exporter_.SetTiming(timing);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bridge);
        const SheetExportResult result = Run(ThreeRows(), QLatin1String(c.bridge));
        EXPECT_EQ(result.messages, c.messages);
        ExpectConversationClosed(exporter_);
    }
}

// Zombie children of this process named `name` (a bridge that ended unreaped).
QStringList ZombieChildren(const QString& name) {
    QStringList zombies;
    // Entries that are not process ids need no filter: they either have no stat file that can be
    // opened or fail the state test below.
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        // pid (comm) state ppid ...
        const QString text = QString::fromUtf8(stat.readAll());
        // A process name may itself contain spaces or brackets, so the last closing bracket marks
        // its end. For "812 (calc_bridge) Z 640", close is 16, fields start with Z and 640, and
        // the name has 16 - 4 - 1 = 11 characters.
        const qsizetype close = text.lastIndexOf(')');
        const QStringList fields = text.mid(close + 2).split(' ');
        const QString comm = text.mid(text.indexOf('(') + 1, close - text.indexOf('(') - 1);
        if (fields.size() > 1 && fields[0] == "Z" && fields[1].toLongLong() == ::getpid() &&
            comm == name) {
            zombies << entry;
        }
    }
    return zombies;
}

// A bridge that has ended (its spreadsheet closed) is reaped by the station,
// also where orphans come back to the station, as in a kiosk session where it
// is the first process: the test makes itself a subreaper to be that station.
TEST_F(FakeServerExport, EndedBridgeIsReapedAndLeavesNoZombie) {
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    SheetExport::Timing timing;
    timing.serviceWaitMs = 300;
    exporter_.SetTiming(timing);
    ScratchFolder folder;
    // Linux names a process started from a #! script after the script file, so this file name is
    // what ZombieChildren has to look for.
    const QString bridge = QString::fromStdString(folder.path() + "calc_bridge");
    QFile script(bridge);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nexit 0\n");
    // Closing writes out the buffered text and gives up write access. Linux refuses to execute a
    // file that is still open for writing.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    // The result is ignored: the script never serves the bus, so the export cannot succeed, and
    // only the fate of the process counts.
    Run(ThreeRows(), bridge);
    const bool none = QTest::qWaitFor(
        [] { return ZombieChildren(QStringLiteral("calc_bridge")).isEmpty(); }, 5000);
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    EXPECT_TRUE(none) << "calc_bridge <defunct>: "
                      << ZombieChildren(QStringLiteral("calc_bridge")).join(' ').toStdString();
}

TEST_F(FakeServerExport, CancelEndsTheExportAtOnce) {
    FakeSpreadsheet server(FakeSpreadsheet::Behaviour::Accept);
    ASSERT_TRUE(server.Register());
    QObject::connect(&exporter_, &SheetExport::Progress, &exporter_, [this](int done, int) {
        // A report with nothing done yet is passed over, so at least one cell has been counted
        // when Cancel is called, as cellsSent > 0 requires.
        if (done > 0)
            exporter_.Cancel();
    });
    const SheetExportResult result = Run(QList<QStringList>(20, ThreeRows()[0]));

    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.messages.isEmpty());
    EXPECT_GT(result.cellsSent, 0);
    EXPECT_LT(result.cellsSent, 140);
    EXPECT_GE(server.items.size(), result.cellsSent);  // some were under way
    EXPECT_EQ(server.items, ItemsFor(20).mid(0, server.items.size()));
    EXPECT_TRUE(SawDisconnect(server));
    ExpectConversationClosed(exporter_);
}

TEST_F(FakeServerExport, ProgressWindowShowsAndItsCancelEndsTheExport) {
    FakeSpreadsheet server(FakeSpreadsheet::Behaviour::Silent);  // the export waits on it
    ASSERT_TRUE(server.Register());
    SheetExport::Timing timing;
    // Longer than each wait in this test, so a Finished that arrives in time comes from the button
    // and not from a poke timing out.
    timing.pokeTimeoutMs = 30000;
    exporter_.SetTiming(timing);
    // The window has no parent and the test never deletes it. The pointer becomes null when the
    // window deletes itself, which is checked at the end.
    QPointer<SheetExportProgress> progress = new SheetExportProgress(&exporter_, nullptr, 0);
    QSignalSpy finished(&exporter_, &SheetExport::Finished);
    // Started directly and not through RunExport, which would block until the end, while this test
    // has to click during the export.
    exporter_.Start(station_.Job(ThreeRows(), "/bin/false"));

    ASSERT_TRUE(QTest::qWaitFor([&] { return progress->isVisible(); }, 5000));
    auto* cancel = progress->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    EXPECT_FALSE(cancel->accessibleName().isEmpty());
    QTest::mouseClick(cancel, Qt::LeftButton);
    // The click may emit Finished before it returns, and wait() would miss that signal, so the
    // count is looked at first.
    ASSERT_TRUE(finished.size() == 1 || finished.wait(5000));

    const SheetExportResult result = finished.at(0).at(0).value<SheetExportResult>();
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.messages.isEmpty());
    // Pokes still waiting for an answer are not counted as sent, so the total stays 0 although the
    // server may have received some.
    EXPECT_EQ(result.cellsSent, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return progress.isNull(); }, 2000));
    ExpectConversationClosed(exporter_);
}

// ---- against LibreOffice Calc through the bridge ----

QList<QStringList> ReadCsv(const QString& path) {
    QFile file(path);
    QList<QStringList> rows;
    // An unreadable file gives an empty list, which the size assertions in the callers turn into a
    // failure.
    if (!file.open(QIODevice::ReadOnly)) {
        return rows;
    }
    const QString text = QString::fromUtf8(file.readAll());
    QStringList row;
    QString cell;
    bool quoted = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (quoted) {
            // Inside quotes a doubled quote stands for one, and the extra step skips the second.
            // The field "C""3""" is read as C"3": two pairs give the inner quotes and the last one
            // closes the field.
            if (ch == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                cell += '"';
                ++i;
            } else if (ch == '"') {
                quoted = false;
            } else {
                cell += ch;
            }
        } else if (ch == '"') {
            quoted = true;
        } else if (ch == ',') {
            row << cell;
            cell.clear();
        } else if (ch == '\n') {
            // A row is stored only at its newline, so a final line without one would be dropped.
            // The cell is added even when empty, which keeps an empty Photo column as the seventh
            // entry.
            row << cell;
            cell.clear();
            rows << row;
            row.clear();
        } else if (ch != '\r') {
            cell += ch;
        }
    }
    return rows;
}

QByteArray Digest(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// One headless Calc with a private profile and one private bus for the whole
// suite; the bridge started by the first export joins that Calc and serves
// the later exports too.
class CalcExport : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        TestApp();
        bus_ = new PrivateSessionBus;
        profile_ = new QTemporaryDir;
#ifdef CALC_BRIDGE_PROGRAM
        const QString office = QStandardPaths::findExecutable(QStringLiteral("soffice"));
        // Returning here leaves office_ null, which SetUp reads as a reason to skip.
        if (!bus_->IsRunning() || office.isEmpty()) {
            return;
        }
        // The process id keeps the pipe names of test runs going on at the same time apart. The
        // bridge inherits the variables below, so they must be set before the first export starts
        // it.
        const QString pipe = QStringLiteral("sheet_export_test_%1").arg(getpid());
        qputenv("CALC_BRIDGE_PIPE", pipe.toUtf8());
        qputenv("CALC_BRIDGE_PROFILE", profile_->path().toUtf8());
        qputenv("CALC_BRIDGE_HEADLESS", "1");
        qputenv("CALC_BRIDGE_TEST_MODE", "1");
        office_ = new QProcess;
        // In a process group of its own, so the office's own children end with it.
        office_->setChildProcessModifier([] { setpgid(0, 0); });
        // The office listens on the named pipe for the bridge. Its own user installation folder
        // keeps it from handing over to an office the user already has open.
        office_->start(
            office, {"--headless", "--norestore", "--nologo", "--nodefault", "--nolockcheck",
                     "--accept=pipe,name=" + pipe + ";urp;StarOffice.ComponentContext",
                     "-env:UserInstallation=" + QUrl::fromLocalFile(profile_->path()).toString()});
        office_->waitForStarted(10000);
        // Wait until it listens, so the bridge joins it rather than starting one
        // of its own (a first start with a new profile takes a few seconds).
        const QString pipeSocket = QStringLiteral("/tmp/OSL_PIPE_%1_%2").arg(getuid()).arg(pipe);
        static_cast<void>(QTest::qWaitFor([&] { return QFile::exists(pipeSocket); }, 60000));
#endif
    }
    static void TearDownTestSuite() {
        if (office_ != nullptr) {
            // processId() is 0 once the process has ended, and kill() with 0 would signal the
            // test's own group. The negated id reaches the whole office group.
            if (office_->processId() > 0) {
                ::kill(-static_cast<pid_t>(office_->processId()), SIGTERM);
            }
            office_->waitForFinished(10000);
            delete office_;
            office_ = nullptr;
        }
        delete bus_;  // the bridge leaves when its bus goes
        bus_ = nullptr;
        // Deleting the QTemporaryDir removes the profile from disk, so it comes after the wait for
        // the office that uses it.
        delete profile_;
        profile_ = nullptr;
    }
    void SetUp() override {
#ifndef CALC_BRIDGE_PROGRAM
        GTEST_SKIP()
            << "calc_bridge was not built (LibreOffice SDK, package libreoffice-dev, missing)";
#else
        if (!bus_->IsRunning()) {
            GTEST_SKIP() << "no private session bus: " << qPrintable(bus_->Error());
        }
        // The state is looked at before each test, so an office that ends midway makes the
        // remaining tests skip and not fail.
        if (office_ == nullptr || office_->state() == QProcess::NotRunning) {
            GTEST_SKIP() << "LibreOffice Calc could not be started (package libreoffice-calc)";
        }
        scope_.emplace(bus_->Address());
#endif
    }
    SheetExportResult Run(const QList<QStringList>& rows) {
#ifdef CALC_BRIDGE_PROGRAM
        // The first export waits for Calc's first start with a new profile.
        return RunExport(exporter_, station_.Job(rows, QStringLiteral(CALC_BRIDGE_PROGRAM)),
                         180000);
#else
        // Never reached by a test, because SetUp skips them all in a build without the bridge; it
        // only lets the function compile.
        return {};
#endif
    }
    QDBusReply<bool> AskBridge(const char* method, const QVariant& a, const QVariant& b = {}) {
        QDBusInterface bridge(
            conversation::BusNameForService(QLatin1String(conversation::kSpreadsheetService)),
            QStringLiteral("/ConversationTest"), QStringLiteral("local.stations.CalcBridgeTest1"),
            QDBusConnection::connectToBus(bus_->Address(), QStringLiteral("calc-export-test")));
        bridge.setTimeout(30000);
        // A default-constructed QVariant is invalid and means "no second argument". It must be
        // left out of the call, since D-Bus matches a method by its exact arguments.
        return b.isValid() ? bridge.call(QLatin1String(method), a, b)
                           : bridge.call(QLatin1String(method), a);
    }

    static PrivateSessionBus* bus_;
    static QTemporaryDir* profile_;
    static QProcess* office_;
    std::optional<SessionBusScope> scope_;
    StationFolder station_;
    SheetExport exporter_;
};
PrivateSessionBus* CalcExport::bus_ = nullptr;
QTemporaryDir* CalcExport::profile_ = nullptr;
QProcess* CalcExport::office_ = nullptr;

TEST_F(CalcExport, RowsLandInRowsThreeOnUnderTheFormsHeadingsUnsaved) {
    const QByteArray formBefore = Digest(station_.form);
    const SheetExportResult result = Run(ThreeRows());
    ASSERT_TRUE(result.messages.isEmpty()) << qPrintable(result.messages.join('|'));
    EXPECT_EQ(result.cellsAccepted, 21);

    const QString copy = QString::fromStdString(station_.scratch.path()) + "copy.csv";
    // A failed call yields a default value, here false, so a missing or silent bridge fails the
    // assertion too.
    ASSERT_TRUE(AskBridge("SaveCopyAsCsv", station_.form, copy).value());
    const QList<QStringList> sheet = ReadCsv(copy);
    ASSERT_GE(sheet.size(), 5);
    EXPECT_EQ(sheet[0].value(0), QStringLiteral("QERVO Test Results"));
    EXPECT_EQ(sheet[1], (QStringList{"ID", "Name", "Date", "Time", "Result", "Mode", "Photo"}));
    for (int row = 0; row < 3; ++row) {
        // Index row + 2 is sheet row row + 3, below the title and the headings. Equality also
        // shows that "=1+1" stayed text and was not calculated to 2, and that dates and times kept
        // their form.
        EXPECT_EQ(sheet[row + 2], ThreeRows()[row]) << "sheet row " << row + 3;
    }
    // Open with changes, never saved: neither to a file of its own nor over the form.
    EXPECT_TRUE(AskBridge("IsModified", station_.form).value());
    EXPECT_FALSE(AskBridge("HasLocation", station_.form).value());
    EXPECT_EQ(Digest(station_.form), formBefore);
    ExpectConversationClosed(exporter_);
}

TEST_F(CalcExport, EachExportFillsAFreshCopyOfTheForm) {
    ASSERT_TRUE(Run(ThreeRows()).messages.isEmpty());
    const SheetExportResult result = Run({ThreeRows()[2]});
    ASSERT_TRUE(result.messages.isEmpty()) << qPrintable(result.messages.join('|'));

    const QString copy = QString::fromStdString(station_.scratch.path()) + "copy.csv";
    ASSERT_TRUE(AskBridge("SaveCopyAsCsv", station_.form, copy).value());
    const QList<QStringList> sheet = ReadCsv(copy);
    // Title, headings and one data row. Had the second export gone into the first one's sheet, its
    // rows 4 and 5 would still be there and the size would be 5.
    ASSERT_EQ(sheet.size(), 3);
    EXPECT_EQ(sheet[2], ThreeRows()[2]);
}

}  // namespace
