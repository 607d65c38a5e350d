/*
 * Holds a conversation with a server over the D-Bus session bus without blocking on the server's
 * replies. Initialize must succeed first; it opens a bus connection of the client's own.
 * ConnectToServer then waits for the service name to appear, asks for the topic and ends in
 * ConnectFinished, after which Poke sends items and reports through PokeFinished. Each outstanding
 * step is held by a watcher or timer, and deleting these is how an attempt is cancelled.
 * Disconnect ends the conversation, and Uninitialize also gives up the connection.
 */
#include "platform/conversation/conversation_client.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QFile>
#include <QTimer>
#include <QUuid>

#include "platform/conversation/conversation_bus.h"

namespace conversation {
namespace {

bool SessionBusAddressKnown() {
    // Without an address libdbus would fall back to the per-user socket of
    // systemd's user bus, which exists only in a desktop session.
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        return true;
    }
    // With XDG_RUNTIME_DIR set to /run/user/1000, the socket looked for is /run/user/1000/bus.
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtimeDir.isEmpty() && QFile::exists(runtimeDir + QStringLiteral("/bus"));
}

// How long leaving the bus waits for the server to take our Disconnect.
constexpr int kGoodbyeTimeoutMs = 1000;

// Covers the different errors that mean the time ran out, so that callers can tell silence from a
// refusal.
bool IsNoAnswer(const QDBusError& error) {
    return error.type() == QDBusError::NoReply || error.type() == QDBusError::Timeout ||
           error.type() == QDBusError::TimedOut;
}

// A conversation the server does not hold counts as gone too: the server may be running, but this
// conversation cannot go on.
bool IsServerGone(const QDBusError& error) {
    return error.type() == QDBusError::ServiceUnknown || error.type() == QDBusError::Disconnected ||
           error.type() == QDBusError::NoServer || error.type() == QDBusError::UnknownObject ||
           error.name() == QLatin1String(kErrorNoConversation);
}

}  // namespace

ConversationClient::ConversationClient(QObject* parent) : QObject(parent) {}

ConversationClient::~ConversationClient() {
    Uninitialize();
}

// Calling it again while initialized keeps the present connection. After a failure initError_
// holds the reason and another try is possible.
quint32 ConversationClient::Initialize() {
    if (initialized_) {
        return kInitOk;
    }
    initError_.clear();
    if (!SessionBusAddressKnown()) {
        initError_ = QStringLiteral("no session bus address (DBUS_SESSION_BUS_ADDRESS is not set)");
        return kInitNoSessionBus;
    }
    // A connection of our own, so that Uninitialize() really leaves the bus and
    // a later export starts clean.
    connectionName_ = QStringLiteral("conversation-client-") + QUuid::createUuid().toString();
    // The address is read each time (libdbus would keep the first one it saw),
    // so an export follows the session the station runs in now.
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    bus_ = std::make_unique<QDBusConnection>(
        address.isEmpty()
            ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName_)
            : QDBusConnection::connectToBus(address, connectionName_));
    if (!bus_->isConnected()) {
        initError_ = bus_->lastError().message();
        bus_.reset();
        // Qt keeps a named connection open while QDBusConnection objects still refer to it, so
        // bus_ is released first.
        QDBusConnection::disconnectFromBus(connectionName_);
        return kInitBusUnreachable;
    }
    initialized_ = true;
    return kInitOk;
}

// True means that the file was sent or the program started, not that the topic is open;
// ConnectToServer finds that out.
bool ConversationClient::OpenTopic(const QString& serverProgram, const QString& service,
                                   const QString& topicFile) {
    if (!initialized_) {
        return false;
    }
    // A server already running is handed the file on the bus; being sent on
    // our connection before Connect, it is opened before we ask for it.
    const QString busName = BusNameForService(service);
    if (bus_->interface()->isServiceRegistered(busName)) {
        QDBusMessage open = QDBusMessage::createMethodCall(
            busName, QLatin1String(kObjectPath), QLatin1String(kInterface), QStringLiteral("Open"));
        open << topicFile;
        // Queues the message without waiting for a reply, so an error in the server's Open is not
        // seen here.
        return bus_->send(open);
    }
    return servers_.Start(serverProgram, {topicFile}) > 0;
}

