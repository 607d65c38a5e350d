// The qervo-central package built, checked and unpacked into a fresh root by
// central_package_test.sh, then run as its units would run it: the results
// service by its unit's command line and the
// retention by its unit's command line and environment file, both on a
// private PostgreSQL set up as the README says.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "site/page_accounts/page_accounts.h"
#include "tests/site/central/central_database.h"
#include "tests/support/scratch_folder.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr int kSkipped = 77;

std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// Runs `command` by the shell; its exit status and everything it wrote.
int RunCapturing(const std::string& command, std::string& output) {
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return -1;
    }
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, got);
    }
    const int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string FileText(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The words of a unit's ExecStart= line, each /usr/... or /etc/... path taken
// from `root`, each ${NAME} from `environment`.
std::vector<std::string> UnitCommand(const std::string& unit, const std::string& root,
                                     const std::map<std::string, std::string>& environment) {
    std::smatch found;
    const std::string text = FileText(unit);
    if (!std::regex_search(text, found, std::regex("\nExecStart=([^\n]*)"))) {
        return {};
    }
    std::vector<std::string> words;
    std::istringstream line(found[1].str());
    for (std::string word; line >> word;) {
        if (word.rfind("${", 0) == 0 && word.back() == '}') {
            const auto value = environment.find(word.substr(2, word.size() - 3));
            word = value == environment.end() ? "" : value->second;
        } else if (word.rfind("/usr/", 0) == 0 || word.rfind("/etc/", 0) == 0) {
            word = root + word.substr(1);
        }
        words.push_back(word);
    }
    return words;
}

// NAME=value lines of a systemd environment file.
std::map<std::string, std::string> EnvironmentFile(const std::string& path) {
    std::map<std::string, std::string> values;
    std::istringstream text(FileText(path));
    for (std::string line; std::getline(text, line);) {
        const std::size_t equals = line.find('=');
        if (!line.empty() && line[0] != '#' && equals != std::string::npos) {
            values[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return values;
}

// `command` started with `environment` only; its standard output on `output`.
pid_t Start(const std::vector<std::string>& command, const std::vector<std::string>& environment,
            int& output) {
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        return -1;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        std::vector<char*> argv;
        for (const std::string& word : command) {
            argv.push_back(const_cast<char*>(word.c_str()));
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& entry : environment) {
            envp.push_back(const_cast<char*>(entry.c_str()));
        }
        envp.push_back(nullptr);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    output = pipeEnds[0];
    return child;
}

// The first line `fd` gives within 20 s.
std::string FirstLine(int fd) {
    std::string line;
    pollfd waiting{fd, POLLIN, 0};
    char c = 0;
    while (::poll(&waiting, 1, 20000) == 1 && ::read(fd, &c, 1) == 1 && c != '\n') {
        line += c;
    }
    return line;
}

int ExitStatus(pid_t child) {
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A started program, ended (SIGKILL) when the test leaves before it has
// waited for it, so that none outlives a failed assertion.
struct StartedProgram {
    pid_t pid = -1;
    int output = -1;
    ~StartedProgram() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (output >= 0) {
            ::close(output);
        }
    }
    int Finish() {
        const int status = ExitStatus(pid);
        pid = -1;
        return status;
    }
};

using CentralPackageTest = CentralDatabaseTest;

TEST_F(CentralPackageTest, TheUnpackedPackageServesResultsAndKeepsTheRetentionByItsUnits) {
#ifdef STATION_SANITIZED
    GTEST_SKIP() << "sites get the normal build: the sanitizer build makes no packages";
#endif
    ScratchFolder scratch;
    ASSERT_EQ(::chmod(scratch.path().c_str(), 0755), 0);
    const std::string root = scratch.path() + "root/";
    std::string output;
    const int checked = RunCapturing(
        "bash " + Quoted(CENTRAL_PACKAGE_SCRIPT) + " " + Quoted(BUILD_FOLDER) + " " + Quoted(root),
        output);
    if (checked == kSkipped) {
        GTEST_SKIP() << output;
    }
    ASSERT_EQ(checked, 0) << output;

    // --help answers without a database to reach.
    std::string help;
    EXPECT_EQ(RunCapturing("env -i " + Quoted(root + "usr/bin/qervo-central") + " --help", help),
              0);
    EXPECT_THAT(help, HasSubstr("usage: qervo-central"));
    EXPECT_THAT(help, Not(HasSubstr("cannot reach")));

    // The database as the README sets it up: the service's role, an account, a test.
    ASSERT_TRUE(AddPageService(*admin_, "qervo_results").ok);
    ASSERT_TRUE(AddPageAccount(*admin_, "alice", "a long pass phrase", PageRole::Auditor, 1000).ok);
    ASSERT_TRUE(AddStation(*admin_, "gate1", "qervo_admin").ok);
    Admin(
        "SELECT qervo.store_test('gate1', 1767600000, 'A1', 'Ann', 1::smallint, 0::smallint,"
        " 3::smallint, 0.07, 0.15, 0.02::real, false, NULL)");

    // The packaged settings, with this database and a port of the system's choosing.
    const std::string settings = root + "etc/qervo/results.conf";
    std::string text = FileText(settings);
    text = std::regex_replace(text, std::regex("\nconnection = [^\n]*"),
                              "\nconnection = " + server_->Connection("qervo_results"));
    text = std::regex_replace(text, std::regex("\nlisten = [^\n]*"), "\nlisten = 127.0.0.1:0");
    std::ofstream(settings) << text;
    ASSERT_EQ(::chmod(settings.c_str(), 0644), 0);

    const std::vector<std::string> command =
        UnitCommand(root + "usr/lib/systemd/system/qervo-results.service", root, {});
    ASSERT_EQ(command.size(), 3u);
    StartedProgram service;
    service.pid = Start(command, {"LANG=C.UTF-8"}, service.output);
    ASSERT_GT(service.pid, 0);
    const std::string started = FirstLine(service.output);
    std::smatch port;
    ASSERT_TRUE(std::regex_search(started, port, std::regex("serving http://127.0.0.1:(\\d+)/")))
        << started;
    httplib::Client client("127.0.0.1", std::stoi(port[1].str()));
    client.set_read_timeout(10, 0);
    const httplib::Result page = client.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_THAT(page->body, HasSubstr("<title>QERVO results</title>"));
    const httplib::Result signedIn = client.Post(
        "/api/sign-in", httplib::Params{{"name", "alice"}, {"password", "a long pass phrase"}});
    ASSERT_TRUE(signedIn);
    ASSERT_EQ(signedIn->status, 200) << signedIn->body;
    const std::string cookie = signedIn->get_header_value("Set-Cookie");
    const httplib::Result listed =
        client.Get("/api/tests", httplib::Headers{{"Cookie", cookie.substr(0, cookie.find(';'))}});
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->status, 200);
    EXPECT_THAT(listed->body, HasSubstr("\"id\":\"A1\""));
    ::kill(service.pid, SIGTERM);
    EXPECT_EQ(service.Finish(), 0);

    // The retention: its unit's command with the packaged environment file,
    // the database named for this one (as a site's drop-in does for its own).
    std::map<std::string, std::string> environment =
        EnvironmentFile(root + "etc/qervo/central.env");
    ASSERT_EQ(environment["RETAIN_MONTHS"], "24");
    const std::vector<std::string> retain =
        UnitCommand(root + "usr/lib/systemd/system/qervo-retain.service", root, environment);
    ASSERT_EQ(retain.size(), 3u);
    StartedProgram keeper;
    keeper.pid = Start(retain,
                       {"PGHOST=" + server_->socketFolder(), "PGDATABASE=qervo",
                        "PGUSER=qervo_admin", "LANG=C.UTF-8"},
                       keeper.output);
    ASSERT_GT(keeper.pid, 0);
    EXPECT_EQ(keeper.Finish(), 0);
}

}  // namespace
