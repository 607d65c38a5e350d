// The Breath station as it starts, ending as soon as its main window is idle.
#include <QCoreApplication>

#include "breath/shell/application.h"

int main(int argc, char** argv) {
    return RunBreathStation(argc, argv, [] { QCoreApplication::quit(); });
}
