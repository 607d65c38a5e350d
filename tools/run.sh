#!/usr/bin/env bash
# Installs what is missing, builds, and starts the analyzer simulator in the
# foreground. It enters itself as a COM port in a STATION_PORTS folder and
# prints how to reach it; a station started with that STATION_PORTS finds it.
# Extra arguments go to the simulator (see: build/tools/analyzer_sim/analyzer_sim --help).
# Stop it with Ctrl+C.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/install-deps.sh"
"$top/tools/build.sh"

echo "Starting the analyzer simulator (Ctrl+C stops it)."
exec "$top/build/tools/analyzer_sim/analyzer_sim" "$@"
