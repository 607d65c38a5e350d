#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
#   bash tools/test.sh              the normal build (build/)
#   bash tools/test.sh --sanitize   a second build with AddressSanitizer and
#                                   UndefinedBehaviorSanitizer, leak checks on
#                                   (build-sanitize/)
#   bash tools/test.sh --fuzz       the libFuzzer targets, built with clang
#                                   (build-fuzz/), each for FUZZ_RUNS inputs
#                                   from its seeds (tools/fuzz.sh)
#   bash tools/test.sh --thread     the tests that start threads (serial port,
#                                   backup, cameras, card reader), built with
#                                   ThreadSanitizer (build-thread/)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/install-deps.sh"

case "${1:-}" in
  --sanitize)
    launcher=()
    if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
    cmake -S "$top" -B "$top/build-sanitize" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DSTATION_SANITIZE=ON -DSTATION_HAND_RUN=OFF -DSTATION_LINE_TABLES_ONLY=ON "${launcher[@]}" >/dev/null
    cmake --build "$top/build-sanitize" --parallel "$(nproc)"
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1:suppressions=$top/tools/sanitizer/asan.supp"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    export LSAN_OPTIONS="suppressions=$top/tools/sanitizer/lsan.supp:print_suppressions=0"
    cd "$top/build-sanitize"
    ctest --output-on-failure --timeout 600 -j "$(nproc)"
    ;;
  --fuzz)
    exec bash "$top/tools/fuzz.sh"
    ;;
  --thread)
    threaded=(serial_tests qervo_backup_tests camera_test breath_card_tests platform_card_tests)
    launcher=()
    if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
    cmake -S "$top" -B "$top/build-thread" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DSTATION_THREAD_SANITIZE=ON -DSTATION_HAND_RUN=OFF -DSTATION_LINE_TABLES_ONLY=ON \
      "${launcher[@]}" >/dev/null
    cmake --build "$top/build-thread" --parallel "$(nproc)" --target "${threaded[@]}"
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$top/tools/sanitizer/tsan.supp"
    cd "$top/build-thread"
    labels=$(IFS='|'; echo "${threaded[*]}")
    ctest --output-on-failure --timeout 600 -j "$(nproc)" -L "^($labels)\$"
    ;;
  "")
    "$top/tools/build.sh"
    cd "$top/build"
    ctest --output-on-failure --timeout 300 -j "$(nproc)"
    ;;
  *)
    echo "usage: bash tools/test.sh [--sanitize | --fuzz | --thread]" >&2
    exit 2
    ;;
esac
