#pragma once
// The Breath backup dialog (dialog 178): the data file's information and the
// Backup and Exit buttons. The Breath station keeps no data file, so only Exit
// (and Escape) act: they close the dialog.
// Modal: shown with open().
#include <QDialog>

#include "common/controls/dialog_builder.h"

class BreathBackupDialog : public QDialog {
    Q_OBJECT
  public:
    explicit BreathBackupDialog(QWidget* parent = nullptr);

    QWidget* control(int id) const { return controls_.widget(id); }

  private:
    DialogControls controls_;
};
