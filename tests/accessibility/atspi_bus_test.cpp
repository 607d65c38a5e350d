// The station's labels as a screen reader on Linux reads them: over the
// accessibility bus (AT-SPI), not through Qt's interfaces in the process. The
// test runs its own X server, session bus and accessibility bus (the bus
// launcher and registry of at-spi2-core), shows the measure dialog there and
// reads it from the bus as a reader does: the registry's applications, their
// windows and controls, a label's name and its text interface.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTest>
#include <memory>
#include <optional>

#include "platform/message_box.h"
#include "qervo/measure/measure_dialog.h"
#include "qervo/settings/program_folder.h"
#include "qervo/shell/startup.h"
#include "qervo/station/station_context.h"
#include "resources/qervo/dialogs/measure_dialog_table.h"
#include "tests/qervo/results/private_session_bus.h"
#include "tests/support/bare_x_server.h"
#include "tests/support/qt_app.h"
#include "tests/support/scratch_folder.h"

namespace {

constexpr int kWaitMs = 20000;
constexpr char kBusLauncher[] = "/usr/libexec/at-spi-bus-launcher";
constexpr char kRegistry[] = "org.a11y.atspi.Registry";
constexpr char kRootPath[] = "/org/a11y/atspi/accessible/root";
constexpr char kAccessible[] = "org.a11y.atspi.Accessible";
constexpr char kConnectionName[] = "atspi-reader";

// An X server, a session bus and the accessibility bus launched on it, all
// of the test's own; this process's application runs on them with its
// accessibility bridge on.
class AccessibilityBus {
  public:
    static AccessibilityBus& Get() {
        static AccessibilityBus bus;
        return bus;
    }
    const std::string& whyNot() const { return why_; }
    QDBusConnection& reader() { return *reader_; }

  private:
    AccessibilityBus() {
        if (!QFile::exists(QLatin1String(kBusLauncher))) {
            why_ = "the accessibility bus launcher is not installed (Debian package at-spi2-core)";
            return;
        }
        display_ = std::make_unique<BareXServer>(folder_.path());
        if (!(why_ = display_->whyNot()).empty()) {
            return;
        }
        if (!session_.IsRunning()) {
            why_ = session_.Error().toStdString();
            return;
        }
        QProcessEnvironment environment = display_->ClientEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), session_.Address());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                           QString::fromStdString(folder_.path()));
        launcher_.setProcessEnvironment(environment);
        launcher_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        launcher_.start(QLatin1String(kBusLauncher),
                        {QStringLiteral("--launch-immediately"), QStringLiteral("--a11y=1")});
        // The application's bridge asks the session bus for the accessibility bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", session_.Address().toUtf8());
        qputenv("DISPLAY", QByteArray::fromStdString(display_->display()));
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        qunsetenv("WAYLAND_DISPLAY");
        const std::optional<QString> address = AccessibilityBusAddress();
        if (!address) {
            why_ = "the accessibility bus did not start";
            return;
        }
        reader_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(*address, QLatin1String(kConnectionName)));
        if (!reader_->isConnected()) {
            why_ = "the accessibility bus cannot be reached: " +
                   reader_->lastError().message().toStdString();
            return;
        }
        TestApp();
    }
    ~AccessibilityBus() {
        if (reader_ != nullptr) {
            QDBusConnection::disconnectFromBus(QLatin1String(kConnectionName));
        }
        launcher_.terminate();
        launcher_.waitForFinished(5000);
    }

    // Asked of the launcher on the session bus, as the bridge and readers do.
    std::optional<QString> AccessibilityBusAddress() {
        QDBusConnection session =
            QDBusConnection::connectToBus(session_.Address(), QStringLiteral("atspi-session"));
        std::optional<QString> address;
        (void)QTest::qWaitFor(
            [&] {
                const QDBusMessage reply = session.call(QDBusMessage::createMethodCall(
                    QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                    QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
                if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
                    address = reply.arguments().front().toString();
                }
                return address.has_value() || launcher_.state() == QProcess::NotRunning;
            },
            kWaitMs);
        QDBusConnection::disconnectFromBus(QStringLiteral("atspi-session"));
        return address;
    }

    ScratchFolder folder_;
    std::unique_ptr<BareXServer> display_;
    PrivateSessionBus session_;
    QProcess launcher_;
    std::unique_ptr<QDBusConnection> reader_;
    std::string why_;
};

// One object on the accessibility bus.
struct Node {
    QString service;
    QString path;
};

// A call on the accessibility bus answered while this process's event loop
// runs: the application being read is this process.
QDBusMessage Call(const Node& node, const char* interface, const char* method,
                  const QVariantList& arguments = {}) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        node.service, node.path, QLatin1String(interface), QLatin1String(method));
    call.setArguments(arguments);
    QDBusPendingCall pending = AccessibilityBus::Get().reader().asyncCall(call, kWaitMs);
    (void)QTest::qWaitFor([&] { return pending.isFinished(); }, kWaitMs);
    return pending.reply();
}

