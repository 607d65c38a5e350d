#pragma once
// The entries of an open folder, read through a descriptor of its own so the
// folder's descriptor stays usable (and at its place) for the caller.
#include <string>
#include <vector>

#include "platform/io_outcome.h"

// Names in `folder`, "." and ".." left out; the system's reason when it cannot be listed.
IoOutcome ListNames(int folder, std::vector<std::string>& names);
