// The case's PDF form, read back with poppler's pdftotext.
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>

#include <filesystem>

#include "common/case_form/case_form.h"
#include "common/programme/programme.h"
#include "tests/support/qt_app.h"
#include "tests/support/scratch_folder.h"

namespace {

// 2026-12-18 10:27:00 UTC (the tests run with TZ=UTC).
constexpr std::time_t kScreening = 1797589620;
// Shared by the check and both readings, so that LastCheckBefore can look the check up by the same
// device text.
const std::string kDevice = "USB 0001A2B3 (i7)";

// The PDF's text as poppler reads it, in its layout; empty when it cannot be read.
std::string PdfText(const std::string& path) {
    // The "-" argument sends the text to standard output and -layout keeps the columns. A reader
    // that fails to start or takes over 20 seconds makes waitForFinished return false, which ends
    // in the empty result.
    QProcess reader;
    reader.start("pdftotext", {"-layout", QString::fromStdString(path), "-"});
    if (!reader.waitForFinished(20000) || reader.exitCode() != 0) {
        return {};
    }
    return reader.readAllStandardOutput().toStdString();
}

TEST(CaseForm, TheFormHoldsBothReadingsTheirTimesTheWaitAndTheOutcome) {
    TestApp();
    // QProcess::execute gives a negative result when the program cannot be started, so a machine
    // without the tool skips the test instead of failing it.
    if (QProcess::execute("pdftotext", {"-v"}) < 0) {
        GTEST_SKIP() << "poppler's pdftotext is not installed";
    }
    ScratchFolder folder;
    // The programme's clock reads this variable by reference, so each step must set it before
    // recording. It starts an hour early, which is why the form shows the check at 09:27:00.
    std::time_t now = kScreening - 3600;
    ProgrammeSettings settings;
    settings.confirmationLevel = 0.02;
    Programme programme(settings, 0.07, [&now] { return now; });
    ASSERT_TRUE(programme.Open(folder.path() + kCaseLogName).ok());
    programme.RecordCheck({kDevice, 0.100, "LOT-42", kScreening + 86400, 0.102});

    ProgrammeReading reading;
    reading.subjectId = "H-7";
    reading.device = kDevice;
    reading.time = kScreening;
    reading.value = 0.045;
    reading.shown = "0.045 %BAC";
    now = kScreening;
    programme.RecordTest(reading);
    // 16 minutes and 5 seconds after the screening is 10:43:05, inside the window the form prints,
    // 10:42:00 to 10:57:00. Subject and device carry over from the first reading.
    reading.time = kScreening + 16 * 60 + 5;
    reading.startTime = kScreening + 16 * 60;
    reading.value = 0.041;
    reading.shown = "0.041 %BAC";
    now = reading.time;
    const ReadingOutcome confirmed = programme.RecordTest(reading);
    ASSERT_EQ(confirmed.effect, ReadingOutcome::Effect::CaseEnded);

    QImage photo(64, 48, QImage::Format_RGB32);
    photo.fill(Qt::darkCyan);
    const std::string photoPath = folder.path() + "H-7.jpg";
    ASSERT_TRUE(photo.save(QString::fromStdString(photoPath)));

    const ProgrammeCase& theCase = programme.cases()[0];
    // The input holds a pointer to the case, not a copy, so the case must stay in place until both
    // WriteCaseForm calls are done.
    const CaseFormInput input{
        "QERVO station", "Hal",
        &theCase,        programme.LastCheckBefore(kDevice, theCase.screening.time),
        photoPath,       ""};
    const std::string path = folder.path() + CaseFormName(theCase.number);
    EXPECT_EQ(CaseFormName(theCase.number), "CASE_000001.pdf");
    ASSERT_TRUE(WriteCaseForm(path, input).ok());

    const std::string text = PdfText(path);
    ASSERT_FALSE(text.empty()) << "pdftotext could not read " << path;
    for (const char* expected :
         {"case 1", "QERVO station", "USB 0001A2B3 (i7)",
          "2026-12-18 09:27:00, passed: 0.102 against 0.100, lot LOT-42", "H-7", "Hal",
          "2026-12-18 10:27:00", "0.045 %BAC", "not before 2026-12-18 10:42:00",
          "late after 2026-12-18 10:57:00", "2026-12-18 10:43:00", "2026-12-18 10:43:05",
          "0.041 %BAC", "confirmed", "Operator", "Subject"}) {
        // The whole text goes into the message, because a missing phrase is often only a changed
        // spacing or line break.
        EXPECT_NE(text.find(expected), std::string::npos) << expected << " not in:\n" << text;
    }

    // A form that cannot be written says so and leaves nothing behind.
    EXPECT_FALSE(WriteCaseForm(folder.path() + "missing/form.pdf", input).ok());
    // Looks for the folder, not the file: writing must not create a missing parent folder on the
    // way to failing.
    EXPECT_FALSE(std::filesystem::exists(folder.path() + "missing"));
}

}  // namespace
