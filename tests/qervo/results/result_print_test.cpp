// The printed result table, printed to PDF files through QPrinter and read back.
#include <gtest/gtest.h>

#include "tests/qervo/results/print_fixture.h"

using namespace result_test;

namespace {

// Adds a printer writing to a PDF in the scratch folder. The number of rows on a page is measured
// and not fixed, so the tests state their sizes relative to it.
class ResultPrint : public ResultDialogTest {
  protected:
    void SetUp() override {
        if (!HavePoppler()) {
            GTEST_SKIP() << "pdftotext and pdfinfo (poppler-utils) are not installed";
        }
        // The printer must be set up before it is measured, since the rows that fit depend on its
        // page.
        SetUpPdfPrinter(printer, pdf);
        rowsPerPage = MeasurePrinter(printer).rowsPerPage;
        ASSERT_GT(rowsPerPage, 0);
    }

    // Members of this class are destroyed before those of the base class, so without the reset the
    // dialog would outlive the printer.
    void TearDown() override { dialog.reset(); }  // before the printer it may print on

    void LoadRows(int count) {
        WriteBytes(rowsPath, DataImage(NumberedRecords(count)));
        ASSERT_TRUE(dialog->LoadFile(rowsPath));
    }

    // Runs a whole job and returns the result PrintEnded carries, or false if the job has not
    // ended after a minute.
    bool Print() {
        // Must listen before PrintTo(), which may end a job within the call.
        QSignalSpy ended(dialog.get(), &ResultDialog::PrintEnded);
        dialog->PrintTo(&printer);
        // Waiting runs the event loop, which the job needs to go on. A job that has already ended
        // is not waited for, as no second signal would come.
        if (ended.isEmpty() && !ended.wait(60000)) {
            return false;
        }
        return ended.front().front().toBool();
    }

    // Four digits with leading zeros: record 7 is R0007.
    QString Id(int record) const { return QString::asprintf("R%04d", record); }

    std::string pdf = folder.path() + "results.pdf";
    std::string rowsPath = folder.path() + "Data/ROWS.DAT";
    QPrinter printer{QPrinter::HighResolution};
    int rowsPerPage = 0;
};

}  // namespace

TEST_F(ResultPrint, PageHoldingEveryRowIsOnePage) {
    // Exactly a full page: one row fewer would not show a page break that comes too early.
    LoadRows(rowsPerPage);
    ASSERT_TRUE(Print());
    EXPECT_EQ(PdfPages(pdf), 1);
    const QStringList pages = PdfPageTexts(pdf);
    ASSERT_EQ(pages.size(), 1);
    EXPECT_TRUE(pages[0].contains(QString::fromStdString("QERVO -" + rowsPath)));
    // Page numbers start at 0.
    EXPECT_TRUE(pages[0].contains("Page = 0"));
    const QStringList rows = RowLines(pages[0], "R");
    ASSERT_EQ(rows.size(), rowsPerPage);
    EXPECT_TRUE(rows.front().trimmed().startsWith(Id(rowsPerPage - 1)));  // newest first
    EXPECT_TRUE(rows.back().trimmed().startsWith(Id(0)));
}

TEST_F(ResultPrint, OneRowMoreCarriesItToASecondPage) {
    LoadRows(rowsPerPage + 1);
    ASSERT_TRUE(Print());
    EXPECT_EQ(PdfPages(pdf), 2);
    const QStringList pages = PdfPageTexts(pdf);
    ASSERT_EQ(pages.size(), 2);
    for (int page = 0; page < 2; ++page) {
        EXPECT_TRUE(pages[page].contains(QStringLiteral("Page = %1").arg(page))) << page;
        EXPECT_TRUE(pages[page].contains(QString::fromStdString("QERVO -" + rowsPath))) << page;
    }
    // Rows continue in list order: the first row of page 1 is list row R.
    QStringList rows = RowLines(pages[0], "R");
    ASSERT_EQ(rows.size(), rowsPerPage);
    for (int r = 0; r < rowsPerPage; ++r) {
        // With 50 rows to a page there are records 0 to 50: row 0 is R0050 and row 49 is R0001,
        // which leaves R0000 for the second page.
        EXPECT_TRUE(rows[r].trimmed().startsWith(Id(rowsPerPage - r))) << r;
    }
    rows = RowLines(pages[1], "R");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows[0].trimmed().startsWith(Id(0)));
}

