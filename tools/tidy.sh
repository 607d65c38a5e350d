#!/usr/bin/env bash
# clang-tidy (.clang-tidy: bugprone, performance and a few modernize checks)
# with the compile commands of the normal build (build/, made by
# tools/build.sh); any finding fails. Two files at a time.
#   bash tools/tidy.sh            the station code (platform, common, qervo,
#                                 breath) and the site's central database and
#                                 results page (about ten minutes here)
#   bash tools/tidy.sh --below-windows
#                                 the rooms below the windows: file, device,
#                                 card, conversation and network layers, where
#                                 a fault loses data (CI runs this)
#   bash tools/tidy.sh <regex>    only the files whose path matches
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
if [ ! -f "$top/build/compile_commands.json" ]; then
  echo "no build/compile_commands.json: run tools/build.sh first" >&2
  exit 2
fi
# The compile commands for clang-tidy, one for each source: a batch of the
# unity build stands for the sources it includes, each compiled with the
# batch's command; clang cannot read GCC's precompiled headers, so the files
# include the headers themselves.
db="$top/build/tidy"
mkdir -p "$db"
python3 - "$top/build/compile_commands.json" "$db/compile_commands.json" <<'EOF'
import json, re, sys
entries = []
for entry in json.load(open(sys.argv[1])):
    command = re.sub(r" -include \S*/cmake_pch\.hxx| -Winvalid-pch", "", entry["command"])
    if not re.search(r"/Unity/unity_\d+_cxx\.cxx$", entry["file"]):
        entries.append(dict(entry, command=command))
        continue
    for line in open(entry["file"]):
        included = re.match(r'#include "(.*)"', line)
        if included:
            source = included.group(1)
            entries.append(dict(directory=entry["directory"], file=source,
                                command=command.replace(entry["file"], source)))
json.dump(entries, open(sys.argv[2], "w"), indent=1)
EOF
# The rooms below the windows: the sources of the libraries whose declared
# layer lies below the window layers, listed by configure (cmake/Layering.cmake).
below_windows_list="$top/build/below_windows_sources.txt"
case "${1:-}" in
  "") filter="^$top/(platform|common|qervo|breath|site)/" ;;
  --below-windows)
    if [ ! -s "$below_windows_list" ]; then
      echo "no $below_windows_list: run tools/build.sh first" >&2
      exit 2
    fi
    filter="^($(sed 's/[.+]/\\&/g' "$below_windows_list" | paste -sd '|'))\$"
    ;;
  *) filter=$1 ;;
esac
start=$SECONDS
run-clang-tidy -p "$db" -j 2 -quiet -extra-arg=-Wno-unknown-warning-option "$filter" \
  >"$db/tidy.log" 2>&1 || {
  grep -E 'warning:|error:' "$db/tidy.log" | sort -u >&2
  echo "clang-tidy found the above (whole report: build/tidy/tidy.log)" >&2
  exit 1
}
echo "clang-tidy: clean in $((SECONDS - start)) s"
