// The results service's settings file: its keys, and a password refused
// where others can read it.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <fstream>

#include "site/results_page/results_settings.h"
#include "tests/support/scratch_folder.h"

namespace {

using ::testing::HasSubstr;

// Writes short settings texts to a scratch file and reads them back through ReadResultsSettings,
// then checks the filled settings or the error text. The file's permissions are part of the input,
// since a connection line with a password is accepted or refused by who can read the file.
class ResultsSettingsTest : public ::testing::Test {
  protected:
    std::string Write(const std::string& text, mode_t mode) {
        const std::string path = scratch_.path() + "results.conf";
        // The stream is a temporary, so it is flushed and closed at the end of this line, before
        // the file is read. Its mode is set afterwards because a new file's mode depends on the
        // umask.
        std::ofstream(path) << text;
        ::chmod(path.c_str(), mode);
        return path;
    }
    ScratchFolder scratch_;
};

TEST_F(ResultsSettingsTest, ReadsEveryKeyAndKeepsTheDefaultsOfTheOthers) {
    ResultsServiceSettings settings;
    // The connection's value has equals signs of its own, so a line may be split at its first one
    // only. Mode 0644 is accepted here because passfile names a path and holds no password.
    const SettingsReading read = ReadResultsSettings(
        Write("# the page\nconnection = host=/run/pg dbname=qervo passfile=/etc/qervo/pgpass\n"
              "listen = 0.0.0.0:9090\n\nsession_minutes = 30\nsecure_cookie = yes\n"
              "host_names = Results.Example.org, localhost\nconnections_per_address = 64\n"
              "proxy_address = 127.0.0.1\n",
              0644),
        settings);
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(settings.connection, "host=/run/pg dbname=qervo passfile=/etc/qervo/pgpass");
    EXPECT_EQ(settings.address, "0.0.0.0");
    EXPECT_EQ(settings.port, 9090);
    EXPECT_EQ(settings.sessionLifetime, std::chrono::minutes(30));
    EXPECT_TRUE(settings.secureCookie);
    EXPECT_TRUE(settings.timeZone.empty());
    // Host names are split at the comma, trimmed and put in lower case.
    EXPECT_EQ(settings.hostNames, (std::vector<std::string>{"results.example.org", "localhost"}));
    EXPECT_EQ(settings.connectionsPerAddress, 64);
    EXPECT_EQ(settings.proxyAddress, "127.0.0.1");
}

TEST_F(ResultsSettingsTest, APasswordIsRefusedInAFileOthersCanReadAndOnTheCommandLine) {
    ResultsServiceSettings settings;
    const std::string line = "connection = host=db user=page password=secret\n";
    const SettingsReading open = ReadResultsSettings(Write(line, 0644), settings);
    EXPECT_FALSE(open.ok);
    EXPECT_THAT(open.error, HasSubstr("passfile"));
    // The error points to passfile as the way out but must not repeat the password, or it would
    // spread to wherever the message is shown.
    EXPECT_THAT(open.error, ::testing::Not(HasSubstr("secret")));
    // The same line passes with 0600, so the permissions alone decide.
    EXPECT_TRUE(ReadResultsSettings(Write(line, 0600), settings).ok);
    EXPECT_TRUE(NamesPassword("host=db password=x"));
    EXPECT_FALSE(NamesPassword("host=db passfile=/etc/qervo/pgpass"));
}

TEST_F(ResultsSettingsTest, WrongLinesAreToldWithTheirNumber) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"listen = 8080\n", ":1: listen is address:port"},
        {"# x\nlisten = host:99999\n", ":2: listen is address:port"},
        {"session_minutes = 0\n", "session_minutes"},
        {"colour = blue\n", "unknown setting colour"},
        {"just words\n", "key = value"},
    };
    // Comment lines count in the numbering, hence ":2:" for the second case, whose port 99999 is
    // above the highest possible, 65535.
    for (const auto& test : cases) {
        ResultsServiceSettings settings;
        const SettingsReading read = ReadResultsSettings(Write(test.text, 0600), settings);
        EXPECT_FALSE(read.ok) << test.text;
        EXPECT_THAT(read.error, HasSubstr(test.error)) << test.text;
    }
}

}  // namespace