void ConversationClient::ConnectToServer(const QString& service, const QString& topic,
                                         int serviceWaitMs, int connectTimeoutMs) {
    // A new attempt replaces the old one, whose ConnectFinished is then not emitted.
    DropPending();
    connectError_.clear();
    conversationId_ = 0;
    if (!initialized_) {
        connectError_ = QStringLiteral("not initialised");
        // The zero timer emits the signal from the event loop, so the caller hears of the failure
        // after this call has returned, as with other outcomes. With `this` as context, nothing is
        // emitted once the client is destroyed.
        QTimer::singleShot(0, this, [this] { emit ConnectFinished(false); });
        return;
    }
    busName_ = BusNameForService(service);
    topic_ = topic;
    connectTimeoutMs_ = connectTimeoutMs;
    connecting_ = true;

    // Watching starts before the bus is asked, so a service that registers in between is not
    // missed. Both ways may then report it, and AskForTopic acts on the first only.
    serviceWatcher_ =
        new QDBusServiceWatcher(busName_, *bus_, QDBusServiceWatcher::WatchForRegistration, this);
    connect(serviceWatcher_, &QDBusServiceWatcher::serviceRegistered, this,
            &ConversationClient::AskForTopic);
    serviceWait_ = new QTimer(this);
    serviceWait_->setSingleShot(true);
    connect(serviceWait_, &QTimer::timeout, this, &ConversationClient::OnServiceWaitOver);
    serviceWait_->start(serviceWaitMs);

    // The service may be up already: ask the bus once.
    QDBusMessage hasOwner = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    hasOwner << busName_;
    pending_ = new QDBusPendingCallWatcher(bus_->asyncCall(hasOwner), this);
    connect(pending_, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* call) {
                QDBusPendingReply<bool> reply = *call;
                call->deleteLater();
                // Cleared before AskForTopic, which deletes pending_: this watcher is still
                // emitting its signal and is already due for deleteLater.
                pending_ = nullptr;
                // If the name has no owner yet, nothing ends here; the watcher and the timer go on
                // waiting.
                if (reply.isValid() && reply.value()) {
                    AskForTopic();
                }
            });
}

// serviceWait_ doubles as the mark that the topic has not been asked for: it exists from
// ConnectToServer until the first call here.
void ConversationClient::AskForTopic() {
    if (!connecting_ || serviceWait_ == nullptr) {
        return;  // already asked
    }
    delete serviceWatcher_;
    serviceWatcher_ = nullptr;
    delete serviceWait_;
    serviceWait_ = nullptr;
    // The NameHasOwner call may still be out when the watcher reports first; its late answer must
    // not be taken for the reply to Connect.
    delete pending_;
    QDBusMessage call = QDBusMessage::createMethodCall(
        busName_, QLatin1String(kObjectPath), QLatin1String(kInterface), QStringLiteral("Connect"));
    call << topic_;
    pending_ = new QDBusPendingCallWatcher(bus_->asyncCall(call, connectTimeoutMs_), this);
    connect(pending_, &QDBusPendingCallWatcher::finished, this,
            &ConversationClient::OnConnectReply);
}

// Covers only the wait for the name. Once the topic is asked for, this timer is gone and
// connectTimeoutMs_ limits the call.
void ConversationClient::OnServiceWaitOver() {
    connectError_ = QStringLiteral("the server did not appear on the session bus");
    EndConnectAttempt(false);
}

void ConversationClient::OnConnectReply(QDBusPendingCallWatcher* call) {
    QDBusPendingReply<quint32> reply = *call;
    call->deleteLater();
    // Cleared so that DropPending, called by EndConnectAttempt, does not delete the watcher whose
    // signal is being handled.
    pending_ = nullptr;
    if (reply.isError()) {
        const QDBusError error = reply.error();
        // The server's own failure says why; a silent bus says nothing.
        const bool serverFailed = error.name() == QLatin1String(kErrorServerFailed);
        connectError_ = !serverFailed && IsNoAnswer(error)
                            ? QStringLiteral("the server did not answer")
                            : error.message();
        EndConnectAttempt(false);
        return;
    }
    conversationId_ = reply.value();
    // Id 0 stands for "no conversation" throughout the class, so a server answering 0 counts as a
    // failed connect.
    EndConnectAttempt(conversationId_ != 0);
}

