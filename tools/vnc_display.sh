#!/usr/bin/env bash
# Starts an X server of TigerVNC (Xvnc, Debian's tigervnc-standalone-server)
# whose screen is served over VNC on loopback only, for a station started
# without a desktop session. Nothing else of it listens on the network: the
# X server takes local connections only (-nolisten tcp), and the VNC port is
# bound to 127.0.0.1 (-localhost). From another machine, reach it through an
# SSH tunnel: ssh -L 5900:localhost:5900 <station machine>, then a VNC viewer
# on localhost:5900 there.
#
#   vnc_display.sh <vnc port> [<width>x<height>]
# Prints "<display> <pid>" (for example ":1 12345") once the server is ready;
# the caller ends it with kill <pid>.
set -euo pipefail
port=${1:?usage: vnc_display.sh <vnc port> [<width>x<height>]}
size=${2:-1280x800}

if ! command -v Xvnc >/dev/null; then
  echo "Xvnc is not installed (package tigervnc-standalone-server)." >&2
  exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/station-vnc-XXXXXX")
trap 'rm -rf "$work"' EXIT
# The server picks a free display and writes its number to descriptor 3.
Xvnc -displayfd 3 -localhost -nolisten tcp -rfbport "$port" -SecurityTypes None \
  -geometry "$size" -depth 24 -AlwaysShared 3>"$work/display" >"$work/log" 2>&1 &
pid=$!
for _ in $(seq 100); do
  if [ -s "$work/display" ]; then
    echo ":$(tr -dc '0-9' <"$work/display") $pid"
    exit 0
  fi
  if ! kill -0 "$pid" 2>/dev/null; then break; fi
  sleep 0.1
done
echo "Xvnc did not start:" >&2
tail -n 20 "$work/log" >&2
kill "$pid" 2>/dev/null || true
exit 1
