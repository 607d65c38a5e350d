/*
 * Runs the copy on a worker thread and carries its progress, questions and result back to the job.
 * The observer's calls come from the worker, so progress, answer and cancel flag are shared under
 * one mutex, while signals are queued to the job's own thread. A question blocks the worker until
 * an answer or a cancel wakes it.
 */
#include "common/backup/backup_job.h"
#include "platform/thread_handoff.h"

#include <QMetaObject>

class BackupJob::Observer : public BackupObserver {
  public:
    explicit Observer(BackupJob& job) : job_(job) {}

    void Progress(const BackupProgress& progress) override {
        std::lock_guard lock(job_.mutex_);
        job_.progress_ = progress;
    }

    bool ReplaceExisting(const std::string& targetFile) override {
        {
            std::lock_guard lock(job_.mutex_);
            if (job_.cancelled_) {
                return false;
            }
            // An answer left from an earlier question must not decide this one, so it is cleared
            // before the signal goes out.
            job_.answer_.reset();
        }
        const QString file = QString::fromStdString(targetFile);
        InvokeQueued(&job_, [job = &job_, file] { emit job->replaceRequested(file); });
        std::unique_lock lock(job_.mutex_);
        // The condition is tested before sleeping, so an answer that arrives before the wait is
        // not lost.
        job_.answered_.wait(lock, [this] { return job_.answer_.has_value() || job_.cancelled_; });
        return !job_.cancelled_ && job_.answer_.value_or(false);
    }

    bool CancelRequested() override {
        std::lock_guard lock(job_.mutex_);
        return job_.cancelled_;
    }

  private:
    BackupJob& job_;
};

BackupJob::BackupJob(BackupRequest request, QObject* parent)
    : QObject(parent), request_(std::move(request)) {
    qRegisterMetaType<BackupResult>("BackupResult");
}

BackupJob::~BackupJob() {
    // Cancelling comes first: a worker waiting for an answer would otherwise never end, and the
    // join would hang.
    Cancel();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void BackupJob::Start() {
    if (thread_.joinable()) {
        return;
    }
    thread_ = std::thread([this] {
        Observer observer(*this);
        const BackupResult result = RunBackup(request_, observer);
        // Handled on the user-interface thread; dropped if the job is gone by then.
        InvokeQueued(this, [this, result] { Finish(result); });
    });
}

void BackupJob::Finish(const BackupResult& result) {
    if (thread_.joinable()) {
        // Queuing this call was the worker's last step, so the join is short.
        thread_.join();
    }
    finished_ = true;
    emit finished(result);
}

void BackupJob::Cancel() {
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
    }
    answered_.notify_all();
}

void BackupJob::AnswerReplace(bool replace) {
    {
        std::lock_guard lock(mutex_);
        answer_ = replace;
    }
    answered_.notify_all();
}

BackupProgress BackupJob::progress() const {
    std::lock_guard lock(mutex_);
    return progress_;
}
