#!/usr/bin/env bash
# Configures and builds the whole tree into build/ (both stations, tools, tests, benchmarks).
# ccache, when installed, is used as the compiler launcher. Warnings are errors
# here (run, test and CI alike, so that switching between them rebuilds nothing);
# debug information is line tables only. compile_commands.json is written for
# clang-tidy (tools/tidy.sh).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSTATION_LINE_TABLES_ONLY=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON "${launcher[@]}" -DSTATION_WERROR=ON >/dev/null
cmake --build "$top/build" --parallel "$(nproc)"
