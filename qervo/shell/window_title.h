#pragma once
// The station's document: it has no content of its own (the records live in
// the record store); it only carries the title the frame shows.
#include <QObject>
#include <QString>

class WindowTitle : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    const QString& title() const { return title_; }
    void SetTitle(const QString& title) {
        title_ = title;
        emit titleChanged(title_);
    }
    // A file opened as the document (for example dropped on the window): it
    // brings nothing in, only its name.
    void OpenDocumentFile(const QString& path) { pathName_ = path; }
    const QString& pathName() const { return pathName_; }

  signals:
    void titleChanged(const QString& title);

  private:
    QString title_;
    QString pathName_;
};
