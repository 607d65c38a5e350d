/*
 * Serves workbooks to bus clients and gathers their single-cell writes into blocks. Open adds a
 * document to documents_, Connect ties a conversation number to the calling client and one
 * document, and Poke queues a cell whose answer FlushPokes sends later. Conversations and queued
 * pokes hold plain pointers into documents_, so both must be dealt with before a document is
 * erased. CheckStillNeeded keeps that order on a timer and ends the program when the bus is gone
 * or nothing has been served for a while.
 */
#include "tools/calc_bridge/bridge_service.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QFileInfo>
#include <QTimer>

#include "platform/conversation/conversation_bus.h"
#include "tools/calc_bridge/cell_address.h"

namespace {

// How often the bridge looks whether it is still needed, and how long it
// stays with nothing to serve (long enough to tell a late client why).
constexpr int kWatchIntervalMs = 2000;
// With checks 2000 ms apart, the fifth empty one in a row comes after roughly 10 seconds.
constexpr int kIdleChecksBeforeExit = 5;

// Open and DocumentFor both go through this, so a relative path or a symbolic link finds the
// document opened under another spelling. canonicalFilePath is empty for a file that does not
// exist, hence the fallback.
QString CanonicalTopic(const QString& topic) {
    const QFileInfo info(topic);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

}  // namespace

BridgeService::BridgeService(QDBusConnection bus, CalcOptions options, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), options_(std::move(options)) {
    // The watch runs from the start, so a bridge that is never asked to open anything also exits.
    watch_ = new QTimer(this);
    connect(watch_, &QTimer::timeout, this, &BridgeService::CheckStillNeeded);
    watch_->start(kWatchIntervalMs);
}

// Members are destroyed in reverse order of declaration, so the documents go while calc_ still
// exists.
BridgeService::~BridgeService() = default;

CalcDocument* BridgeService::DocumentFor(const QString& topic) const {
    const QString canonical = CanonicalTopic(topic);
    // Newest first: when a file was opened twice, its latest copy is served. The pointer stays
    // owned by documents_.
    for (auto it = documents_.rbegin(); it != documents_.rend(); ++it) {
        if (it->topic == canonical) {
            return it->document.get();
        }
    }
    return nullptr;
}

// Returns nothing to the client; a failure is kept in failure_ and told by a later Connect that
// finds no document. Joining is tried again on each call until it succeeds once.
void BridgeService::Open(const QString& file) {
    if (!joined_) {
        failure_ = calc_.Join(options_);
        joined_ = failure_.isEmpty();
        if (!joined_) {
            return;
        }
    }
    QString error;
    std::unique_ptr<CalcDocument> document = calc_.OpenCopyOf(file, &error);
    if (!document) {
        failure_ = QStringLiteral("%1 could not be opened: %2").arg(file, error);
        return;
    }
    // Otherwise a later Connect to an unknown topic would be answered with an old failure.
    failure_.clear();
    documents_.push_back({CanonicalTopic(file), std::move(document)});
}

uint BridgeService::Connect(const QString& topic) {
    CalcDocument* document = DocumentFor(topic);
    if (document == nullptr) {
        if (!failure_.isEmpty()) {
            // sendErrorReply already answers the call, so the 0 returned below does not reach the
            // client.
            sendErrorReply(QLatin1String(conversation::kErrorServerFailed), failure_);
        } else {
            sendErrorReply(QLatin1String(conversation::kErrorUnknownTopic),
                           QStringLiteral("no open workbook %1").arg(topic));
        }
        return 0;
    }
    const uint id = nextConversation_++;
    // The sender's bus name is stored so that Poke and Disconnect can refuse a number used by
    // another client.
    conversations_.insert(id, Conversation{message().service(), document});
    return id;
}

bool BridgeService::Poke(uint conversation, const QString& item, const QString& text) {
    const auto it = conversations_.constFind(conversation);
    if (it == conversations_.constEnd() || it->peer != message().service()) {
        sendErrorReply(QLatin1String(conversation::kErrorNoConversation),
                       QStringLiteral("no such conversation"));
        return false;
    }
    const std::optional<CellAddress> cell = ParseCellItem(item);
    // An unreadable address gets a plain false at once, as the reply has not been delayed yet.
    if (!cell) {
        return false;
    }
    setDelayedReply(true);
    // The reply is created now because message() refers to this call only while it is being
    // handled.
    pendingPokes_.push_back({it->document, cell->row, cell->column, text, message().createReply()});
    if (!flushScheduled_) {
        flushScheduled_ = true;
        // A zero timer fires once control is back in the event loop, so pokes handled before then
        // join the same batch.
        QTimer::singleShot(0, this, &BridgeService::FlushPokes);
    }
    return false;  // the reply is sent by FlushPokes
}

namespace {

// The end of the run of pokes from `first` that fill cells side by side in
// one row of one document.
size_t RowRunEnd(const std::vector<BridgeService::PendingPoke>& pokes, size_t first) {
    // Goes by order of arrival, without sorting: columns 2, 3, 4 are one run, but 3, 2 are two.
    // The result is at least first + 1, which keeps FlushPokes moving forward.
    size_t end = first + 1;
    while (end < pokes.size() && pokes[end].document == pokes[first].document &&
           pokes[end].row == pokes[first].row && pokes[end].column == pokes[end - 1].column + 1) {
        ++end;
    }
    return end;
}

}  // namespace

void BridgeService::FlushPokes() {
    // The flag is reset and the queue emptied before any writing, so a poke queued meanwhile
    // schedules its own flush and the batch does not change underfoot.
    flushScheduled_ = false;
    std::vector<PendingPoke> batch;
    batch.swap(pendingPokes_);
    // Runs of equal width in the rows below each other go to the office as
    // one block: an export pokes whole rows, one after the other.
    for (size_t first = 0; first < batch.size();) {
        // Example: six pokes fill columns 0 to 2 of rows 4 and 5. The first run ends at 3, so
        // width is 3; the next ends at 6 and lies directly below, so end becomes 6 and one call
        // sets two rows from row 4, column 0.
        size_t end = RowRunEnd(batch, first);
        const size_t width = end - first;
        QList<QStringList> rows;
        for (;;) {
            QStringList texts;
            for (size_t i = end - width; i < end; ++i) {
                texts << batch[i].text;
            }
            rows << texts;
            if (end >= batch.size()) {
                break;
            }
            const size_t next = RowRunEnd(batch, end);
            const PendingPoke& below = batch[end];
            // A run of another width, document, column or row starts the next block. The same
            // holds for a cell poked twice, so the later text is written last.
            if (next - end != width || below.document != batch[first].document ||
                below.row != batch[first].row + static_cast<int>(rows.size()) ||
                below.column != batch[first].column) {
                break;
            }
            end = next;
        }
        const bool set =
            batch[first].document->SetBlockTexts(batch[first].row, batch[first].column, rows);
        // The block succeeds or fails as one, and each of its pokes gets that same answer.
        for (size_t i = first; i < end; ++i) {
            batch[i].reply << set;
            bus_.send(batch[i].reply);
        }
        first = end;
    }
}

// A foreign or unknown number is ignored without an error. Pokes already queued are still written
// and answered, since they carry their own document and reply.
void BridgeService::Disconnect(uint conversation) {
    const auto it = conversations_.find(conversation);
    if (it != conversations_.end() && it->peer == message().service()) {
        conversations_.erase(it);
    }
}

void BridgeService::CheckStillNeeded() {
    static int idleChecks = 0;
    if (!bus_.isConnected()) {
        QCoreApplication::exit(0);
        return;
    }
    FlushPokes();  // none may wait on a document about to go
    // Documents the operator closed are served no more.
    for (auto it = documents_.begin(); it != documents_.end();) {
        if (it->document->IsAlive()) {
            ++it;
            continue;
        }
        // Conversations go first, while the pointer can still be compared; their clients get the
        // no-conversation error on the next Poke.
        for (auto c = conversations_.begin(); c != conversations_.end();) {
            c = c->document == it->document.get() ? conversations_.erase(c) : std::next(c);
        }
        it = documents_.erase(it);
    }
    // Only open documents count as use, and one is enough to start the count again from zero.
    idleChecks = documents_.empty() ? idleChecks + 1 : 0;
    if (idleChecks >= kIdleChecksBeforeExit) {
        QCoreApplication::exit(0);
    }
}

bool BridgeTestService::SaveCopyAsCsv(const QString& topic, const QString& path) {
    CalcDocument* document = service_->DocumentFor(topic);
    // The text is LibreOffice's own name for its CSV export filter and must match exactly.
    return document != nullptr &&
           document->StoreCopy(path, QStringLiteral("Text - txt - csv (StarCalc)"), nullptr);
}

bool BridgeTestService::IsModified(const QString& topic) {
    CalcDocument* document = service_->DocumentFor(topic);
    // False also when the topic has no document, so a test should first make sure that it is
    // served.
    return document != nullptr && document->IsModified();
}

bool BridgeTestService::HasLocation(const QString& topic) {
    CalcDocument* document = service_->DocumentFor(topic);
    return document != nullptr && document->HasLocation();
}
