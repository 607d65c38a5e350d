/*
 * Hands the command line to the station and returns its exit code.
 */
#include "qervo/shell/application.h"

int main(int argc, char** argv) {
    return RunQervoStation(argc, argv);
}
