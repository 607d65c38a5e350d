/*
 * Plays the spreadsheet's side of a D-Bus conversation so that a client can be tested against it.
 * After Register, calls from the bus reach the exported slots, which note what they were given in
 * the public lists; for Connect and Poke the chosen behaviour then decides the answer. Register
 * reads the bus address from the environment, so that must be set first.
 */
#include "tests/qervo/results/fake_spreadsheet.h"

#include <QDBusConnectionInterface>
#include <QTimer>
#include <QUuid>

#include "platform/conversation/conversation_bus.h"

namespace {
constexpr uint kConversationId = 7;
}

FakeSpreadsheet::FakeSpreadsheet(Behaviour behaviour)
    : behaviour_(behaviour),
      connectionName_(QStringLiteral("fake-spreadsheet-") + QUuid::createUuid().toString()) {}

FakeSpreadsheet::~FakeSpreadsheet() {
    Leave();
    QDBusConnection::disconnectFromBus(connectionName_);
}

bool FakeSpreadsheet::Register() {
    // A uniquely named connection of its own keeps the fake a separate peer on the bus, even when
    // the client runs in the same process.
    QDBusConnection bus = QDBusConnection::connectToBus(
        qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), connectionName_);
    if (!bus.isConnected() || !bus.registerObject(QLatin1String(conversation::kObjectPath),
                                                  QLatin1String(conversation::kInterface), this,
                                                  QDBusConnection::ExportAllSlots)) {
        return false;
    }
    registered_ = bus.registerService(
        conversation::BusNameForService(QLatin1String(conversation::kSpreadsheetService)));
    return registered_;
}

void FakeSpreadsheet::Leave() {
    // Leave can run twice, from a poke's timer and again from the destructor; the second call
    // stops here.
    if (!registered_) {
        return;
    }
    registered_ = false;
    QDBusConnection bus(connectionName_);
    bus.unregisterService(
        conversation::BusNameForService(QLatin1String(conversation::kSpreadsheetService)));
    bus.unregisterObject(QLatin1String(conversation::kObjectPath));
}

uint FakeSpreadsheet::Connect(const QString& topic) {
    topics << topic;
    if (behaviour_ == Behaviour::RefuseTopic) {
        // An error reply sent by hand suppresses the automatic one, so the 0 below never reaches
        // the caller.
        sendErrorReply(QLatin1String(conversation::kErrorUnknownTopic),
                       QStringLiteral("no such workbook"));
        return 0;
    }
    return kConversationId;
}

bool FakeSpreadsheet::Poke(uint conversation, const QString& item, const QString& text) {
    items << item;
    texts << text;
    // The default of -1 switches this off. The poke just noted counts, so 2 leaves after the
    // second poke.
    if (leaveAfterPokes_ >= 0 && items.size() >= leaveAfterPokes_) {
        // The zero timer fires from the event loop, after this call has returned its answer;
        // leaving here directly would drop the service name first.
        QTimer::singleShot(0, this, [this] { Leave(); });
    }
    if (behaviour_ == Behaviour::Silent) {
        setDelayedReply(true);  // and never answer
        return false;
    }
    return conversation == kConversationId && behaviour_ == Behaviour::Accept;
}

void FakeSpreadsheet::Disconnect(uint conversation) {
    disconnected << conversation;
}

void FakeSpreadsheet::Open(const QString& file) {
    opened << file;
}
