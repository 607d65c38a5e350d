#!/usr/bin/env bash
# Installs what is missing, builds, and starts the QERVO station together with
# the analyzer simulator. The simulator enters itself as COM5 in a STATION_PORTS
# folder with a device text naming an STMicroelectronics device, so the
# station's automatic search finds it: press Connect, then Measure, then Start.
#
# With --breath the Breath station starts instead, with the simulator speaking
# the Breath protocol on COM5 (port index 4, the default of a new BREATH.CFG).
# The station runs in its program folder, where it keeps BREATH.CFG and Photo/:
# press Measure, type ID1 and NAME1, Measure.
#
# With --camera, two test clips (a moving face and a clock) stand in for
# cameras 0 and 1 (STATION_CAMERAS); switch Web CAM on in the settings (the
# Breath station's Setting: "Use Web CAM") to see the live preview. The
# Breath station's clips are 320 x 240, the size its picture area shows whole.
#
# With --central, a private PostgreSQL, the results page on 127.0.0.1:8080
# with a viewer login, and two QERVO stations and a Breath station (with its
# card reader) shipping their tests to it
# (tools/run-central.sh). With --central --standby, a second private
# PostgreSQL streams from the first as its standby: the stations write to
# whichever is primary, the page reads from the standby.
#
# Without a desktop session (no DISPLAY or WAYLAND_DISPLAY) the station is
# shown over VNC on localhost:5900 instead (tools/vnc_display.sh: TigerVNC's
# Xvnc, loopback only); connect with any VNC viewer on this machine, or from
# another one through an SSH tunnel (ssh -L 5900:localhost:5900 <this machine>).
# Other arguments go to the simulator (build/tools/analyzer_sim/analyzer_sim --help).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

# With --central: a private PostgreSQL, the results page and three stations shipping to it.
if [ "${1:-}" = --central ]; then
  exec bash "$top/tools/run-central.sh" "${@:2}"
fi

station=qervo
with_camera=0
sim_args=()
for arg in "$@"; do
  case "$arg" in
    --breath) station=breath; sim_args+=(--breath) ;;
    --camera) with_camera=1 ;;
    *) sim_args+=("$arg") ;;
  esac
done

"$top/tools/install-deps.sh"
"$top/tools/build.sh"

ports=$(mktemp -d "${TMPDIR:-/tmp}/station-ports-XXXXXX")
cameras=
sim_pid=
vnc_pid=
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  if [ -n "$vnc_pid" ]; then kill "$vnc_pid" 2>/dev/null || true; fi
  rm -rf "$ports"
  if [ -n "$cameras" ]; then rm -rf "$cameras"; fi
}
trap cleanup EXIT INT TERM

if [ "$with_camera" = 1 ]; then
  cameras=$(mktemp -d "${TMPDIR:-/tmp}/station-cameras-XXXXXX")
  clip_size=640x480
  if [ "$station" = breath ]; then clip_size=320x240; fi
  "$top/build/tools/camera_clips/camera_clips" "$cameras" --size "$clip_size"
  export STATION_CAMERAS=$cameras
  echo "Stand-in cameras: $cameras/0 (a moving face) and $cameras/1 (a clock)."
fi

"$top/build/tools/analyzer_sim/analyzer_sim" --folder "$ports" --port 5 "${sim_args[@]}" &
sim_pid=$!
for _ in $(seq 50); do
  [ -e "$ports/COM5" ] && break
  sleep 0.1
done
[ -e "$ports/COM5" ] || { echo "The analyzer simulator did not start." >&2; exit 1; }

export STATION_PORTS=$ports
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  # Served on loopback only: the station's screen shows subjects and results.
  read -r vnc_display vnc_pid < <("$top/tools/vnc_display.sh" 5900 1280x800)
  export DISPLAY=$vnc_display
  echo "No desktop session found: the station is shown over VNC at localhost:5900 (this machine only)."
  echo "From another machine: ssh -L 5900:localhost:5900 <this machine>, then a VNC viewer on localhost:5900."
fi
if [ "$station" = breath ]; then
  echo "Starting the Breath station (close its window or choose Exit to stop)."
  # BREATH.CFG and Photo/ live in the current folder.
  cd "$top/build/stations/breath"
  ./breath
else
  echo "Starting the QERVO station (close its window or choose Exit to stop)."
  "$top/build/stations/qervo/qervo"
fi
