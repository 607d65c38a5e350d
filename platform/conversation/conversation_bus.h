#pragma once
// Where a conversation server is found on the session bus. The client and the
// spreadsheet bridge both take their names from here.
//
// A conversation service such as "Excel" becomes the well-known bus name
// kBusNamePrefix + service; the server offers kInterface at kObjectPath:
//   Connect(s topic) -> u conversation      (error kErrorUnknownTopic: topic not served)
//   Poke(u conversation, s item, s text) -> b accepted
//   Disconnect(u conversation)
//   Open(s file)                            (opens the file in a server already running)
// Errors: kErrorServerFailed (the server cannot serve; the message says why),
// kErrorNoConversation (a poke for a conversation the server does not hold).
#include <QString>

namespace conversation {

// The service our spreadsheet bridge offers; its topics are workbook paths and
// its items cells in R1C1 form ("r%dc%d").
inline constexpr char kSpreadsheetService[] = "Excel";

inline constexpr char kBusNamePrefix[] = "local.stations.Conversation.";
inline constexpr char kObjectPath[] = "/Conversation";
inline constexpr char kInterface[] = "local.stations.Conversation1";
inline constexpr char kErrorUnknownTopic[] = "local.stations.Conversation1.Error.UnknownTopic";
inline constexpr char kErrorServerFailed[] = "local.stations.Conversation1.Error.ServerFailed";
inline constexpr char kErrorNoConversation[] = "local.stations.Conversation1.Error.NoConversation";

// The well-known bus name of a conversation service ("Excel" ->
// "local.stations.Conversation.Excel").
inline QString BusNameForService(const QString& service) {
    return QString::fromLatin1(kBusNamePrefix) + service;
}

}  // namespace conversation
