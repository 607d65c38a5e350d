#include "qervo/backup/target_chooser.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QLineEdit>

namespace {

QLineEdit* NameField(const QFileDialog& chooser) {
    return chooser.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

}  // namespace

BackupTargetChooser::BackupTargetChooser(QWidget* parent, const QString& title)
    : QFileDialog(parent, title) {
    // Ours on every desktop: the Directory field is what the operator named.
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(QFileDialog::AcceptOpen);
    setFileMode(QFileDialog::Directory);
    setOption(QFileDialog::ShowDirsOnly);
    // The chooser greys its Choose button for a folder that is not there yet;
    // a typed new folder is taken with it as with Return.
    if (const auto* buttons = findChild<QDialogButtonBox*>()) {
        for (QAbstractButton* button : buttons->buttons()) {
            if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole) {
                choose_ = button;
                button->installEventFilter(this);
            }
        }
    }
}

bool BackupTargetChooser::eventFilter(QObject* watched, QEvent* event) {
    if (watched == choose_ && event->type() == QEvent::EnabledChange && !choose_->isEnabled()) {
        const QLineEdit* field = NameField(*this);
        if (field != nullptr && !field->text().trimmed().isEmpty()) {
            choose_->setEnabled(true);
        }
    }
    return QFileDialog::eventFilter(watched, event);
}

QStringList BackupTargetChooser::namedFolders() const {
    const QLineEdit* field = NameField(*this);
    const QString text = field != nullptr ? field->text() : QString();
    const QDir shown = directory();
    if (text.trimmed().isEmpty()) {
        return {shown.absolutePath()};
    }
    if (!text.contains(QLatin1Char('"'))) {
        return {shown.absoluteFilePath(text)};
    }
    // "a" "b": the quoted names, and whatever stands beside the quotes.
    QStringList named;
    const QStringList parts = text.split(QLatin1Char('"'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const bool quoted = i % 2 == 1;
        if (quoted || !parts[i].trimmed().isEmpty()) {
            named << shown.absoluteFilePath(quoted ? parts[i] : parts[i].trimmed());
        }
    }
    return named;
}

void BackupTargetChooser::accept() {
    const QLineEdit* field = NameField(*this);
    if (field != nullptr && field->text() == QLatin1String("..")) {
        QFileDialog::accept();  // up one folder, as the chooser does
        return;
    }
    // Taken as named, there or not: the backup checks and makes it.
    done(QDialog::Accepted);
}