QVariant Property(const Node& node, const char* name) {
    const QDBusMessage reply = Call(node, "org.freedesktop.DBus.Properties", "Get",
                                    {QLatin1String(kAccessible), QLatin1String(name)});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return {};
    }
    return reply.arguments().front().value<QDBusVariant>().variant();
}

std::vector<Node> Children(const Node& node) {
    const QDBusMessage reply = Call(node, kAccessible, "GetChildren");
    std::vector<Node> children;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return children;
    }
    const auto list = reply.arguments().front().value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        QString service;
        QDBusObjectPath path;
        list.beginStructure();
        list >> service >> path;
        list.endStructure();
        children.push_back({service, path.path()});
    }
    list.endArray();
    return children;
}

QStringList Interfaces(const Node& node) {
    const QDBusMessage reply = Call(node, kAccessible, "GetInterfaces");
    return reply.arguments().isEmpty() ? QStringList() : reply.arguments().front().toStringList();
}

QString Text(const Node& node) {
    const QDBusMessage reply = Call(node, "org.a11y.atspi.Text", "GetText", {0, -1});
    return reply.arguments().isEmpty() ? QString() : reply.arguments().front().toString();
}

// The first object named `name` beneath `node`, depth first.
std::optional<Node> Find(const Node& node, const QString& name, int depth = 0) {
    if (Property(node, "Name").toString() == name) {
        return node;
    }
    if (depth > 12) {
        return std::nullopt;
    }
    for (const Node& child : Children(node)) {
        if (std::optional<Node> found = Find(child, name, depth + 1)) {
            return found;
        }
    }
    return std::nullopt;
}

// This application as the registry lists it, once its bridge has registered.
std::optional<Node> ThisApplication() {
    std::optional<Node> found;
    (void)QTest::qWaitFor(
        [&] {
            for (const Node& application :
                 Children({QLatin1String(kRegistry), QLatin1String(kRootPath)})) {
                if (Property(application, "Name").toString() ==
                    QCoreApplication::applicationName()) {
                    found = application;
                }
            }
            return found.has_value();
        },
        kWaitMs);
    return found;
}

class AtspiBusTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!AccessibilityBus::Get().whyNot().empty()) {
            GTEST_SKIP() << AccessibilityBus::Get().whyNot();
        }
    }
};

// The measure dialog's "Subject name" label, named for what it is, gives a
// reader the chosen subject's name through its text; a label with no name of
// its own is named by its text.
TEST_F(AtspiBusTest, ALabelNamedForWhatItIsGivesItsTextToAReader) {
    ScratchFolder program;
    QervoStation station{ProgramFolder(program.path())};
    MessageRecorder messages;
    ASSERT_EQ(StationStartup(station), 0);
    station.subjects().SetEntries({SubjectEntry{"NONE", "ANYBODY"}, SubjectEntry{"R42", "Rita"}});
    MeasureDialog measure(station, {}, nullptr);
    measure.setWindowTitle(QStringLiteral("Measure"));
    auto* subjects = qobject_cast<QComboBox*>(measure.control(kSubjectChoice));
    ASSERT_NE(subjects, nullptr);
    subjects->setCurrentIndex(subjects->findText(QStringLiteral("R42")));
    ASSERT_EQ(qobject_cast<QLabel*>(measure.control(kSubjectName))->text(), "Rita");
    measure.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&measure));

    const std::optional<Node> application = ThisApplication();
    ASSERT_TRUE(application) << "the application never appeared on the accessibility bus";
    const std::optional<Node> name = Find(*application, QStringLiteral("Subject name"));
    ASSERT_TRUE(name) << "no control named Subject name on the bus";
    EXPECT_TRUE(Interfaces(*name).contains(QStringLiteral("org.a11y.atspi.Text")))
        << Interfaces(*name).join(' ').toStdString();
    EXPECT_EQ(Text(*name).toStdString(), "Rita");

    // What the reader hears changes with the choice.
    subjects->setCurrentIndex(subjects->findText(QStringLiteral("NONE")));
    EXPECT_EQ(Text(*name).toStdString(), "ANYBODY");

    // A label named by nothing but its text.
    auto* plain = new QLabel(QStringLiteral("Ready to blow"), &measure);
    plain->show();
    const std::optional<Node> shown = Find(*application, QStringLiteral("Ready to blow"));
    ASSERT_TRUE(shown) << "a label without a name of its own is not named by its text";
    EXPECT_EQ(Text(*shown).toStdString(), "Ready to blow");
    measure.hide();
}

}  // namespace
