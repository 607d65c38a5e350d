/*
 * Hands the command line to RunBreathStation and returns its exit code.
 */
#include "breath/shell/application.h"

int main(int argc, char** argv) {
    return RunBreathStation(argc, argv);
}
