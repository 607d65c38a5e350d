#pragma once
// The result dialog's "Excel" export: opens the station's spreadsheet form
// (Resources/QERVOForm.xls) in the spreadsheet bridge and pokes the result
// list's rows into it, row 3 on, columns 1 to 7, one step of a state machine
// at a time.
//
// Nothing here waits: the conversation runs on signals, so the dialog keeps
// painting; the caller shows the messages of the result.
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "platform/conversation/conversation_client.h"

struct SheetExportJob {
    QList<QStringList> rows;  // display order, the seven cell texts as the list shows them
    QString loadedPath;       // the loaded data file (the dialog's caption)
    QString resourcesFolder;  // the station's Resources folder
    QString bridgeProgram;    // the spreadsheet bridge (SheetExportBridgeProgram)
};

struct SheetExportResult {
    QStringList messages;  // for the operator, one message box each, in order
    int cellsSent = 0;     // pokes answered or given up on
    int cellsAccepted = 0;
    bool cancelled = false;
};

Q_DECLARE_METATYPE(SheetExportResult)

// The spreadsheet bridge installed beside the station in its program folder.
QString SheetExportBridgeProgram();

class SheetExport : public QObject {
    Q_OBJECT
  public:
    struct Timing {
        int serviceWaitMs = 15000;      // for the bridge to appear on the bus
        int connectTimeoutMs = 120000;  // for the form to be open (the office may be starting)
        int pokeTimeoutMs = 400;
        int silentPokesBeforeGivingUp = 5;  // unanswered pokes in a row
        // Sent ahead of their answers (they arrive in order): enough for the
        // bridge to set several whole rows in one call to the office.
        int pokesInFlight = 64;
    };

    explicit SheetExport(QObject* parent = nullptr);
    ~SheetExport() override;

    // Starts an export; Finished follows (also for a refused start). Ignored
    // while one runs.
    void Start(const SheetExportJob& job);
    // Ends the export now (Finished follows at once); cells already sent may
    // still reach the server. The conversation is closed as always.
    void Cancel();
    bool IsRunning() const { return running_; }
    void SetTiming(const Timing& timing) { timing_ = timing; }

    const conversation::ConversationClient& Client() const { return client_; }

  signals:
    void Progress(int cellsDone, int cellsTotal);
    void Finished(const SheetExportResult& result);

  private:
    void OnConnected(bool connected);
    void SendPokes();
    void OnPoked(conversation::PokeResult result);
    void Finish();
    void FailEarly(const QStringList& messages);
    int CellCount() const;

    conversation::ConversationClient client_;
    Timing timing_;
    SheetExportJob job_;
    SheetExportResult result_;
    bool running_ = false;
    bool cancelRequested_ = false;
    int nextCell_ = 0;  // the next cell to send
    int inFlight_ = 0;
    int uncountedInFlight_ = 0;  // sent before the last counted silent poke
    int silentPokes_ = 0;
};
