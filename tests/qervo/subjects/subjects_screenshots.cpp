// Writes pictures of the registration dialog and the selection dialog, drawn on
// the offscreen platform, into the folder given as argument.
//   QT_QPA_PLATFORM=offscreen subjects_screenshots docs/subjects
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QTest>
#include <cstdio>

#include "qervo/subjects/registration_dialog.h"
#include "qervo/subjects/selection_dialog.h"
#include "qervo/subjects/subject_list.h"
#include "qervo/subjects/subject_registration.h"

namespace {

// Accented letters are given as single code page bytes. The literals break after \xED and \xF6
// because a hex escape would otherwise take in the "a" or "de" that follows.
std::vector<SubjectEntry> SampleTable() {
    return {
        MakeSubjectEntry("NONE", "ANYBODY"),
        MakeSubjectEntry("1001", "Anna Berg"),
        MakeSubjectEntry("1002",
                         "Jos\xE9 Garc\xED"
                         "a"),
        MakeSubjectEntry("1003",
                         "Mia Schr\xF6"
                         "der"),
        MakeSubjectEntry("2001", "Lukas Novak"),
        MakeSubjectEntry("2002", "Emma Dubois"),
        MakeSubjectEntry("D17", "Driver 17"),
        MakeSubjectEntry("D18", "Driver 18"),
    };
}

void Settle(QWidget& window) {
    (void)QTest::qWaitForWindowExposed(&window);
    // Exposure alone does not mean painting is done; the extra wait lets pending events run before
    // a grab.
    QTest::qWait(100);
}

void ClickRow(SubjectListView& list, int row) {
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                      list.visualRect(list.model()->index(row, 0)).center());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    const QString out = QDir(argv[1]).absolutePath() + "/";
    QDir().mkpath(out);

    SubjectTable table;
    table.SetEntries(SampleTable());

    // The save callback returns a default SaveResult and writes nothing, so no station
    // configuration is touched.
    RegistrationDialog registration(table, [] { return SaveResult{}; });
    registration.open();
    Settle(registration);
    registration.list()->SortByColumn(1);  // names ascending
    // Sorted bytewise, the names begin ANYBODY, Anna Berg, Driver 17, Driver 18, so row 3 is the
    // table's last entry.
    ClickRow(*registration.list(), 3);
    Settle(registration);
    registration.grab().save(out + "registration_dialog.png");
    registration.reject();

    // Uses the same table and therefore the sort state the registration dialog left behind.
    SelectionDialog selection(table);
    selection.open();
    Settle(selection);
    selection.grab().save(out + "selection_dialog.png");
    return 0;
}
