#!/usr/bin/env bash
# Configures and builds the whole tree into build/ (both stations, tools, tests, benchmarks).
# ccache, when installed, is used as the compiler launcher.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
cmake --build "$top/build" --parallel "$(nproc)"
