#pragma once
// Printing the result list to PDF files through QPrinter, read back with
// poppler's pdfinfo and pdftotext.
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStringList>

#include <QProgressDialog>
#include <QPushButton>

#include "qervo/results/result_print.h"
#include "tests/qervo/results/result_fixture.h"

namespace result_test {

inline bool HavePoppler() {
    return !QStandardPaths::findExecutable("pdftotext").isEmpty() &&
           !QStandardPaths::findExecutable("pdfinfo").isEmpty();
}

inline QString Run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

inline int PdfPages(const std::string& pdf) {
    const QString info = Run("pdfinfo", {QString::fromStdString(pdf)});
    for (const QString& line : info.split('\n')) {
        if (line.startsWith("Pages:")) {
            return line.mid(6).trimmed().toInt();
        }
    }
    return -1;
}

// The text of each page, laid out as printed.
inline QStringList PdfPageTexts(const std::string& pdf) {
    QStringList pages = Run("pdftotext", {"-layout", QString::fromStdString(pdf), "-"}).split('\f');
    if (!pages.isEmpty() && pages.back().trimmed().isEmpty()) {
        pages.pop_back();
    }
    return pages;
}

// The lines of a page that show a list row (their first word is a test's ID).
inline QStringList RowLines(const QString& page, const QString& idPrefix) {
    QStringList rows;
    for (const QString& line : page.split('\n')) {
        if (line.trimmed().startsWith(idPrefix)) {
            rows.push_back(line);
        }
    }
    return rows;
}

// The left edges of the words of a page, in points, as poppler reads them.
struct PdfWord {
    QString text;
    double left;
    double top;
};
inline std::vector<PdfWord> PdfWords(const std::string& pdf, int page) {
    const QString html =
        Run("pdftotext", {"-bbox", "-f", QString::number(page + 1), "-l", QString::number(page + 1),
                          QString::fromStdString(pdf), "-"});
    std::vector<PdfWord> words;
    for (const QString& line : html.split('\n')) {
        const qsizetype open = line.indexOf("<word ");
        if (open < 0) {
            continue;
        }
        auto attribute = [&](const char* name) {
            const QString key = QString::fromLatin1(name) + "=\"";
            const qsizetype start = line.indexOf(key) + key.size();
            return line.mid(start, line.indexOf('"', start) - start).toDouble();
        };
        const qsizetype textStart = line.indexOf('>', open) + 1;
        words.push_back({line.mid(textStart, line.indexOf("</word>") - textStart),
                         attribute("xMin"), attribute("yMin")});
    }
    return words;
}

inline void SetUpPdfPrinter(QPrinter& printer, const std::string& pdf) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf));
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Landscape);
}

// `count` Normal tests one minute apart, IDs R0000, R0001, ...
inline std::vector<TestRecord> NumberedRecords(int count) {
    std::vector<TestRecord> records;
    for (int i = 0; i < count; ++i) {
        char id[10];
        std::snprintf(id, sizeof id, "R%04d", i % 10000);
        records.push_back(
            Normal(id, 0.001f * static_cast<float>(i), At(2016, 3, 1, 0, i, 0), i % 2 == 0));
    }
    return records;
}

}  // namespace result_test
