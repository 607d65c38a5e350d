#include "breath/subjects/backup_dialog.h"

#include "common/controls/image_button.h"
#include "resources/breath/dialogs/backup_dialog_table.h"

namespace {
constexpr int kBackupBitmap = 187;
constexpr int kExitBitmap = 188;
}  // namespace

BreathBackupDialog::BreathBackupDialog(QWidget* parent) : QDialog(parent) {
    controls_ = BuildDialog(*this, kBreathBackupDialogTable);
    setAccessibleName(QStringLiteral("Backup"));
    auto* backup = controls_.get<ImageButton>(kBreathBackupBackupButton);
    backup->SetImage(kBackupBitmap, 0.6f, 0.6f, QColor(0, 0, 255), "Backup");
    backup->setAccessibleName(QStringLiteral("Back up the data file (no function here)"));
    backup->setAutoDefault(false);
    auto* exit = controls_.get<ImageButton>(kBreathBackupExitButton);
    exit->SetImage(kExitBitmap, 0.6f, 0.6f, QColor(0, 0, 255), "Exit");
    exit->setAccessibleName(QStringLiteral("Close"));
    exit->setAutoDefault(false);
    connect(exit, &QPushButton::clicked, this, &QDialog::accept);
    controls_.widget(kBreathBackupNameText)->setAccessibleName(QStringLiteral("Data file name"));
    controls_.widget(kBreathBackupSizeText)->setAccessibleName(QStringLiteral("Data file size"));
    controls_.widget(kBreathBackupDurationText)
        ->setAccessibleName(QStringLiteral("Data file duration"));
}
