// The results page in Debian's Chromium, headless, driven by page_browser.py
// through chromedriver: sign in, the legend with the thresholds, the counts,
// the dates, filters (a value range with one end, a refused one, the station
// kind with a Breath station's tests beside the QERVO ones), the photo,
// a shipped test appearing without a reload, the CSV against the database,
// the page at a phone's width (its picture kept in the test's build folder),
// nothing once signed out.
// The database, the service and the shipping station are started here.
#include <gmock/gmock.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/qervo/central/shipping_station.h"
#include "tests/site/results_page/results_page_fixture.h"

namespace {

constexpr int kSkipped = 77;

// Runs `command` and gives its exit status and everything it wrote.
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

// A shell word in single quotes.
std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

using PageBrowserTest = ResultsPageTest;

TEST_F(PageBrowserTest, AViewerSignsInFiltersSeesPhotosAndNewTestsAndDownloadsTheCsv) {
#ifdef STATION_SANITIZED
    GTEST_SKIP() << "the browser and the shipping station take minutes under the sanitizers";
#endif
    for (const char* program : {"/usr/bin/chromium", "/usr/bin/chromedriver", "/usr/bin/python3"}) {
        if (::access(program, X_OK) != 0) {
            GTEST_SKIP() << program
                         << " is not installed (chromium, chromium-driver, python3-selenium)";
        }
    }
    // The shipping station of the test: gate1, stored through its own login role.
    ScratchFolder scratch;
    const ProgramFolder folder(scratch.path());
    ASSERT_TRUE(AddStation(*admin_, "gate1", "station_gate1").ok);
    // A Breath station's tests, stored by the script through the admin's session.
    ASSERT_TRUE(AddStation(*admin_, "breath1", "qervo_admin").ok);
    WriteCentralSettings(folder, server_->Connection("station_gate1"));
    {
        // The station's data file, empty: while the page is open the station
        // stores S0 and ships it (page_browser.py runs ship_probe).
        RecordFile file(folder);
        ASSERT_TRUE(file.Load(StationDataPath(folder)).ok());
    }
    const std::string environment =
        "PAGE_URL=" + Quoted("http://127.0.0.1:" + std::to_string(port_) + "/") +
        " PAGE_USER=" + Quoted(kViewer) + " PAGE_PASSWORD=" + Quoted(kViewerPassword) +
        " PSQL=/usr/lib/postgresql/15/bin/psql ADMIN_CONNECTION=" + Quoted(server_->Connection()) +
        " SHIP_PROBE=" + Quoted(SHIP_PROBE_PROGRAM) + " STATION_FOLDER=" + Quoted(folder.path()) +
        " PAGE_OUTPUT=" + Quoted(PAGE_OUTPUT_FOLDER) + " QT_QPA_PLATFORM=offscreen";
    std::string output;
    const int status = RunCapturing(
        "env " + environment + " /usr/bin/python3 " + Quoted(PAGE_BROWSER_SCRIPT), output);
    if (status == kSkipped) {
        GTEST_SKIP() << output;
    }
    EXPECT_EQ(status, 0) << output;
    std::printf("%s", output.c_str());
}

}  // namespace
