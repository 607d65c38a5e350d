#!/usr/bin/env bash
# clang-tidy (.clang-tidy: bugprone, performance and a few modernize checks)
# with the compile commands of the normal build (build/, made by
# tools/build.sh); any finding fails. Two files at a time.
#   bash tools/tidy.sh            the station code (platform, common, qervo,
#                                 breath) and the site (about ten minutes here)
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
# The rooms below the windows: the sources of the libraries whose declared
# layer lies below the window layers, listed by configure (cmake/Layering.cmake).
below_windows_list="$top/build/below_windows_sources.txt"
if [ "${1:-}" = "--below-windows" ] && [ ! -s "$below_windows_list" ]; then
  echo "no $below_windows_list: run tools/build.sh first" >&2
  exit 2
fi

# The compile commands for clang-tidy: one for each source, each with the
# command of the unity batch that includes it; clang cannot read GCC's
# precompiled headers, so the files include the headers themselves. Below the
# windows the batches themselves are tidied where every source they include is
# listed: the Qt and standard headers, where clang-tidy spends most of its
# time, are then read once for the batch instead of once for each source.
# Writes the database and, for --below-windows, the regular expressions of the
# batches and of the sources outside them.
db="$top/build/tidy"
mkdir -p "$db"
python3 - "$top/build/compile_commands.json" "$db" "$below_windows_list" <<'EOF'
import json, os, re, sys
source_db, out, listed_path = sys.argv[1:4]
listed = set(open(listed_path).read().split()) if os.path.exists(listed_path) else set()
entries, batches, covered = [], [], set()
for entry in json.load(open(source_db)):
    command = re.sub(r" -include \S*/cmake_pch\.hxx| -Winvalid-pch", "", entry["command"])
    entries.append(dict(entry, command=command))
    if not re.search(r"/Unity/unity_\d+_cxx\.cxx$", entry["file"]):
        continue
    sources = re.findall(r'^#include "(.*)"$', open(entry["file"]).read(), re.M)
    for source in sources:
        entries.append(dict(directory=entry["directory"], file=source,
                            command=command.replace(entry["file"], source)))
    if sources and set(sources) <= listed:
        batches.append(entry["file"])
        covered.update(sources)
json.dump(entries, open(os.path.join(out, "compile_commands.json"), "w"), indent=1)
def regex(files):
    return "^(" + "|".join(re.escape(f) for f in sorted(files)) + ")$" if files else ""
open(os.path.join(out, "below_windows_batches.re"), "w").write(regex(batches))
open(os.path.join(out, "below_windows_sources.re"), "w").write(regex(listed - covered))
EOF

# Runs clang-tidy over the files matching $1 (nothing when empty), with the
# further arguments given; the report goes to build/tidy/tidy.log.
tidy() {
  local filter=$1
  shift
  [ -n "$filter" ] || return 0
  run-clang-tidy -p "$db" -j 2 -quiet -extra-arg=-Wno-unknown-warning-option "$@" "$filter" \
    >>"$db/tidy.log" 2>&1
}
start=$SECONDS
: >"$db/tidy.log"
status=0
case "${1:-}" in
  "") tidy "^$top/(platform|common|qervo|breath|site)/" || status=1 ;;
  --below-windows)
    tidy "$(cat "$db/below_windows_sources.re")" || status=1
    # A batch includes its sources, as no source may.
    tidy "$(cat "$db/below_windows_batches.re")" -checks=-bugprone-suspicious-include || status=1
    ;;
  *) tidy "$1" || status=1 ;;
esac
if ((status)); then
  grep -E 'warning:|error:' "$db/tidy.log" | sort -u >&2
  echo "clang-tidy found the above (whole report: build/tidy/tidy.log)" >&2
  exit 1
fi
echo "clang-tidy: clean in $((SECONDS - start)) s"
