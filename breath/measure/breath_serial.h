#pragma once
// The Breath station's serial port: a 0-based port index (index i is
// COM(i+1)) with index 6 and up refused, every frame announced, no pause.
#include "common/serial/serial_variant.h"

inline constexpr CommVariant kBreathComm{.zeroBasedIndex = true,
                                         .maxPortIndex = 6,
                                         .gateOnLinkState = false,
                                         .hashMeansPresence = false,
                                         .openPauseMs = 0};
