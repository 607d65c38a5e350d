#include "tests/breath/card/private_pcscd.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/card/pcsc_card_reader.h"

namespace {

const char kPcscd[] = "/usr/sbin/pcscd";
const char kVpcdDriver[] = "/usr/lib/pcsc/drivers/serial/libifdvpcd.so";

// The port the virtual reader driver listens on for its card. It listens on
// every address of its network: the private one holds only loopback, where no
// other program of the machine is, so any port is free there.
constexpr int kReaderPort = 0x8C7B;

// Brings up the loopback interface of a new network namespace (it starts down).
bool BringLoopbackUp() {
    const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (control < 0)
        return false;
    ifreq request{};
    std::snprintf(request.ifr_name, sizeof request.ifr_name, "lo");
    bool up = ::ioctl(control, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
    up = up && ::ioctl(control, SIOCSIFFLAGS, &request) == 0;
    ::close(control);
    return up;
}

// A network of the calling process's own with only loopback in it.
bool EnterPrivateNetwork() {
    return ::unshare(CLONE_NEWNET) == 0 && BringLoopbackUp();
}

// Whether this machine lets a process have a network namespace of its own
// (root, or a kernel that allows it to ordinary users).
bool PrivateNetworkAllowed() {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(EnterPrivateNetwork() ? 0 : 1);
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// Joins the network namespace of `pid`.
bool JoinNetworkOf(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/ns/net";
    const int ns = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const bool joined = ns >= 0 && ::setns(ns, CLONE_NEWNET) == 0;
    if (ns >= 0)
        ::close(ns);
    return joined;
}

std::string LogTail(const std::filesystem::path& log) {
    std::ifstream in(log);
    std::ostringstream text;
    text << in.rdbuf();
    std::string all = text.str();
    return all.size() > 600 ? all.substr(all.size() - 600) : all;
}

// Starts `command` with its output in `log`; `network` runs in the child first
// and puts it in its network, or ends it (status 126).
pid_t Spawn(const std::vector<std::string>& command, const std::filesystem::path& log,
            int listenSocket, const std::function<bool()>& network) {
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    // Ends with the test program, also when the test program crashes.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (!network())
        ::_exit(126);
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

std::string NetworkOf(pid_t pid) {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/ns/net", error)
        .string();
}

// Waits until `pid` has a network namespace other than ours (or has ended).
bool AwaitOwnNetwork(pid_t pid) {
    const std::string ours = NetworkOf(::getpid());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string theirs = NetworkOf(pid);
        if (theirs.empty())
            return false;
        if (theirs != ours)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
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

    // pcscd and the card program talk over TCP: both run in a network of their
    // own that holds only loopback, so nothing outside can reach the reader.
    if (!PrivateNetworkAllowed()) {
        whyNot =
            "no private network namespace may be made here (unshare --net); the virtual "
            "reader driver would listen on every address of the machine";
        return false;
    }
    const int port = kReaderPort;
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
    // Its Unix socket is a file: the test reaches it from the machine's network.
    pcscd_ = Spawn({kPcscd, "--foreground", "--config", (folder_ / "readers").string()},
                   folder_ / "pcscd.log", listening, EnterPrivateNetwork);
    ::close(listening);
    ::setenv("PCSCLITE_CSOCK_NAME", socketPath.c_str(), 1);
    // The card program joins pcscd's network once pcscd is in it (its own
    // namespace differs from ours).
    if (!AwaitOwnNetwork(pcscd_)) {
        whyNot = "pcscd did not enter its private network: " + LogTail(folder_ / "pcscd.log");
        return false;
    }
    const pid_t pcscd = pcscd_;
    cardProgram_ =
        Spawn({CARD_SIM_VPCD_PATH, "--port", std::to_string(port), "--cards", cards_.string()},
              folder_ / "card_sim_vpcd.log", -1, [pcscd] { return JoinNetworkOf(pcscd); });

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
