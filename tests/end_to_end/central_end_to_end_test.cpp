// A QERVO station on the analyzer simulator, shipping to a private PostgreSQL:
// the stored test reaches the central database with its photo, and the status
// bar says so.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QStatusBar>
#include <QTest>
#include <fstream>
#include <iterator>

#include "common/camera/camera_module.h"
#include "platform/message_box.h"
#include "qervo/camera/camera_session.h"
#include "qervo/camera/photo_paths.h"
#include "qervo/measure/measure_dialog.h"
#include "qervo/measure/measure_dialog_state.h"
#include "qervo/shell/main_frame.h"
#include "qervo/shell/qervo_view.h"
#include "qervo/station/station_context.h"
#include "site/central/central_schema.h"
#include "tests/end_to_end/simulated_analyzer.h"
#include "tests/support/event_pump.h"
#include "tests/support/private_postgres.h"
#include "tests/support/qt_app.h"
#include "tests/support/stand_in_cameras.h"

namespace {

// Reads a whole file unchanged, whitespace included. A file that can't be opened gives an empty
// string, which the caller has to check for.
std::string FileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// Follows one test from the Start button to a row in PostgreSQL. The admin session prepares the
// database and later reads the row back, while the station ships over its own connection from
// CENTRAL.CFG. The locally stored record and its photo file are what the row is compared with.
TEST(CentralEndToEnd, AStoredTestReachesTheDatabaseWithItsPhoto) {
    PrivatePostgres server;
    if (!server.skipReason().empty()) {
        GTEST_SKIP() << "no private PostgreSQL: " << server.skipReason();
    }
    PgSession admin(server.Connection());
    // The schema comes first, then the station entry, both before the station starts with a
    // configuration that names gate1 and station_gate1.
    ASSERT_TRUE(Migrate(admin).ok);
    ASSERT_TRUE(AddStation(admin, "gate1", "station_gate1").ok);

    TestApp();
    MessageRecorder messages;
    ASSERT_NE(LoadCameraModule(CAMERA_MODULE_PATH).backend, nullptr);
    StandInCameras cameras;  // none: the photo is the placeholder picture
    // Declared after the cameras so that the station is destroyed before them.
    StationOnSimulator simulated;
    // The stream is a temporary, closed at the end of this statement, so the file is complete on
    // disk before Start runs.
    std::ofstream(simulated.path() + "CENTRAL.CFG")
        << "connection = " << server.Connection("station_gate1") << "\nstation = gate1\n";
    StationConfig settings{};
    settings.webCam = 1;
    settings.resultKind = 1;
    ASSERT_TRUE(simulated.Start(settings, {{"NONE", "ANYBODY"}, {"A7", "Ann"}}));
    QervoStation& station = simulated.station();
    QervoView& view = simulated.view();
    auto* status = simulated.frame().statusBar()->findChild<QLabel*>("centralStatus");
    ASSERT_NE(status, nullptr);
    // Shows that the central connection works before any test exists, so a later failure points at
    // the shipping of the test.
    ASSERT_TRUE(PumpUntil(200, 50, [&] { return status->text() == "Central: up to date"; }))
        << status->text().toStdString();

    ClickToolButton(simulated.frame(), "connect");
    ASSERT_TRUE(PumpUntil(100, 100, [&] { return view.connected(); })) << "no link";
    ClickToolButton(simulated.frame(), "measure");
    QPointer<MeasureDialog> dialog = view.measureDialog();
    ASSERT_NE(dialog, nullptr);
    // Index 1 is the second subject passed to Start, A7 with the name Ann; index 0 is NONE.
    qobject_cast<QComboBox*>(dialog->control(kSubjectChoice))->setCurrentIndex(1);
    ASSERT_TRUE(PumpUntil(600, 100, [&] { return dialog->state().cameras->settled(); }));
    ASSERT_TRUE(PumpUntil(100, 100, [&] { return dialog->state().cycle.startAllowed(); }));
    QTest::mouseClick(dialog->control(kStartButton), Qt::LeftButton);
    ASSERT_TRUE(PumpUntil(150, 100, [&] { return station.records().count() == 1; })) << "no result";

    // A copy, so the comparisons below don't depend on the station's list while events are still
    // being pumped.
    const TestRecord stored = station.records().records()[0];
    const std::string photo = FileBytes(PhotoPathOf(simulated.folder(), stored));
    ASSERT_FALSE(photo.empty());
    // The status text alone proves nothing here, as it already read "up to date" before the test.
    // The row count shows that the test arrived, and the text that the station knows it.
    ASSERT_TRUE(PumpUntil(200, 50, [&] {
        return admin.Run("SELECT count(*) FROM qervo.test").Text(0, 0) == "1" &&
               status->text() == "Central: up to date";
    })) << status->text().toStdString();
    // The server compares the photo itself and returns only "t" or "f". The cast to bigint gives
    // the time as whole seconds, which matches std::to_string of the stored time.
    const PgResult row = admin.Run(
        "SELECT station, subject_id, subject_name, extract(epoch FROM test_time)::bigint, value,"
        " photo = $1 FROM qervo.test",
        {PgParam::Bytes(photo)});
    ASSERT_TRUE(row.ok) << row.error;
    EXPECT_EQ(row.Text(0, 0), "gate1");
    EXPECT_EQ(row.Text(0, 1), "A7");
    EXPECT_EQ(row.Text(0, 2), "Ann");
    EXPECT_EQ(row.Text(0, 3), std::to_string(stored.testTime));
    // Compared as text, so a value carrying float rounding, such as 0.0450000018, would fail.
    EXPECT_EQ(row.Text(0, 4), "0.045");
    EXPECT_EQ(row.Text(0, 5), "t") << "the photo arrives byte for byte";
    EXPECT_TRUE(messages.texts().empty()) << messages.texts().front();
}

}  // namespace
