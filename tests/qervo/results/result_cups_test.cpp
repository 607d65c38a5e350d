// One print job of the result list through a real print system: a private
// CUPS scheduler with a cups-pdf queue, which writes the job as a PDF file.
#include <gtest/gtest.h>

#include <QImage>
#include <chrono>
#include <filesystem>
#include <set>

#include "tests/qervo/results/print_fixture.h"
#include "tests/qervo/results/private_cups.h"

using namespace result_test;

namespace {

// The PDF files written in `folder` since `since`. The queue names a file
// after its job and writes over an older one of the same name (a run that
// failed may have left one), so new files are told by their time.
std::vector<std::string> PdfFilesWrittenSince(const std::string& folder,
                                              std::filesystem::file_time_type since) {
    std::vector<std::string> files;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        std::error_code timeError;
        const auto written = it->last_write_time(timeError);
        if (it->path().extension() == ".pdf" && !timeError && written >= since) {
            files.push_back(it->path().string());
        }
    }
    return files;
}

}  // namespace

TEST_F(ResultDialogTest, PrintsThroughACupsPdfQueue) {
    if (!HavePoppler()) {
        GTEST_SKIP() << "pdftotext and pdfinfo (poppler-utils) are not installed";
    }
    PrivateCups cups;
    if (!cups.Start()) {
        GTEST_SKIP() << "no private print system: " << cups.whyNot();
    }
    // Before the first use of the print system in this process.
    qputenv("CUPS_SERVER", QByteArray::fromStdString(cups.socketPath()));
    const std::string output = PrivateCups::OutputFolder();
    // The file system's clock, a second back for its coarser times.
    const auto started = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(1);

    WriteBytes(folder.path() + "Data/ROWS.DAT", DataImage(NumberedRecords(3)));
    ASSERT_TRUE(dialog->LoadFile(folder.path() + "Data/ROWS.DAT"));
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setPrinterName(PrivateCups::kQueue);
        ASSERT_TRUE(printer.isValid()) << "the queue is not seen by the print dialog's printers";
        ASSERT_EQ(printer.outputFormat(), QPrinter::NativeFormat);
        printer.setPageOrientation(QPageLayout::Landscape);
        // The queue turns the job into PostScript and back; fonts named rather
        // than embedded come back as searchable text, so the rows can be read.
        printer.setFontEmbeddingEnabled(true);
        QSignalSpy ended(dialog.get(), &ResultDialog::PrintEnded);
        dialog->PrintTo(&printer);
        ASSERT_TRUE(!ended.isEmpty() || ended.wait(60000));
        ASSERT_TRUE(ended.front().front().toBool());
    }
    ASSERT_TRUE(cups.WaitUntilIdle(60000));

    const std::vector<std::string> written = PdfFilesWrittenSince(output, started);
    ASSERT_EQ(written.size(), 1u) << "in " << output;
    // The queue sends the job through PostScript: its fonts come back as
    // glyph programs without their texts, so the page is read as a picture.
    // (The texts and their places are read back in the PDF-file tests, which
    // print through the same job.)
    const int pageCount = PdfPages(written[0]);
    const std::string picture = folder.path() + "queue_page";
    result_test::Run(
        "pdftoppm", {"-r", "50", "-gray", "-png", "-singlefile", QString::fromStdString(written[0]),
                     QString::fromStdString(picture)});
    if (qEnvironmentVariableIsEmpty("KEEP_PDF")) {
        std::filesystem::remove(written[0]);
    }
    EXPECT_EQ(pageCount, 1);
    const QImage page(QString::fromStdString(picture + ".png"));
    ASSERT_FALSE(page.isNull());
    // Dark pixels in the text lines: the title, the headings and three rows.
    int inkedRows = 0;
    for (int y = 0; y < page.height(); ++y) {
        for (int x = 0; x < page.width(); ++x) {
            if (qGray(page.pixel(x, y)) < 128) {
                ++inkedRows;
                break;
            }
        }
    }
    int inkedColumns = 0;
    for (int x = 0; x < page.width(); ++x) {
        for (int y = 0; y < page.height(); ++y) {
            if (qGray(page.pixel(x, y)) < 128) {
                ++inkedColumns;
                break;
            }
        }
    }
    // The table lies across the sheet (landscape): 7 text lines and 2 rules
    // stand as columns of ink on the portrait page the queue writes, or as rows.
    EXPECT_GE(std::max(inkedRows, inkedColumns), 20) << inkedRows << " " << inkedColumns;
}
