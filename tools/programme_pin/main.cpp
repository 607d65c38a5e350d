// programme_pin: reads a technician PIN from standard input (one line, not
// echoed when it is a terminal) and prints the line for PROGRAMME.CFG:
//   technician_pin = pbkdf2-sha256$...
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "common/programme/pin_hash.h"

namespace {

// Reads one line with the terminal's echo off (when standard input is one).
std::string ReadPinLine() {
    termios saved{};
    const bool terminal = isatty(STDIN_FILENO) != 0 && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
        std::fputs("Technician PIN: ", stderr);
    }
    std::string pin;
    std::getline(std::cin, pin);
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fputs("\n", stderr);
    }
    return pin;
}

}  // namespace

int main() {
    const std::string pin = ReadPinLine();
    if (pin.size() < 4 || pin.size() > 64) {
        std::fputs("programme_pin: the PIN must have 4 to 64 characters\n", stderr);
        return 2;
    }
    const std::string hash = HashPin(pin);
    if (hash.empty()) {
        std::fputs("programme_pin: no random salt could be had\n", stderr);
        return 1;
    }
    std::printf("technician_pin = %s\n", hash.c_str());
    return 0;
}
