/*
 * Builds the form in a hidden document of a session the caller has already joined: a bold title in
 * cell (0, 0), bold headings along row 1, both counted from zero, then a stored copy.
 */
#include "tools/form_gen/qervo_form.h"

#include <QStringList>

#include "tools/calc_bridge/calc_session.h"

QString WriteQervoForm(CalcSession& calc, const QString& path) {
    static const QStringList kColumnTitles = {QStringLiteral("ID"),     QStringLiteral("Name"),
                                              QStringLiteral("Date"),   QStringLiteral("Time"),
                                              QStringLiteral("Result"), QStringLiteral("Mode"),
                                              QStringLiteral("Photo")};
    QString error;
    std::unique_ptr<CalcDocument> form = calc.CreateHidden(&error);
    if (!form) {
        return error;
    }
    form->SetCellText(0, 0, QStringLiteral("QERVO Test Results"));
    form->SetCellBold(0, 0);
    for (int column = 0; column < kColumnTitles.size(); ++column) {
        form->SetCellText(1, column, kColumnTitles[column]);
        form->SetCellBold(1, column);
    }
    // The outcome is kept instead of returned at once, so that the document is closed after a
    // failed store too.
    const bool stored = form->StoreCopy(path, QStringLiteral("MS Excel 97"), &error);
    form->Close();
    return stored ? QString() : error;
}
