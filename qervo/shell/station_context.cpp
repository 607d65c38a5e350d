#include "qervo/shell/station_context.h"

QervoStation::QervoStation(QObject* parent) : QObject(parent) {}

QervoStation::~QervoStation() = default;
