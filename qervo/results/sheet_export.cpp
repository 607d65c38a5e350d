/*
 * Sends the rows of a result list, cell by cell, into a spreadsheet form over a conversation
 * client, driven by signals. Start checks the form and the file name, opens the topic and asks for
 * a connection; OnConnected begins the pokes, and each answer in OnPoked updates the counts and
 * lets SendPokes refill the window. Finish closes the conversation and reports the result, while
 * FailEarly reports a refused start. The signal handlers look at running_ first, so an answer that
 * comes after the end changes nothing.
 */
#include "qervo/results/sheet_export.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include "platform/conversation/conversation_bus.h"
#include "platform/station_folders.h"

namespace {

constexpr char kFormFileName[] = "QERVOForm.xls";
constexpr char kBridgeFileName[] = "calc_bridge";
constexpr int kColumns = 7;
constexpr int kFirstSheetRow = 3;
constexpr int kMaxCellText = 255;
constexpr int kProgressEvery = 64;  // cells between progress reports

const QString kConnectionFails = QStringLiteral("Connection to server fails");

QString InitFailedText(quint32 code) {
    return QString::asprintf("DDE Initialization Failed: 0x%04x\n", code);
}

QString ExplainInitFailure(quint32 code, const QString& cause) {
    if (code == conversation::kInitNoSessionBus) {
        return QStringLiteral(
            "No desktop session bus: the spreadsheet export needs the station to run in a "
            "desktop session.");
    }
    return QStringLiteral("The desktop session bus cannot be reached: %1").arg(cause);
}

}  // namespace

QString SheetExportBridgeProgram() {
    return QString::fromStdString(StationHelperPath(kBridgeFileName));
}

SheetExport::SheetExport(QObject* parent) : QObject(parent) {
    qRegisterMetaType<SheetExportResult>();
    connect(&client_, &conversation::ConversationClient::ConnectFinished, this,
            &SheetExport::OnConnected);
    connect(&client_, &conversation::ConversationClient::PokeFinished, this, &SheetExport::OnPoked);
}

SheetExport::~SheetExport() = default;

// Counts seven cells for every row, however many texts the row holds: 10 rows make 70 cells.
int SheetExport::CellCount() const {
    return static_cast<int>(job_.rows.size()) * kColumns;
}

void SheetExport::Start(const SheetExportJob& job) {
    if (running_) {
        return;
    }
    // Set before the checks, so a second Start is ignored even while a refused one still waits to
    // report from the event loop.
    running_ = true;
    cancelRequested_ = false;
    job_ = job;
    result_ = {};
    nextCell_ = 0;
    inFlight_ = 0;
    uncountedInFlight_ = 0;
    silentPokes_ = 0;

    const QString formPath = QDir(job_.resourcesFolder).filePath(QLatin1String(kFormFileName));
    QFile form(formPath);
    if (!form.open(QIODevice::ReadOnly)) {
        FailEarly({QString::asprintf("Format file : %s not found", qPrintable(formPath))});
        return;
    }
    form.close();
    // The caption shows the file name upper-cased; only that part is compared.
    if (!QFileInfo(job_.loadedPath).fileName().toUpper().contains(QLatin1String(".DAT"))) {
        FailEarly({QStringLiteral("Illegal file extention")});
        return;
    }

    const quint32 code = client_.Initialize();
    if (code != conversation::kInitOk) {
        FailEarly({InitFailedText(code), ExplainInitFailure(code, client_.InitError()),
                   kConnectionFails});
        return;
    }
    if (!client_.OpenTopic(job_.bridgeProgram, QLatin1String(conversation::kSpreadsheetService),
                           formPath)) {
        // Initialize has succeeded by now, and FailEarly does not touch the client, so it is
        // closed here.
        client_.Uninitialize();
        FailEarly({QStringLiteral("Unable to Start DDE Server"), kConnectionFails});
        return;
    }
    emit Progress(0, CellCount());
    client_.ConnectToServer(QLatin1String(conversation::kSpreadsheetService), formPath,
                            timing_.serviceWaitMs, timing_.connectTimeoutMs);
}

