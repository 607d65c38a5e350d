#pragma once
// The QERVO station's serial port: ports numbered as COMn, frames announced
// only while the analyzer link's state is not Idle, a '#' from the analyzer
// read as its presence reply, and a settle pause before each open.
#include "common/serial/serial_variant.h"

inline constexpr CommVariant kQervoComm{.zeroBasedIndex = false,
                                        .maxPortIndex = -1,
                                        .gateOnLinkState = true,
                                        .hashMeansPresence = true,
                                        .openPauseMs = 200};
