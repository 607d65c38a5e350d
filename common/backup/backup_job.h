#pragma once
// Runs one backup copy on a thread of its own, so the windows keep answering.
// The progress is read on demand; the question before a file of the target is
// replaced comes to the user-interface thread as a signal, and the copy waits
// (on its own thread) until AnswerReplace gives the operator's answer.
#include <QObject>
#include <QString>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "common/backup/backup_copy.h"

class BackupJob : public QObject {
    Q_OBJECT
  public:
    explicit BackupJob(BackupRequest request, QObject* parent = nullptr);
    // Cancels a copy still running (declining any question) and waits for its thread.
    ~BackupJob() override;

    void Start();
    // Honoured until the deletion begins; later it changes nothing.
    void Cancel();
    void AnswerReplace(bool replace);

    BackupProgress progress() const;
    bool running() const { return thread_.joinable() && !finished_; }

  signals:
    void replaceRequested(const QString& targetFile);
    void finished(const BackupResult& result);

  private:
    class Observer;
    void Finish(const BackupResult& result);

    BackupRequest request_;
    std::thread thread_;
    bool finished_ = false;
    mutable std::mutex mutex_;
    std::condition_variable answered_;
    std::optional<bool> answer_;
    bool cancelled_ = false;
    BackupProgress progress_;
};
