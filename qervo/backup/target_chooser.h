#pragma once
// The folder chooser of the backup: a folder chosen in its list, or named by
// typing it into its Directory field; a typed folder that is not there yet is
// taken as it is (the backup makes it), never answered with a box of the
// chooser's own. What was named is read from the field itself, as the
// operator sees it: the chooser's own selection can hold folders that the
// typing passed on its way (a parent selected while its name was typed).
#include <QFileDialog>
#include <QStringList>

class QAbstractButton;

class BackupTargetChooser : public QFileDialog {
  public:
    BackupTargetChooser(QWidget* parent, const QString& title);

    // The folders named: what the Directory field holds, made absolute from the
    // folder shown, each quoted name (and any text beside the quotes) one of
    // them; the folder shown when the field is empty.
    QStringList namedFolders() const;

  public slots:
    void accept() override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QAbstractButton* choose_ = nullptr;  // the chooser's own, greyed as it sees fit
};
