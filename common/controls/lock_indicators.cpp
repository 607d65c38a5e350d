/*
 * Fills a status bar's permanent area with three sunken, centred labels that are disabled and so
 * drawn greyed.
 */
#include "common/controls/lock_indicators.h"

#include <QLabel>
#include <QStatusBar>

void AddLockIndicators(QStatusBar& bar) {
    for (const char* text : {"CAP", "NUM", "SCRL"}) {
        auto* indicator = new QLabel(QString::fromLatin1(text), &bar);
        indicator->setObjectName(QStringLiteral("indicator") + QString::fromLatin1(text));
        indicator->setFrameShape(QFrame::Panel);
        indicator->setFrameShadow(QFrame::Sunken);
        indicator->setAlignment(Qt::AlignCenter);
        // Measuring "SCRL" for all three gives them the same minimum width, with 12 pixels to
        // spare around the longest text.
        indicator->setMinimumWidth(indicator->fontMetrics().horizontalAdvance("SCRL") + 12);
        indicator->setAccessibleName(QString::fromLatin1(text) + QStringLiteral(" lock indicator"));
        indicator->setEnabled(false);
        bar.addPermanentWidget(indicator);
    }
}
