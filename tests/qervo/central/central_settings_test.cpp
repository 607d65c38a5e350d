// CENTRAL.CFG: shipping off without it, and no password where others can read it.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <fstream>

#include "qervo/central/central_settings.h"
#include "qervo/central/central_state.h"
#include "tests/support/scratch_folder.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Writes a CENTRAL.CFG for each case, loads it and checks whether shipping is configured and what
// the error says. A password is accepted only from a file that others cannot read, while a
// connection naming a passfile may stand in a readable one. The host shown to users is taken from
// the same kind of connection string.
TEST(CentralSettings, AFileIsUsedOnlyWhenCompleteAndItsPasswordIsKeptFromOthers) {
    struct Case {
        const char* what;
        const char* text;  // nullptr: no file
        mode_t mode;
        bool configured;
        const char* error;  // a part of the message, "" when none
    };
    const Case cases[] = {
        {"no file", nullptr, 0600, false, ""},
        {"a passfile",
         "connection = host=/run/db user=gate passfile=/etc/pgpass\nstation = Gate 1\n", 0644, true,
         ""},
        {"a password, the file private", "connection = host=db password=s3cret\nstation = G\n",
         0600, true, ""},
        {"a password others can read", "connection = host=db password=s3cret\nstation = G\n", 0640,
         false, "passfile"},
        {"no station", "connection = host=db\n", 0600, false, "station = "},
        {"an unparsable connection", "connection = host='db\nstation = G\n", 0600, false,
         "not a valid"},
    };
    for (const Case& test : cases) {
        // A new folder for each case keeps an earlier CENTRAL.CFG from being found by a later one.
        ScratchFolder scratch;
        const ProgramFolder folder(scratch.path());
        if (test.text != nullptr) {
            // The temporary stream closes at the end of this statement, so the text is on file
            // before chmod and the load.
            std::ofstream(folder.Under("CENTRAL.CFG")) << "# central results\n" << test.text;
            ::chmod(folder.Under("CENTRAL.CFG").c_str(), test.mode);
        }
        const CentralSettings settings = LoadCentralSettings(folder);
        EXPECT_EQ(settings.configured, test.configured) << test.what << ": " << settings.error;
        EXPECT_THAT(settings.error, HasSubstr(test.error)) << test.what;
        EXPECT_THAT(settings.error, Not(HasSubstr("s3cret"))) << test.what;
        if (settings.configured) {
            // The cast to std::string makes this compare characters; two plain pointers would
            // compare addresses.
            EXPECT_EQ(settings.station, test.what == std::string("a passfile") ? "Gate 1" : "G");
        }
    }
    EXPECT_EQ(CentralHostOf("host=/run/db user=gate password=x"), "/run/db");
    EXPECT_EQ(CentralHostOf("user=gate"), "localhost");
}

}  // namespace