void SheetExport::Cancel() {
    if (running_) {
        // The mark goes into result_ before Finish, because Finish sends result_ out.
        cancelRequested_ = true;
        result_.cancelled = true;
        Finish();  // cells under way are no longer waited for
    }
}

void SheetExport::OnConnected(bool connected) {
    if (!running_) {
        return;
    }
    if (!connected) {
        if (!client_.ConnectError().isEmpty()) {
            result_.messages
                << QStringLiteral("The spreadsheet did not open: %1").arg(client_.ConnectError());
        }
        result_.messages << kConnectionFails;
        Finish();
        return;
    }
    SendPokes();
}

void SheetExport::SendPokes() {
    if (!running_) {
        return;  // cancelled from a progress report
    }
    const bool stopping = cancelRequested_;
    // After a silent poke the window shrinks to one cell, so that each further silence is a wait
    // of its own.
    const int window = silentPokes_ > 0 ? 1 : timing_.pokesInFlight;
    while (!stopping && nextCell_ < CellCount() && inFlight_ < window) {
        // Cells are numbered row by row: cell 9 is row 1, column 2, and goes to item r4c3.
        const int row = nextCell_ / kColumns;
        const int column = nextCell_ % kColumns;
        const QStringList& cells = job_.rows[row];
        // A row with fewer than seven texts still pokes empty cells, which keeps the numbering and
        // the total in step.
        const QString text = column < cells.size() ? cells[column].left(kMaxCellText) : QString();
        const QString item = QStringLiteral("r%1c%2").arg(row + kFirstSheetRow).arg(column + 1);
        ++nextCell_;
        ++inFlight_;
        client_.Poke(item, text, timing_.pokeTimeoutMs);
    }
    // An empty list also ends here, straight after the connection, since no poke answer would ever
    // come to end it.
    if (inFlight_ == 0 && (stopping || nextCell_ >= CellCount())) {
        Finish();
    }
}

void SheetExport::OnPoked(conversation::PokeResult result) {
    if (!running_) {
        return;
    }
    --inFlight_;
    ++result_.cellsSent;
    if (result == conversation::PokeResult::Accepted) {
        ++result_.cellsAccepted;
    }
    // A refused cell is skipped; a server that stops answering ends the export
    // instead of holding the operator for every remaining cell.
    // Pokes sent together time out together: after an unanswered one, those
    // already under way do not count, and cells go one at a time until the
    // server answers again, so "in a row" means five separate waits.
    const bool silent = result == conversation::PokeResult::TimedOut ||
                        result == conversation::PokeResult::NoServer;
    // With 64 cells sent and the first one timing out, silentPokes_ becomes 1 and the other 63 are
    // uncounted. If they stay silent too, single cells follow, and the fourth silent one among
    // those brings the count to five and ends the export.
    const bool counted = uncountedInFlight_ == 0;
    if (!counted) {
        --uncountedInFlight_;
    }
    if (!silent) {
        silentPokes_ = 0;
    } else if (counted) {
        ++silentPokes_;
        uncountedInFlight_ = inFlight_;
    }
    if (silentPokes_ >= timing_.silentPokesBeforeGivingUp) {
        result_.messages << kConnectionFails;
        Finish();
        return;
    }
    // Reports at every 64th cell and at the last one: 70 cells give reports at 64 and 70.
    if (result_.cellsSent % kProgressEvery == 0 || result_.cellsSent == CellCount()) {
        emit Progress(result_.cellsSent, CellCount());
    }
    SendPokes();
}

void SheetExport::Finish() {
    inFlight_ = 0;
    client_.Disconnect();  // drops the pokes still under way
    client_.Uninitialize();
    // Cleared before the signal, so a receiver of Finished sees the export as ended.
    running_ = false;
    emit Finished(result_);
}

void SheetExport::FailEarly(const QStringList& messages) {
    result_.messages = messages;
    // Finished always comes from the event loop, as for a started export.
    QTimer::singleShot(0, this, [this] {
        running_ = false;
        emit Finished(result_);
    });
}
