#pragma once
// The client side of a conversation with a server program over the session bus:
// initialise, start the server with its topic file, connect to a service and
// topic, poke items, disconnect, uninitialise (the station's CDDECli).
//
// Every call returns at once; connecting and poking report through signals, so
// a window using the client keeps painting. The client never shows a message:
// callers turn results into the texts the operator sees.
#include <QDBusConnection>
#include <QObject>
#include <QSet>
#include <QString>
#include <memory>

#include "platform/conversation/server_process.h"

class QDBusPendingCallWatcher;
class QDBusServiceWatcher;
class QTimer;

namespace conversation {

// Result codes of Initialize(); 0 is success.
enum InitCode : quint32 {
    kInitOk = 0,
    kInitNoSessionBus = 0x4001,    // no session bus address is known
    kInitBusUnreachable = 0x4002,  // the session bus did not accept us
};

enum class PokeResult {
    Accepted,  // the server took the text
    Refused,   // the server answered and refused it
    TimedOut,  // no answer within the poke's timeout
    NoServer,  // the server is gone from the bus or the conversation was dropped
};

class ConversationClient : public QObject {
    Q_OBJECT
  public:
    explicit ConversationClient(QObject* parent = nullptr);
    ~ConversationClient() override;  // disconnects and uninitialises
    ConversationClient(const ConversationClient&) = delete;
    ConversationClient& operator=(const ConversationClient&) = delete;

    // Joins the session bus as a client. Returns kInitOk or an InitCode.
    quint32 Initialize();
    bool IsInitialized() const { return initialized_; }
    // Why Initialize() failed, in words (empty after success).
    QString InitError() const { return initError_; }

    // Opens the topic's file in the server: starts the server program directly
    // with the file as its only argument (no shell, no desktop file
    // association), or hands the file to the service when it runs already.
    // False when the program could not be started.
    bool OpenTopic(const QString& serverProgram, const QString& service, const QString& topicFile);

    // Waits up to serviceWaitMs for the service to appear on the bus, then asks
    // it for the topic, allowing connectTimeoutMs for its answer (a server may
    // first have to load the topic's document). Emits ConnectFinished.
    void ConnectToServer(const QString& service, const QString& topic, int serviceWaitMs,
                         int connectTimeoutMs);
    bool IsConnected() const { return conversationId_ != 0; }
    // The server's own explanation of a refused connection, if it gave one.
    QString ConnectError() const { return connectError_; }

    // Sends one item's text; emits PokeFinished when it is answered or given up
    // on. Several pokes may be under way: the server receives them in the
    // order they were sent.
    void Poke(const QString& item, const QString& text, int timeoutMs);

    // Ends the conversation (the server is told without waiting for it) and
    // drops any pending connect or poke; no signal follows for those.
    void Disconnect();
    // Leaves the bus; Disconnect() first when still connected.
    void Uninitialize();

  signals:
    void ConnectFinished(bool connected);
    void PokeFinished(conversation::PokeResult result);

  private:
    void AskForTopic();
    void OnServiceWaitOver();
    void OnConnectReply(QDBusPendingCallWatcher* call);
    void OnPokeReply(QDBusPendingCallWatcher* call);
    void EndConnectAttempt(bool connected);
    void DropPending();

    bool initialized_ = false;
    QString initError_;
    QString connectionName_;
    ServerProcesses servers_;
    std::unique_ptr<QDBusConnection> bus_;
    QString busName_;
    QString topic_;
    int connectTimeoutMs_ = 0;
    QString connectError_;
    quint32 conversationId_ = 0;
    QDBusServiceWatcher* serviceWatcher_ = nullptr;
    QTimer* serviceWait_ = nullptr;
    QDBusPendingCallWatcher* pending_ = nullptr;  // looking for the service, or connecting
    QSet<QDBusPendingCallWatcher*> pokes_;
    QDBusPendingCallWatcher* goodbye_ = nullptr;  // Disconnect on its way; owns itself
    bool connecting_ = false;
};

}  // namespace conversation

Q_DECLARE_METATYPE(conversation::PokeResult)
