#!/usr/bin/env bash
# The run command's VNC mode (tools/vnc_display.sh) with the QERVO station on
# it: while both run, nothing of either listens on an address other than
# loopback, and the VNC port is there on loopback. Exits 77 (skipped) where
# Xvnc is not installed.
#   vnc_display_test.sh <repository> <station executable>
set -uo pipefail
top=$1
station=$2
command -v Xvnc >/dev/null || { echo "Xvnc is not installed (tigervnc-standalone-server): skipped"; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vnc-test-XXXXXX")
vnc_pid=
station_pid=
finish() {
  for pid in $station_pid $vnc_pid; do kill "$pid" 2>/dev/null; done
  [ -n "$station_pid" ] && wait "$station_pid" 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT

# A port no one listens on now, in the dynamic range.
port=
for candidate in $(shuf -i 20000-60000 -n 50); do
  hex=$(printf ':%04X ' "$candidate")
  if ! grep -q "$hex" /proc/net/tcp /proc/net/tcp6; then port=$candidate; break; fi
done
[ -n "$port" ] || { echo "no free port"; exit 1; }

read -r display vnc_pid < <("$top/tools/vnc_display.sh" "$port" 800x600) || { echo "vnc_display.sh failed"; exit 1; }

# The station in a program folder of its own (it writes beside its executable).
cp -a "$(dirname "$station")" "$work/qervo"
mkdir "$work/ports"
env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY="$display" STATION_PORTS="$work/ports" \
  "$work/qervo/$(basename "$station")" >"$work/station.log" 2>&1 &
station_pid=$!

# Listening sockets of a process, as "address:port", from the machine's tables.
listeners() {
  local pid=$1 inodes
  inodes=$(ls -l "/proc/$pid/fd" 2>/dev/null | sed -n 's/.*socket:\[\([0-9]*\)\].*/\1/p' | sort -u)
  [ -n "$inodes" ] || return 0
  awk -v inodes="$(echo $inodes)" '
    BEGIN { n = split(inodes, list, " "); for (i = 1; i <= n; i++) held[list[i]] = 1 }
    FNR > 1 && $4 == "0A" && ($10 in held) { print $2 }' /proc/net/tcp /proc/net/tcp6
}
is_loopback() {
  case "${1%:*}" in
    0100007F | 00000000000000000000000001000000) return 0 ;;
    *) return 1 ;;
  esac
}

# Give the station time to come up on the display (its window, its timers).
for _ in $(seq 30); do
  kill -0 "$station_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$station_pid" 2>/dev/null || { echo "the station ended:"; cat "$work/station.log"; exit 1; }

status=0
vnc_seen=0
for pid in "$vnc_pid" "$station_pid"; do
  for address in $(listeners "$pid"); do
    if ! is_loopback "$address"; then
      echo "process $pid listens on $address, beyond loopback"
      status=1
    fi
    [ "${address#*:}" = "$(printf '%04X' "$port")" ] && vnc_seen=1
  done
done
if [ "$vnc_seen" != 1 ]; then
  echo "the VNC port $port is not served on loopback"
  status=1
fi
[ "$status" = 0 ] && echo "VNC on loopback port $port only; the station on $display listens nowhere"
exit $status
