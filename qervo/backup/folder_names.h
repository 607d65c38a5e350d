#pragma once
// The entries of an open folder, read through a descriptor of its own so the
// folder's descriptor stays usable (and at its place) for the caller.
#include <string>
#include <vector>

// Names in `folder`, "." and ".." left out; false (with errno) when it cannot be listed.
bool ListNames(int folder, std::vector<std::string>& names);
