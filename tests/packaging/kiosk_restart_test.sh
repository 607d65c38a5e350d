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
# cage refuses to run as root: under root the kiosk runs as nobody.
as_kiosk_user=()
if [ "$(id -u)" -eq 0 ]; then
  group=$(id -gn nobody 2>/dev/null) || skip "there is no user nobody to run cage as"
  as_kiosk_user=(setpriv --reuid nobody --regid "$group" --clear-groups)
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/kiosk-restart-XXXXXX")
chmod 755 "$work"
launched=
cleanup() {
  if [ -n "$launched" ]; then kill "$launched" 2>/dev/null && sleep 1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -m 700 "$work/runtime" "$work/station"
if [ ${#as_kiosk_user[@]} -gt 0 ]; then chown nobody "$work/runtime" "$work/station"; fi

# Starts the launcher with a program under cage headless; its log in $log.
launch() {
  log=$work/kiosk-$1.log
  shift
  "${as_kiosk_user[@]}" env XDG_RUNTIME_DIR="$work/runtime" WLR_BACKENDS=headless \
    WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 STATION_FOLDER="$work/station" \
    QT_LOGGING_RULES="qervo.start.debug=true" "$@" >"$log" 2>&1 &
  launched=$!
}
finish() {  # the launcher's exit status, within 30 s, in $status
  for _ in $(seq 300); do kill -0 "$launched" 2>/dev/null || break; sleep 0.1; done
  kill "$launched" 2>/dev/null || true  # still there after 30 s: its status tells
  status=0
  wait "$launched" || status=$?
  launched=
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

echo "== cage alone, and the launcher, with programs that end by themselves"
launch cage-alone cage -d -- sh -c "exit 3"
finish
if [ "$status" != 0 ] && [ "$status" != 3 ]; then cat "$log"; skip "cage cannot start its headless back end here"; fi
echo "cage -- sh -c 'exit 3': status $status (what the launcher is for)"
for case in "0 true" "3 sh -c exit\ 3"; do
  expected=${case%% *}
  eval "set -- ${case#* }"
  launch "status-$expected" "$launcher" "$@"
  finish
  [ "$status" = "$expected" ] || { cat "$log"; fail "$* under cage: status $status, not $expected"; }
  echo "station-kiosk $*: status $status"
done

echo "== the station killed under cage"
real_station=$(readlink -f "$station")
for signal in SEGV KILL; do
  launch "$signal" "$launcher" "$station"
  for _ in $(seq 300); do
    grep -q 'Main window' "$log" && break
    kill -0 "$launched" 2>/dev/null || break
    sleep 0.1
  done
  grep -q 'Main window' "$log" || { cat "$log"; fail "the station did not show its window under cage"; }
  pid=$(process_of "$real_station") || { cat "$log"; fail "the station's process is not found"; }
  kill -"$signal" "$pid"
  finish
  expected=$((128 + $(kill -l "$signal")))
  [ "$status" = "$expected" ] || { cat "$log"; fail "SIG$signal: the launcher ended with $status, not $expected"; }
  echo "SIG$signal of the station: the launcher ended with $status (restarted by Restart=on-failure)"
done
echo "ok"
