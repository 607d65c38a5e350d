#pragma once
// What a call into the system did, as the file, device and network layers
// return it: ok, or the system's error number taken at the call that failed.
// The number travels with the answer, so a log line or a cleanup call between
// the failure and the caller cannot change it (as errno read afterwards can).
#include <cerrno>
#include <cstring>
#include <string>

struct IoOutcome {
    int errorNumber = 0;  // 0: done

    bool ok() const { return errorNumber == 0; }
    explicit operator bool() const { return ok(); }

    // The system's reason ("No space left on device"); empty when ok.
    std::string cause() const { return ok() ? std::string() : std::strerror(errorNumber); }

    static IoOutcome Done() { return {}; }
    // The failure of the call just made: errno now (EIO when the call set none).
    static IoOutcome FailedNow() { return {errno != 0 ? errno : EIO}; }
    static IoOutcome Failed(int errorNumber) { return {errorNumber != 0 ? errorNumber : EIO}; }
};
