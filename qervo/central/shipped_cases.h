#pragma once
// The case log entries as the central database takes them (shared by both station kinds).
#include "site/station_shipping/shipped_cases.h"
