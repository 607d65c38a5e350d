// Where the results service reads and writes for the connection strings a
// site writes: one server, or a primary and its standbys.
#include <gmock/gmock.h>

#include "site/results_page/connection_routes.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Checks how RouteConnections turns a connection string into one to write through and one to read
// through. A string that names one server, or can't be parsed, comes back unchanged in both, here
// even with its quote left open. One with several hosts comes back as two rewritten strings that
// differ in target_session_attrs.
TEST(ConnectionRoutesTest, OneServerIsReadAndWrittenAsNamed) {
    for (const std::string connection :
         {"host=/var/run/postgresql dbname=qervo user=qervo_results",
          "postgresql://db.site.example/qervo?user=qervo_results", "not a connection string '"}) {
        const ConnectionRoutes routes = RouteConnections(connection);
        EXPECT_FALSE(routes.separate) << connection;
        EXPECT_EQ(routes.writer, connection);
        EXPECT_EQ(routes.reader, connection);
    }
}

TEST(ConnectionRoutesTest, SeveralServersReadFromAStandbyAndWriteToThePrimary) {
    struct Case {
        std::string connection;
        std::string readAttrs;
    };
    // A URI is expected back as key='value' pairs too. For the reader, any gives way to
    // prefer-standby while an explicit standby is kept; the writer gets read-write in each case.
    const Case cases[] = {
        {"host=a.site,b.site dbname=qervo user=qervo_results passfile='/etc/qervo/my pass'",
         "prefer-standby"},
        {"postgresql://a.site,b.site/qervo?user=qervo_results", "prefer-standby"},
        {"hostaddr=10.0.0.1,10.0.0.2 dbname=qervo target_session_attrs=any", "prefer-standby"},
        {"host=a.site,b.site dbname=qervo target_session_attrs=standby", "standby"},
    };
    for (const Case& test : cases) {
        const ConnectionRoutes routes = RouteConnections(test.connection);
        EXPECT_TRUE(routes.separate) << test.connection;
        EXPECT_THAT(routes.writer, HasSubstr("target_session_attrs='read-write'"));
        EXPECT_THAT(routes.reader, HasSubstr("target_session_attrs='" + test.readAttrs + "'"));
        // A reader held to read-write could not use a standby.
        EXPECT_THAT(routes.reader, Not(HasSubstr("read-write")));
        EXPECT_THAT(routes.reader, HasSubstr("dbname='qervo'")) << "the rest is kept";
    }
    EXPECT_THAT(RouteConnections(cases[0].connection).writer,
                HasSubstr("passfile='/etc/qervo/my pass'"))
        << "a value with a space stays one value";
}

}  // namespace
