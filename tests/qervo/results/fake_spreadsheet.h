#pragma once
// A conversation server for tests: takes the service "Excel" on the session
// bus and records what the export asks of it, or misbehaves on request.
#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QStringList>

class FakeSpreadsheet : public QObject, protected QDBusContext {
    Q_OBJECT
  public:
    enum class Behaviour {
        Accept,       // every topic and cell
        RefuseTopic,  // no conversation for any topic
        RefusePokes,  // conversations, but every cell refused
        Silent,       // conversations, but pokes never answered
    };
    explicit FakeSpreadsheet(Behaviour behaviour);
    ~FakeSpreadsheet() override;

    // Joins the current session bus and takes the service. False on failure.
    bool Register();
    // Leaves the bus after this many pokes (the server going away mid-export).
    void LeaveAfterPokes(int pokes) { leaveAfterPokes_ = pokes; }

    QStringList opened;  // files handed to Open
    QStringList topics;  // topics asked for by Connect
    QStringList items;   // poked items, in order
    QStringList texts;   // their texts
    QList<uint> disconnected;

  public slots:
    uint Connect(const QString& topic);
    bool Poke(uint conversation, const QString& item, const QString& text);
    void Disconnect(uint conversation);
    void Open(const QString& file);

  private:
    void Leave();

    Behaviour behaviour_;
    QString connectionName_;
    int leaveAfterPokes_ = -1;
    bool registered_ = false;
};
