/*
 * Flushes open output streams, then ends the process without running destructors or atexit
 * handlers.
 */
#include "platform/program_exit.h"

#include <cstdio>
#include <cstdlib>

void ExitProgram(int code) {
    std::fflush(nullptr);
    std::_Exit(code & 0xff);
}
