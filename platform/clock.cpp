/*
 * Reads the time through a replaceable function, with the system clock as fallback.
 */
#include "platform/clock.h"

namespace {
// Being local to the function, it is constructed on first use, even during static initialization.
std::function<std::time_t()>& Override() {
    static std::function<std::time_t()> now;
    return now;
}
}  // namespace

std::time_t ClockNow() {
    return Override() ? Override()() : std::time(nullptr);
}

void SetClockForTesting(std::function<std::time_t()> now) {
    Override() = std::move(now);
}

std::tm LocalTime(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}
