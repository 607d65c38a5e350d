#pragma once
// The Breath result dialog (dialog 152): the test list with its filter
// controls and buttons. The Breath station stores no tests, so the list stays
// empty and only resizing and Exit act: Exit and Escape close the dialog, and
// the main view, told by finished(), hides it to show it again later where it
// was. Resizing moves the list's right and bottom edges with the dialog's.
#include <QDialog>

#include "common/controls/dialog_builder.h"

class BreathSubjectListView;

class BreathResultDialog : public QDialog {
    Q_OBJECT
  public:
    explicit BreathResultDialog(QWidget* parent = nullptr);

    QWidget* control(int id) const { return controls_.widget(id); }
    BreathSubjectListView* list() const { return list_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void SetUpButtons();
    void NameControls();

    DialogControls controls_;
    BreathSubjectListView* list_ = nullptr;
    // Distances from the list's right and bottom edges to the dialog's.
    int rightMargin_ = 0;
    int bottomMargin_ = 0;
};
