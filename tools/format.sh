#!/usr/bin/env bash
# The C++ sources against the repository's .clang-format.
#   bash tools/format.sh           lists the files that differ; exits 1 if any (CI)
#   bash tools/format.sh --fix     formats them in place
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
else
  mapfile -t files < <(find . -path ./build\* -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
fi
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
# One clang-format for all files; each difference is reported as file:line:col.
if ! report=$(clang-format --dry-run --Werror "${files[@]}" 2>&1); then
  grep -oE '^[^:]+:[0-9]+:[0-9]+: (error|warning)' <<<"$report" | cut -d: -f1 | sort -u >&2 || true
  echo "files differ from .clang-format: bash tools/format.sh --fix" >&2
  exit 1
fi
echo "format: ${#files[@]} files as .clang-format says"
