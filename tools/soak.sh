#!/usr/bin/env bash
# Soak: breath tests one after another through the QERVO station's measure
# dialog (offscreen) against the analyzer simulator, printing resident memory,
# the cost of a test and the records on disk every 1,000 tests.
#   bash tools/soak.sh [tests] [pause]   default 10000 tests, 0 ms between the
#                                        simulator's lines
# Builds what it needs in build/; the station's files go to a new folder under /tmp.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
tests=${1:-10000}
pause=${2:-0}
"$top/tools/install-deps.sh"
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
cmake --build "$top/build" --target qervo_soak analyzer_sim
folder=$(mktemp -d /tmp/qervo-soak-XXXXXX)
QT_QPA_PLATFORM=offscreen "$top/build/tools/soak/qervo_soak" "$tests" "$folder" "$pause"
