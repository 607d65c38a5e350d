// The private pcscd and our card program serve a reader that logs into cards
// with the station's key: while they run, nothing of theirs listens where the
// machine's network reaches.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "tests/breath/card/private_pcscd.h"

namespace {

namespace fs = std::filesystem;

// The socket inodes a process holds open.
std::set<std::string> SocketsOf(pid_t pid) {
    std::set<std::string> inodes;
    std::error_code error;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const std::string target = fs::read_symlink(fd.path(), error).string();
        if (target.rfind("socket:[", 0) == 0) {
            inodes.insert(target.substr(8, target.size() - 9));
        }
    }
    return inodes;
}

bool IsLoopback(const std::string& hexAddress) {
    return hexAddress == "0100007F" || hexAddress == "00000000000000000000000001000000";
}

// Listening TCP sockets of `table` (a /proc/net/tcp or tcp6) held by `inodes`
// on an address other than loopback, one a line.
std::string ExposedListeners(const std::string& table, const std::set<std::string>& inodes) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    std::string exposed;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
            timeout >> inode;
        const std::string address = local.substr(0, local.find(':'));
        if (state == "0A" && inodes.count(inode) != 0 && !IsLoopback(address)) {
            exposed += table + ": " + local + "\n";
        }
    }
    return exposed;
}

// The interfaces of a process's network, from its own view of /proc/net/dev.
std::set<std::string> InterfacesOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/net/dev");
    std::set<std::string> names;
    std::string line;
    for (int skip = 0; skip < 2 && std::getline(in, line); ++skip) {
    }
    while (std::getline(in, line)) {
        const auto colon = line.find(':');
        const auto start = line.find_first_not_of(' ');
        if (colon != std::string::npos && start < colon) {
            names.insert(line.substr(start, colon - start));
        }
    }
    return names;
}

TEST(PrivatePcscdNetwork, NothingListensBeyondLoopbackWhileTheReaderRuns) {
    std::string whyNot;
    PrivatePcscd* pcscd = PrivatePcscd::Shared(whyNot);
    if (!pcscd) {
        GTEST_SKIP() << "PC/SC run skipped: " << whyNot;
    }
    // pcscd holds the reader driver's listening sockets (the card program
    // connects to them when its card comes).
    ASSERT_FALSE(SocketsOf(pcscd->pcscdPid()).empty());
    for (const pid_t pid : {pcscd->pcscdPid(), pcscd->cardProgramPid()}) {
        SCOPED_TRACE("process " + std::to_string(pid));
        const std::set<std::string> sockets = SocketsOf(pid);
        // Seen from the machine's network (the test's own).
        EXPECT_EQ(ExposedListeners("/proc/self/net/tcp", sockets) +
                      ExposedListeners("/proc/self/net/tcp6", sockets),
                  "");
        // Its own network holds loopback only.
        EXPECT_EQ(InterfacesOf(pid), std::set<std::string>{"lo"});
    }
}

}  // namespace
