#pragma once
// Where the station's shipping stands (shared by both station kinds).
#include "site/station_shipping/central_state.h"
