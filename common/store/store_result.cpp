/*
 * Builds the results that data file operations return and words each kind of failure as a short
 * phrase.
 */
#include "common/store/store_result.h"

#include <cstring>

StoreResult StoreSuccess(const std::string& path) {
    StoreResult result;
    result.path = path;
    return result;
}

StoreResult StoreFailure(StoreError error, const std::string& path, int errorNumber) {
    StoreResult result;
    result.error = error;
    result.path = path;
    // With errorNumber 0 the cause stays empty. strerror may reuse its buffer on a later call, so
    // its text is copied into the result at once.
    if (errorNumber != 0) {
        result.cause = std::strerror(errorNumber);
        result.errorNumber = errorNumber;
    }
    return result;
}

const char* StoreFailureName(StoreError error) {
    switch (error) {
        case StoreError::None:
            return "no failure";
        case StoreError::CreateFailed:
            return "cannot be created";
        case StoreError::OpenFailed:
            return "cannot be read or written";
        case StoreError::BrokenFile:
            return "is broken";
        case StoreError::NoMemory:
            return "does not fit in memory";
        case StoreError::GrowFailed:
            return "cannot take one more record in memory";
        case StoreError::SnapshotFailed:
            return "snapshot cannot be written";
    }
    // Reached only by a value outside the enumerators; leaving out a default case lets the
    // compiler warn when a new one is not handled.
    return "failed";
}
