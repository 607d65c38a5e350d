#include "tests/breath/card/private_pcscd.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/card/pcsc_card_reader.h"

namespace {

const char kPcscd[] = "/usr/sbin/pcscd";
const char kVpcdDriver[] = "/usr/lib/pcsc/drivers/serial/libifdvpcd.so";

// A loopback TCP port that is free now, with the next one free too (the driver
// opens a second slot on port + 1).
int FreePortPair() {
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int first = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        socklen_t length = sizeof address;
        if (::bind(first, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(first, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ::close(first);
            continue;
        }
        const int port = ntohs(address.sin_port);
        const int second = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        address.sin_port = htons(static_cast<std::uint16_t>(port + 1));
        const bool pairFree = port < 65535 && ::bind(second, reinterpret_cast<sockaddr*>(&address),
                                                     sizeof address) == 0;
        ::close(second);
        ::close(first);
        if (pairFree)
            return port;
    }
    return 0;
}

std::string LogTail(const std::filesystem::path& log) {
    std::ifstream in(log);
    std::ostringstream text;
    text << in.rdbuf();
    std::string all = text.str();
    return all.size() > 600 ? all.substr(all.size() - 600) : all;
}

pid_t Spawn(const std::vector<std::string>& command, const std::filesystem::path& log,
            int listenSocket) {
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    // Ends with the test program, also when the test program crashes.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out >= 0) {
        ::dup2(out, 1);
        ::dup2(out, 2);
    }
    if (listenSocket >= 0) {
        // The socket-activation hand-over: the socket as descriptor 3, announced
        // to this very process.
        ::dup2(listenSocket, 3);
        ::setenv("LISTEN_FDS", "1", 1);
        ::setenv("LISTEN_PID", std::to_string(::getpid()).c_str(), 1);
    }
    std::vector<char*> argv;
    for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

void Stop(pid_t pid) {
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

}  // namespace

PrivatePcscd* PrivatePcscd::Shared(std::string& whyNot) {
    static std::unique_ptr<PrivatePcscd> instance;
    static std::string startFailure;
    static bool tried = false;
    if (!tried) {
        tried = true;
        std::unique_ptr<PrivatePcscd> started(new PrivatePcscd);
        if (started->Start(startFailure))
            instance = std::move(started);
    }
    whyNot = startFailure;
    return instance.get();
}

bool PrivatePcscd::Start(std::string& whyNot) {
    if (::access(kPcscd, X_OK) != 0) {
        whyNot = std::string(kPcscd) + " is not installed (package pcscd)";
        return false;
    }
    if (::access(kVpcdDriver, R_OK) != 0) {
        whyNot = "the virtual reader driver is not installed (package vsmartcard-vpcd)";
        return false;
    }
    char pattern[] = "/tmp/private-pcscd-XXXXXX";
    if (!::mkdtemp(pattern)) {
        whyNot = "no temporary folder";
        return false;
    }
    folder_ = pattern;
    cards_ = folder_ / "cards";
    std::filesystem::create_directory(cards_);
    std::filesystem::create_directory(folder_ / "readers");

    const int port = FreePortPair();
    if (port == 0) {
        whyNot = "no free TCP port pair for the virtual reader";
        return false;
    }
    std::ofstream(folder_ / "readers" / "vpcd") << "FRIENDLYNAME \"Virtual PCD\"\n"
                                                << "DEVICENAME /dev/null:" << port << "\n"
                                                << "LIBPATH " << kVpcdDriver << "\n"
                                                << "CHANNELID " << port << "\n";

    const std::filesystem::path socketPath = folder_ / "pcscd.comm";
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    if (::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listening, 16) != 0) {
        ::close(listening);
        whyNot = "cannot make the pcscd socket";
        return false;
    }
    // No APDU logging: the login key travels in one of them.
    pcscd_ = Spawn({kPcscd, "--foreground", "--config", (folder_ / "readers").string()},
                   folder_ / "pcscd.log", listening);
    ::close(listening);
    ::setenv("PCSCLITE_CSOCK_NAME", socketPath.c_str(), 1);
    cardProgram_ =
        Spawn({CARD_SIM_VPCD_PATH, "--port", std::to_string(port), "--cards", cards_.string()},
              folder_ / "card_sim_vpcd.log", -1);

    // Ready when our reader is listed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pcscd_, &status, WNOHANG) == pcscd_) {
            pcscd_ = -1;
            whyNot = "pcscd ended at start: " + LogTail(folder_ / "pcscd.log");
            return false;
        }
        card::PcscCardReader reader(readerName());
        if (reader.Open(0) >= 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    whyNot = "pcscd did not list the virtual reader: " + LogTail(folder_ / "pcscd.log");
    return false;
}

PrivatePcscd::~PrivatePcscd() {
    Stop(cardProgram_);
    Stop(pcscd_);
    std::error_code error;
    if (!folder_.empty())
        std::filesystem::remove_all(folder_, error);
}
