/*
 * Runs a separate cupsd from a scratch folder and gives it one cups-pdf queue. Start checks the
 * installed pieces, writes the folders and both configuration files, launches the scheduler, waits
 * for its socket and only then adds the queue with lpadmin. Each failing check leaves its reason
 * in whyNot_. WaitUntilIdle then polls the same socket, and the destructor ends the process.
 */
#include "tests/qervo/results/private_cups.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QThread>
#include <filesystem>
#include <fstream>

namespace {

constexpr const char* kBackend = "/usr/lib/cups/backend/cups-pdf";
constexpr const char* kPpd = "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd";
constexpr const char* kScheduler = "/usr/sbin/cupsd";

// True only for a normal exit with code 0. A tool that cannot start or runs longer than 30 seconds
// gives false and leaves the output untouched, but one that ends with an error code still fills
// it.
bool RunTool(const QString& program, const QStringList& arguments, QString* output = nullptr) {
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForFinished(30000)) {
        return false;
    }
    if (output != nullptr) {
        *output = QString::fromUtf8(tool.readAllStandardOutput());
    }
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

}  // namespace

PrivateCups::PrivateCups() = default;

PrivateCups::~PrivateCups() {
    // The scheduler is first asked to end, so it can shut down in order; the kill is for one that
    // has not gone after 10 seconds.
    if (scheduler_.state() != QProcess::NotRunning) {
        scheduler_.terminate();
        if (!scheduler_.waitForFinished(10000)) {
            scheduler_.kill();
            scheduler_.waitForFinished(5000);
        }
    }
}

bool PrivateCups::Fail(std::string why) {
    whyNot_ = std::move(why);
    return false;
}

// Taken from the user database rather than HOME, so changing that variable does not move the
// result. A user without an entry gives an empty string.
std::string PrivateCups::OutputFolder() {
    const passwd* user = getpwuid(getuid());
    return user != nullptr ? std::string(user->pw_dir) + "/PDF" : std::string();
}

bool PrivateCups::Start() {
    if (access(kScheduler, X_OK) != 0) {
        return Fail("cupsd is not installed (package cups)");
    }
    if (access(kPpd, R_OK) != 0) {
        return Fail("the cups-pdf queue's description is missing (printer-driver-cups-pdf)");
    }
    // The scheduler runs the cups-pdf backend only with the rights to hand the
    // PDF file to its user: as root.
    if (access(kBackend, X_OK) != 0) {
        return Fail("the cups-pdf backend can only be run by a scheduler started as root");
    }
    // Names are appended to this path without a separator, so it has to end in a slash.
    const std::string root = folder_.path();
    // Filters run as the scheduler's user lp: they must reach the folder.
    chmod(root.c_str(), 0755);
    for (const char* sub : {"spool", "state", "cache", "log", "ppd"}) {
        std::filesystem::create_directories(root + sub);
    }
    std::filesystem::create_directories(root + "tmp");
    // Anyone may create files here, but the sticky bit lets users remove only their own. A chmod
    // is not narrowed by the umask, as a creation mode would be.
    chmod((root + "tmp").c_str(), 01777);
    // The stream is a temporary: it is closed at the end of the statement, so the file is complete
    // before cupsd reads it.
    std::ofstream(root + "cups-files.conf")
        << "ServerRoot " << root << "\nRequestRoot " << root << "spool\nTempDir " << root
        << "tmp\nStateDir " << root << "state\nCacheDir " << root << "cache\nErrorLog " << root
        << "log/error_log\nAccessLog " << root << "log/access_log\nPageLog " << root
        << "log/page_log\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\n"
        << "Sandboxing Relaxed\nSystemGroup root\n";
    std::ofstream(root + "cupsd.conf")
        << "Listen " << socketPath() << "\nLogLevel info\nWebInterface No\nBrowsing Off\n"
        << "DefaultAuthType None\n<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
        << "<Policy default>\n  <Limit All>\n    Order allow,deny\n    Allow all\n  </Limit>\n"
        << "</Policy>\n";

    scheduler_.setProcessChannelMode(QProcess::MergedChannels);
    // With -f cupsd stays in the foreground. If it detached, scheduler_ would see its child exit
    // and could neither watch nor end the real scheduler.
    scheduler_.start(kScheduler, {"-f", "-c", QString::fromStdString(root + "cupsd.conf"), "-s",
                                  QString::fromStdString(root + "cups-files.conf")});
    if (!scheduler_.waitForStarted(10000)) {
        return Fail("cupsd could not be started");
    }
    QElapsedTimer clock;
    clock.start();
    // A started process is not yet listening, and lpadmin needs the socket. An early exit ends the
    // wait at once instead of using up the 15 seconds.
    while (!std::filesystem::exists(socketPath())) {
        if (scheduler_.state() == QProcess::NotRunning || clock.elapsed() > 15000) {
            return Fail("cupsd did not open its socket: " + scheduler_.readAll().toStdString());
        }
        QThread::msleep(50);
    }
    const QString server = QString::fromStdString(socketPath());
    // The place of -E matters: after -p it enables the queue and lets it accept jobs, while before
    // it would ask for encryption.
    if (!RunTool("lpadmin", {"-h", server, "-p", kQueue, "-E", "-v", "cups-pdf:/", "-P", kPpd})) {
        return Fail("lpadmin could not add the cups-pdf queue");
    }
    return true;
}

bool PrivateCups::WaitUntilIdle(int timeoutMs) {
    const QString server = QString::fromStdString(socketPath());
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        QString jobs;
        // Empty output counts only when lpstat succeeded, so a failed query is not taken for an
        // idle queue. The time limit is checked between queries, so a slow one can overrun it.
        if (RunTool("lpstat", {"-h", server, "-o", kQueue}, &jobs) && jobs.trimmed().isEmpty()) {
            return true;
        }
        QThread::msleep(200);
    }
    return false;
}
