/*
 * Compares the bar's would-be look with the one last painted and drops slider changes that leave
 * it the same.
 */
#include "common/controls/report_scroll_bar.h"

#include <QStyle>
#include <QStyleOptionSlider>

ReportScrollBar::ReportScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent) {}

ReportScrollBar::Look ReportScrollBar::CurrentLook() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    Look look;
    look.handle =
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    look.atMinimum = value() == minimum();
    look.atMaximum = value() == maximum();
    return look;
}

void ReportScrollBar::sliderChange(SliderChange change) {
    // Until the first paint there is nothing to compare with, so each change passes. Later, a
    // one-row move in a very long list usually leaves the handle on the same pixels and is
    // dropped.
    if (hasDrawn_ && CurrentLook() == drawn_) {
        return;
    }
    QScrollBar::sliderChange(change);
}

void ReportScrollBar::paintEvent(QPaintEvent* event) {
    drawn_ = CurrentLook();
    hasDrawn_ = true;
    QScrollBar::paintEvent(event);
}
