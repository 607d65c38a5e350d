// Draws the result dialog on the offscreen platform, unfiltered and filtered,
// and the first page of its printed table (printed to a PDF file and rendered
// with pdftoppm), into the folder given on the command line.
//   QT_QPA_PLATFORM=offscreen result_screenshots docs/results
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>
#include <iostream>

#include "platform/message_box.h"
#include "qervo/results/record_list.h"
#include "qervo/results/result_dialog.h"
#include "tests/qervo/results/result_fixture.h"

using namespace result_test;

namespace {

// Three weeks of tests by four subjects, a few a day.
std::vector<TestRecord> SampleRecords() {
    // The index (day + k) % 4 moves on by one each day, so the four ids take turns in every time
    // slot. 21 days with three tests each make 63 records.
    const char* ids[] = {"ABC", "DEF", "GHI", "JKL"};
    std::vector<TestRecord> records;
    for (int day = 0; day < 21; ++day) {
        for (int k = 0; k < 3; ++k) {
            const char* id = ids[(day + k) % 4];
            // Hours are 8, 12 and 16, minutes reach 14 + 20 = 34 and seconds 22, so no field runs
            // over and the times ascend.
            const std::int64_t time = At(2016, 3, 1 + day, 8 + 4 * k, 7 * k + day, 11 * k);
            if ((day + k) % 3 == 0) {
                // One test a day lands here. Just two of those get 1: day 11 with k 1 (11 % 5) and
                // day 13 with k 2 (26 % 5).
                records.push_back(Fast(id, (day * k) % 5 == 1 ? 1 : 0, time));
            } else {
                // Values run in steps of 0.004 from 0 to at most 0.096, for example 14 steps or
                // 0.056 for day 2, k 0, so the range 0.020 to 0.080 chosen later can cut at both
                // ends.
                records.push_back(
                    Normal(id, 0.004f * static_cast<float>((day * 7 + k * 13) % 25), time, k != 1));
            }
        }
    }
    return records;
}

void Save(QWidget& widget, const QString& file) {
    // Waiting runs the event loop, so pending layout and paint events are handled before the grab.
    QTest::qWait(100);
    if (!widget.grab().save(file)) {
        std::cerr << "cannot write " << file.toStdString() << "\n";
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: result_screenshots <output folder>\n";
        return 2;
    }
    // Set before any time is converted, so the local times drawn do not depend on the machine's
    // zone.
    qputenv("TZ", "UTC");
    QApplication app(argc, argv);
    const QString out = QDir(argv[1]).absolutePath() + "/";
    QDir().mkpath(out);
    MessageRecorder messages;

    // The name is fixed, and an early return below leaves the folder behind, so each run clears it
    // first.
    const std::string program = std::filesystem::temp_directory_path() / "result-shots/";
    std::filesystem::remove_all(program);
    std::filesystem::create_directories(program + "Data");
    const std::string path = program + "Data/QERVO_2016.DAT";
    WriteBytes(path, DataImage(SampleRecords()));

    std::vector<TestRecord> current;
    ResultDialog dialog(&current, program + "Data/QERVO_2026.DAT", Subjects());
    dialog.LoadFile(path);
    dialog.resize(1560, 780);
    dialog.show();
    (void)QTest::qWaitForWindowExposed(&dialog);
    Save(dialog, out + "result_unfiltered.png");

    dialog.SetChosenId("ABC");
    qobject_cast<QRadioButton*>(dialog.control(kResultNormalRangeRadio))->setChecked(true);
    qobject_cast<QLineEdit*>(dialog.control(kResultLowEdit))->setText("0.020");
    qobject_cast<QLineEdit*>(dialog.control(kResultHighEdit))->setText("0.080");
    QTest::mouseClick(dialog.control(kResultOkButton), Qt::LeftButton);
    Save(dialog, out + "result_filtered.png");

    // The unfiltered list, printed.
    dialog.LoadFile(path);
    const QString pdf = QString::fromStdString(program + "results.pdf");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Landscape);
    // The spy must exist before PrintTo, which may emit the signal before it returns. wait() sees
    // only later signals, hence the isEmpty() test first.
    QSignalSpy ended(&dialog, &ResultDialog::PrintEnded);
    dialog.PrintTo(&printer);
    if (ended.isEmpty() && !ended.wait(60000)) {
        std::cerr << "the print did not end\n";
        return 1;
    }
    // -singlefile keeps the page number out of the name, giving printed_page.png. execute() blocks
    // and returns a negative value if the program cannot start or crashes.
    const int status = QProcess::execute("pdftoppm", {"-r", "80", "-png", "-singlefile", "-f", "1",
                                                      "-l", "1", pdf, out + "printed_page"});
    if (status != 0) {
        std::cerr << "pdftoppm (poppler-utils) failed\n";
        return 1;
    }
    std::filesystem::remove_all(program);
    return 0;
}
