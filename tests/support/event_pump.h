#pragma once
// Test waits: each step handles every pending event of the user-interface
// thread until the step's time has passed. The stations themselves never wait
// in place; their waits are timers and signals.

// Runs one step of `milliseconds`.
void PumpStep(int milliseconds);

// Runs up to `steps` steps of `milliseconds` each; ends early once `done()` is true.
// Returns done() at the end.
template <typename Done>
bool PumpUntil(int steps, int milliseconds, Done done) {
    for (int i = 0; i < steps && !done(); ++i) {
        PumpStep(milliseconds);
    }
    return done();
}
