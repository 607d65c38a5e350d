#pragma once
// A CUPS scheduler of the test's own, listening on a socket in a scratch
// folder, with one cups-pdf queue. The queue writes each job as a PDF file
// into the PDF folder of the job's user, as on a desktop.
#include <QProcess>
#include <string>

#include "tests/support/scratch_folder.h"

class PrivateCups {
  public:
    static constexpr const char* kQueue = "QervoResults";

    PrivateCups();
    ~PrivateCups();
    PrivateCups(const PrivateCups&) = delete;
    PrivateCups& operator=(const PrivateCups&) = delete;

    // Starts the scheduler and adds the queue; false with whyNot() when it cannot.
    bool Start();
    const std::string& whyNot() const { return whyNot_; }
    // The scheduler's socket, for CUPS_SERVER.
    std::string socketPath() const { return folder_.path() + "cups.sock"; }
    // Where the queue puts the PDF files of this user's jobs.
    static std::string OutputFolder();
    // Waits until the queue has no job left unfinished.
    bool WaitUntilIdle(int timeoutMs);

  private:
    bool Fail(std::string why);
    ScratchFolder folder_;
    QProcess scheduler_;
    std::string whyNot_;
};