// The state is cleared before the signal, so a handler may start the next attempt at once.
void ConversationClient::EndConnectAttempt(bool connected) {
    DropPending();
    emit ConnectFinished(connected);
}

// Several pokes may be out together, each with its own timeout. PokeFinished carries the result
// but not the item it belongs to.
void ConversationClient::Poke(const QString& item, const QString& text, int timeoutMs) {
    if (!IsConnected()) {
        QTimer::singleShot(0, this, [this] { emit PokeFinished(PokeResult::NoServer); });
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        busName_, QLatin1String(kObjectPath), QLatin1String(kInterface), QStringLiteral("Poke"));
    call << conversationId_ << item << text;
    auto* poke = new QDBusPendingCallWatcher(bus_->asyncCall(call, timeoutMs), this);
    pokes_.insert(poke);
    connect(poke, &QDBusPendingCallWatcher::finished, this, &ConversationClient::OnPokeReply);
}

void ConversationClient::OnPokeReply(QDBusPendingCallWatcher* call) {
    QDBusPendingReply<bool> reply = *call;
    call->deleteLater();
    // Taken out of the set so that DropPending does not delete it a second time.
    pokes_.remove(call);
    PokeResult result = PokeResult::Accepted;
    if (reply.isError()) {
        const QDBusError error = reply.error();
        // A timeout gives TimedOut, kErrorNoConversation gives NoServer, and any other error, such
        // as a failure raised by the server, gives Refused.
        result = IsNoAnswer(error)     ? PokeResult::TimedOut
                 : IsServerGone(error) ? PokeResult::NoServer
                                       : PokeResult::Refused;
    } else if (!reply.value()) {
        result = PokeResult::Refused;
    }
    emit PokeFinished(result);
}

// Pokes still out are dropped without a PokeFinished. The id is zeroed at the end, so a second
// call sends no second goodbye.
void ConversationClient::Disconnect() {
    DropPending();
    if (conversationId_ != 0 && bus_) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(busName_, QLatin1String(kObjectPath),
                                           QLatin1String(kInterface), QStringLiteral("Disconnect"));
        call << conversationId_;
        // Saying goodbye must not make the bus launch a server that has already quit.
        call.setAutoStartService(false);
        // Nobody waits for the answer; leaving the bus waits for it (briefly),
        // so the message is not dropped with the connection.
        if (goodbye_ != nullptr) {
            goodbye_->deleteLater();  // an earlier conversation's, still on the same bus
        }
        // Has no parent, unlike the other watchers, so it can outlive the client when the
        // destructor runs this.
        goodbye_ = new QDBusPendingCallWatcher(bus_->asyncCall(call, kGoodbyeTimeoutMs));
    }
    conversationId_ = 0;
}

void ConversationClient::Uninitialize() {
    Disconnect();
    if (bus_) {
        bus_.reset();
        // Copied because the lambda may run after the client, and connectionName_ with it, is
        // gone. For the same reason the watcher, not `this`, is the context of the connection
        // below.
        const QString name = connectionName_;
        if (goodbye_ != nullptr) {
            connect(goodbye_, &QDBusPendingCallWatcher::finished, goodbye_,
                    [name](QDBusPendingCallWatcher* call) {
                        call->deleteLater();
                        QDBusConnection::disconnectFromBus(name);
                    });
            goodbye_ = nullptr;
        } else {
            QDBusConnection::disconnectFromBus(name);
        }
    }
    initialized_ = false;
}

// Deleting a watcher cuts off its signal, so no late reply reaches the client; a call already sent
// is not taken back. The conversation id stays, because Disconnect still needs it after this.
void ConversationClient::DropPending() {
    connecting_ = false;
    delete pending_;
    pending_ = nullptr;
    qDeleteAll(pokes_);
    pokes_.clear();
    delete serviceWatcher_;
    serviceWatcher_ = nullptr;
    delete serviceWait_;
    serviceWait_ = nullptr;
}

}  // namespace conversation
