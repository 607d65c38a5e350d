// Two roles' pages in Debian's Chromium, headless, driven by
// page_roles_browser.py through chromedriver: a supervisor's page shows no
// reading anywhere (table, text, fetched data, CSV, photos), a reviewer's
// does after enrolling a one-time password on the page. The database and the
// service are started here, the service on the system's clock.
#include <gmock/gmock.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/site/results_page/page_roles_fixture.h"

namespace {

constexpr int kSkipped = 77;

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

std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

using PageRolesBrowserTest = PageRolesTest;

TEST_F(PageRolesBrowserTest, ASupervisorsPageShowsNoReadingAndAReviewersDoes) {
#ifdef STATION_SANITIZED
    GTEST_SKIP() << "the browser takes minutes under the sanitizers";
#endif
    for (const char* program : {"/usr/bin/chromium", "/usr/bin/chromedriver", "/usr/bin/python3"}) {
        if (::access(program, X_OK) != 0) {
            GTEST_SKIP() << program
                         << " is not installed (chromium, chromium-driver, python3-selenium)";
        }
    }
    const std::string environment =
        "PAGE_URL=" + Quoted("http://127.0.0.1:" + std::to_string(port_) + "/") +
        " SUPERVISOR=sue REVIEWER=rex PAGE_PASSWORD=" + Quoted(kPassword);
    std::string output;
    const int status = RunCapturing(
        "env " + environment + " /usr/bin/python3 " + Quoted(PAGE_ROLES_BROWSER_SCRIPT), output);
    if (status == kSkipped) {
        GTEST_SKIP() << output;
    }
    EXPECT_EQ(status, 0) << output;
    std::printf("%s", output.c_str());
}

}  // namespace