TEST_F(ResultPrint, ColumnsStandAtTheirCharacterOffsets) {
    LoadRows(3);
    ASSERT_TRUE(Print());
    const PrintMetrics metrics = MeasurePrinter(printer);
    // A PDF point is 1/72 inch, while the metrics are in printer pixels. At 1200 dots per inch,
    // one pixel is 0.06 points.
    const double pointsPerPixel = 72.0 / printer.resolution();
    const double charWidth = metrics.charWidth * pointsPerPixel;
    const double lineHeight = metrics.lineHeight * pointsPerPixel;
    const std::vector<PdfWord> words = PdfWords(pdf, 0);
    // Where the word `text` starts on text line `line`, in characters from the left margin.
    auto column = [&](const QString& text, int line) {
        for (const PdfWord& word : words) {
            const double wordLine = word.top / lineHeight;
            if (word.text == text && wordLine > line - 0.5 && wordLine < line + 1.0) {
                return (word.left - 3 * charWidth) / charWidth;
            }
        }
        // Far from every expected column, so a word that was not found fails the comparison.
        return -100.0;
    };
    // The printable area's left edge in characters, taken off each position below because words
    // are measured from the edge of the paper.
    const double margin = printer.pageLayout().paintRect(QPageLayout::Point).left() / charWidth;
    for (std::size_t c = 0; c < kPrintColumnTitles.size(); ++c) {
        EXPECT_NEAR(column(kPrintColumnTitles[c], 7) - margin, kPrintColumnOffsets[c], 0.3)
            << kPrintColumnTitles[c];
    }
    // Row 0 is record 2, with a photo; every cell at its column, on line 9.
    const QStringList cells = {
        "R0002", "Name", "16/03/01", "00:02:00", "0.002", "Normal", "R0002_20160301_000200.jpg"};
    for (int c = 0; c < cells.size(); ++c) {
        EXPECT_NEAR(column(cells[c], 9) - margin, kPrintColumnOffsets[static_cast<std::size_t>(c)],
                    0.3)
            << cells[c].toStdString();
    }
    EXPECT_NEAR(column("QERVO", 5) - margin, 0, 0.3);
    // On a line of 100 characters, for example, the word would start at 86.
    EXPECT_NEAR(column("Page", 5) - margin, metrics.charsPerLine - 8 - 6, 0.3);
}

TEST_F(ResultPrint, FilterPassingNothingPrintsOnePageOfHeadings) {
    LoadRows(5);
    // A registered ID that none of the numbered records has, so the filter is accepted and passes
    // nothing.
    dialog->SetChosenId("JKL");
    Click(kResultOkButton);
    ASSERT_EQ(dialog->rowCount(), 0);
    ASSERT_TRUE(Print());
    EXPECT_EQ(PdfPages(pdf), 1);
    const QStringList pages = PdfPageTexts(pdf);
    ASSERT_EQ(pages.size(), 1);
    EXPECT_TRUE(pages[0].contains("Page = 0"));
    EXPECT_TRUE(pages[0].contains("Result"));
    EXPECT_TRUE(RowLines(pages[0], "R").isEmpty());
}

TEST_F(ResultPrint, PageOfFewerThanElevenLinesIsRefused) {
    LoadRows(5);
    printer.setPageSize(QPageSize(QSizeF(120, 30), QPageSize::Millimeter));
    printer.setPageOrientation(QPageLayout::Portrait);
    // Makes sure that this paper really leaves no room for a row; otherwise the refusal below
    // would not be tested.
    ASSERT_LE(MeasurePrinter(printer).rowsPerPage, 0);
    EXPECT_FALSE(Print());
    EXPECT_EQ(messages.texts(), std::vector<std::string>{kPageTooSmallMessage});
    // The refusal has to come before printing starts, so not even an empty PDF is left behind.
    EXPECT_FALSE(std::filesystem::exists(pdf));
}

TEST_F(ResultPrint, LongJobRunsInPartsAndCanBeCancelled) {
    // Forty full pages, enough work that a single part cannot finish it.
    LoadRows(rowsPerPage * 40);
    QSignalSpy ended(dialog.get(), &ResultDialog::PrintEnded);
    dialog->PrintTo(&printer);
    EXPECT_TRUE(dialog->printing());  // the window answers while the job runs
    // One pass of the event loop prints one part of the job, never the whole.
    QCoreApplication::processEvents();
    ASSERT_TRUE(ended.isEmpty()) << "the job ended in one part";
    EXPECT_TRUE(dialog->printing());
    auto* progress = dialog->findChild<QProgressDialog*>();
    ASSERT_NE(progress, nullptr);
    QPushButton* cancel = progress->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    // Checked without running the event loop again: cancelling ends the job within the click.
    ASSERT_EQ(ended.size(), 1);
    EXPECT_FALSE(ended.front().front().toBool());
    EXPECT_FALSE(dialog->printing());
}

namespace {

// IDs and names print in the subjects' code page (Windows-1252): 0x8A is "Š",
// 0x9A "š"; the Photo column names the file as it lies on disk ("50%25_...").
TEST_F(ResultPrint, IdsAndNamesPrintInTheSubjectsCodePage) {
    // A hex escape takes in every hex digit that follows. It ends after 8A here because "i" is
    // none; a name going on with a letter from a to f would need the literal split.
    std::vector<TestRecord> records = {Normal("\x8Aimon", 0.05f, At(2016, 3, 1, 0, 0, 0), true),
                                       Normal("50%", 0.06f, At(2016, 3, 1, 0, 1, 0), true)};
    // strncpy() fills the rest of the field with zeros, so nothing remains of the name Normal()
    // wrote.
    std::strncpy(records[0].name, "\x8Aimon \x9Ar\xE1mek", sizeof records[0].name);
    WriteBytes(rowsPath, DataImage(records));
    ASSERT_TRUE(dialog->LoadFile(rowsPath));
    ASSERT_TRUE(Print());
    const QStringList pages = PdfPageTexts(pdf);
    ASSERT_EQ(pages.size(), 1);
    EXPECT_TRUE(pages[0].contains(QString::fromUtf8("\u0160imon \u0161r\u00E1mek")))
        << pages[0].toStdString();
    EXPECT_TRUE(pages[0].contains(QString::fromUtf8("\u0160imon_20160301_000000.jpg")));
    // The percent sign is itself escaped, as %25, and the time is one minute after midnight.
    EXPECT_TRUE(pages[0].contains("50%25_20160301_000100.jpg"));
}

}  // namespace
