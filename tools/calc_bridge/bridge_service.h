#pragma once
// The conversation server "Excel" on the session bus: each topic is a workbook
// opened in LibreOffice Calc, each poke sets one cell of it. The documents stay
// open and unsaved for the operator.
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QHash>
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

#include "tools/calc_bridge/calc_session.h"

class QTimer;

class BridgeService : public QObject, protected QDBusContext {
    Q_OBJECT
  public:
    BridgeService(QDBusConnection bus, CalcOptions options, QObject* parent = nullptr);
    ~BridgeService() override;

    // The document a topic (a workbook path) is currently served by, if any.
    CalcDocument* DocumentFor(const QString& topic) const;

  public slots:
    // Bus methods; see platform/conversation/conversation_bus.h.
    uint Connect(const QString& topic);
    bool Poke(uint conversation, const QString& item, const QString& text);
    void Disconnect(uint conversation);
    void Open(const QString& file);

  public:
    // A poke waiting for its cell to be set, and its answer.
    struct PendingPoke {
        CalcDocument* document;
        int row;
        int column;
        QString text;
        QDBusMessage reply;
    };

  private:
    struct Served {
        QString topic;  // canonical path of the workbook
        std::unique_ptr<CalcDocument> document;
    };
    struct Conversation {
        QString peer;  // unique bus name of the client that opened it
        CalcDocument* document = nullptr;
    };
    void CheckStillNeeded();
    void FlushPokes();

    QDBusConnection bus_;
    CalcOptions options_;
    CalcSession calc_;
    bool joined_ = false;
    QString failure_;  // why the office cannot serve, when it cannot
    std::vector<Served> documents_;
    QHash<uint, Conversation> conversations_;
    uint nextConversation_ = 1;
    QTimer* watch_ = nullptr;
    // Pokes that arrived together are written together: whole rows in one
    // call to the office, each poke answered after its cell is set.
    std::vector<PendingPoke> pendingPokes_;
    bool flushScheduled_ = false;
};

// Test mode only (CALC_BRIDGE_TEST_MODE=1): lets tests look at the document
// a topic is served by, on object kTestObjectPath.
class BridgeTestService : public QObject {
    Q_OBJECT
  public:
    explicit BridgeTestService(BridgeService* service) : QObject(service), service_(service) {}

  public slots:
    // Saves a copy of the topic's document as CSV (UTF-8, comma, quotes)
    // without changing the document.
    bool SaveCopyAsCsv(const QString& topic, const QString& path);
    bool IsModified(const QString& topic);
    bool HasLocation(const QString& topic);

  private:
    BridgeService* service_;
};

inline constexpr char kTestObjectPath[] = "/ConversationTest";
inline constexpr char kTestInterface[] = "local.stations.CalcBridgeTest1";
