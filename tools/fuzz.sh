#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (build-fuzz/) and runs each
# from its committed seed folder for a bounded number of inputs.
#   bash tools/fuzz.sh             every target for its number of inputs below
#   bash tools/fuzz.sh <target>    one target (line_framer_fuzz, frame_decoder_fuzz,
#                                  data_file_fuzz, qervo_config_fuzz, breath_config_fuzz)
#   FUZZ_RUNS=N bash tools/fuzz.sh N inputs for each target
# New inputs found on the way go to build-fuzz/corpus/, never into the seeds.
# The file loaders write every input to a file: they get fewer inputs, and a
# scratch folder in memory (/dev/shm) when there is one.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
declare -A inputs=(
  [line_framer_fuzz]=100000 [frame_decoder_fuzz]=200000
  [data_file_fuzz]=5000 [qervo_config_fuzz]=5000 [breath_config_fuzz]=5000
)
targets=(line_framer_fuzz frame_decoder_fuzz data_file_fuzz qervo_config_fuzz breath_config_fuzz)
if (($#)); then targets=("$@"); fi

launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
CC=clang CXX=clang++ cmake -S "$top" -B "$top/build-fuzz" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTATION_FUZZ=ON -DSTATION_LINE_TABLES_ONLY=ON "${launcher[@]}" >/dev/null
cmake --build "$top/build-fuzz" --parallel "$(nproc)" --target "${targets[@]}"

if [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$top/tools/sanitizer/lsan.supp:print_suppressions=0"
for target in "${targets[@]}"; do
  found="$top/build-fuzz/corpus/$target"
  mkdir -p "$found"
  runs=${FUZZ_RUNS:-${inputs[$target]:-10000}}
  start=$SECONDS
  log="$top/build-fuzz/$target.log"
  if ! "$top/build-fuzz/fuzz/$target" -runs="$runs" -max_len=4096 \
    -artifact_prefix="$top/build-fuzz/$target-" "$found" "$top/fuzz/corpus/$target" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "$target failed: the input that breaks it is in build-fuzz/$target-*" >&2
    exit 1
  fi
  echo "$target: $runs inputs in $((SECONDS - start)) s, $(grep -oE 'cov: [0-9]+' "$log" | tail -n 1)"
done
