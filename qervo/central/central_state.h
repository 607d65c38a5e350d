#pragma once
// Where the station's shipping stands (shared by both station kinds).
#include "common/central_shipping/central_state.h"
