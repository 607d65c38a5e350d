// calc_bridge <workbook>: serves the conversation service "Excel" on the
// session bus for the workbook, opened in LibreOffice Calc. A second start
// while a bridge runs hands the workbook to the running one and ends.
//
// Environment: CALC_BRIDGE_PIPE (UNO pipe name), CALC_BRIDGE_PROFILE (a private
// office profile folder), CALC_BRIDGE_HEADLESS=1 (no office windows),
// CALC_BRIDGE_TEST_MODE=1 (offers the test object, see bridge_service.h).
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>

#include "platform/conversation/conversation_bus.h"
#include "tools/calc_bridge/bridge_service.h"

namespace {

constexpr int kHandOverTimeoutMs = 120000;

int HandOver(QDBusConnection& bus, const QString& busName, const QString& workbook) {
    QDBusMessage open =
        QDBusMessage::createMethodCall(busName, QLatin1String(conversation::kObjectPath),
                                       QLatin1String(conversation::kInterface), "Open");
    open << workbook;
    const QDBusMessage reply = bus.call(open, QDBus::Block, kHandOverTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        std::fprintf(stderr, "calc_bridge: the running bridge did not take %s: %s\n",
                     qPrintable(workbook), qPrintable(reply.errorMessage()));
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: calc_bridge <workbook>\n");
        return 2;
    }
    const QString workbook = QFileInfo(args[1]).absoluteFilePath();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "calc_bridge: no session bus: %s\n",
                     qPrintable(bus.lastError().message()));
        return 3;
    }
    const QString busName = conversation::BusNameForService(conversation::kSpreadsheetService);

    BridgeService service(bus, CalcOptionsFromEnvironment());
    bus.registerObject(QLatin1String(conversation::kObjectPath),
                       QLatin1String(conversation::kInterface), &service,
                       QDBusConnection::ExportAllSlots);
    if (qEnvironmentVariable("CALC_BRIDGE_TEST_MODE") == QLatin1String("1")) {
        auto* testService = new BridgeTestService(&service);
        bus.registerObject(QLatin1String(kTestObjectPath), QLatin1String(kTestInterface),
                           testService, QDBusConnection::ExportAllSlots);
    }
    if (!bus.registerService(busName)) {
        return HandOver(bus, busName, workbook);
    }
    QTimer::singleShot(0, &service, [&service, workbook] { service.Open(workbook); });
    return app.exec();
}
