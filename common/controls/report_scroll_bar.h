#pragma once
// A report list's scroll bar. A list that gains a row every stored test changes
// its scroll range each time, and a plain scroll bar redraws itself on every
// range or step change even when its handle stays on the same pixels; this one
// redraws only when what it shows changes.
#include <QRect>
#include <QScrollBar>

class ReportScrollBar : public QScrollBar {
    Q_OBJECT
  public:
    explicit ReportScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

  protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    // What the bar shows: where its handle is and which ends it has reached.
    struct Look {
        QRect handle;
        bool atMinimum = false;
        bool atMaximum = false;
        bool operator==(const Look&) const = default;
    };
    Look CurrentLook() const;

    Look drawn_;
    bool hasDrawn_ = false;
};
