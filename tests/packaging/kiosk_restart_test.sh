#!/usr/bin/env bash
# The kiosk's launcher (packaging/station-kiosk, the kiosk unit's command)
# under cage's headless back end: a station that crashes (SIGSEGV) or is
# killed (SIGKILL) ends the launcher with a failure status, which the unit's
# Restart=on-failure restarts; a program that ends with 0 (as the station
# does after Exit or a backup) ends it with 0, and one that fails with its
# own status. cage alone ends with 0 in every case.
#   kiosk_restart_test.sh <launcher> <station program>
# Exit 77 (skipped) when cage cannot start here.
set -euo pipefail
launcher=$1
station=$2
skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*"; exit 1; }

for tool in cage Xwayland; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (Debian packages cage, xwayland)"
done
work=$(mktemp -d "${TMPDIR:-/tmp}/kiosk-restart-XXXXXX")
launched=
cleanup() {
  if [ -n "$launched" ]; then kill "$launched" 2>/dev/null && sleep 1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -m 700 "$work/runtime"

# Starts the launcher with a program under cage headless; its log in $log.
launch() {
  log=$work/kiosk-$1.log
  shift
  env XDG_RUNTIME_DIR="$work/runtime" WLR_BACKENDS=headless WLR_RENDERER=pixman \
    WLR_LIBINPUT_NO_DEVICES=1 STATION_FOLDER="$work/station" QT_LOGGING_RULES="qervo.start.debug=true" \
    "$launcher" "$@" >"$log" 2>&1 &
  launched=$!
}
finish() {  # the launcher's exit status, within 30 s
  for _ in $(seq 300); do kill -0 "$launched" 2>/dev/null || break; sleep 0.1; done
  local status=0
  wait "$launched" || status=$?
  launched=
  echo "$status"
}
# The pid of the process running <program> among the launcher's descendants.
process_of() {
  local pending=("$launched") pid child
  while [ ${#pending[@]} -gt 0 ]; do
    pid=${pending[0]}
    pending=("${pending[@]:1}")
    if [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$1" ]; then
      echo "$pid"
      return 0
    fi
    for child in $(cat "/proc/$pid/task/"*/children 2>/dev/null); do pending+=("$child"); done
  done
  return 1
}

echo "== programs that end by themselves"
for case in "0 true" "3 sh -c exit\ 3"; do
  expected=${case%% *}
  eval "set -- ${case#* }"
  launch "status-$expected" "$@"
  status=$(finish)
  if [ "$status" != "$expected" ] && grep -qiE 'failed to (create|start) (the )?backend|unable to' "$log"; then
    cat "$log"
    skip "cage cannot start its headless back end here"
  fi
  [ "$status" = "$expected" ] || { cat "$log"; fail "$* under cage: status $status, not $expected"; }
  echo "$*: status $status"
done

echo "== the station killed under cage"
real_station=$(readlink -f "$station")
for signal in SEGV KILL; do
  launch "$signal" "$station"
  for _ in $(seq 300); do
    grep -q 'Main window' "$log" && break
    kill -0 "$launched" 2>/dev/null || break
    sleep 0.1
  done
  grep -q 'Main window' "$log" || { cat "$log"; fail "the station did not show its window under cage"; }
  pid=$(process_of "$real_station") || { cat "$log"; fail "the station's process is not found"; }
  kill -"$signal" "$pid"
  status=$(finish)
  expected=$((128 + $(kill -l "$signal")))
  [ "$status" = "$expected" ] || { cat "$log"; fail "SIG$signal: the launcher ended with $status, not $expected"; }
  echo "SIG$signal of the station: the launcher ended with $status (restarted by Restart=on-failure)"
done
echo "ok"
