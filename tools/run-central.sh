#!/usr/bin/env bash
# The central results set-up on one machine (run by `bash tools/run.sh --central`):
# a private PostgreSQL with its data in build/central/db (made at the first
# run, kept afterwards), run as the unprivileged `postgres` user when started
# as root, listening on a Unix socket in that folder only; the migrations;
# the results page (qervo-results on 127.0.0.1:8080, logging in as its own
# role page_service) with a viewer account "viewer" whose password is made at
# the first run and kept in build/central/page-viewer (mode 0600); and two
# QERVO stations, "Gate 1" and "Gate 2", each in its own station folder
# (build/central/station-1, -2) with its own analyzer simulator, and one
# Breath station, "Breath 1" (build/central/breath-1), with its simulator
# speaking the Breath protocol and a card reader with a card in its field,
# all shipping their tests. The card reader is pcscd's virtual reader fed by
# our card program, both in a network namespace of their own (as root, with
# pcscd and vsmartcard-vpcd installed), else the simulated reader on the same
# card files. Without a desktop session each station is shown on an Xvnc
# display of its own, served on loopback only (tools/vnc_display.sh, VNC
# ports 5900 to 5902). Ctrl+C or closing the stations ends everything.
#
# With --standby a second private PostgreSQL (build/central/standby, a base
# backup of the first made by `qervo-central make-standby`, Unix socket only)
# streams from the first: the stations connect to "host=<db>,<standby>
# target_session_attrs=read-write" and so find the primary after a failover
# by themselves, and the page reads from the standby while it is one.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
with_standby=0
for arg in "$@"; do
  case "$arg" in
    --standby) with_standby=1 ;;
    *) echo "usage: tools/run-central.sh [--standby]" >&2; exit 2 ;;
  esac
done

"$top/tools/install-deps.sh"
"$top/tools/build.sh"

pgbin=/usr/lib/postgresql/15/bin
central=$top/build/central
db=$central/db
mkdir -p "$central"
as_server=()
if [ "$(id -u)" -eq 0 ]; then
  # The server refuses root.
  as_server=(runuser -u postgres --)
fi

pids=()
station_pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$central"/ports-*
}
trap cleanup EXIT INT TERM

if [ ! -d "$db/data" ]; then
  mkdir -p "$db"
  if [ "${#as_server[@]}" -gt 0 ]; then chown postgres: "$db"; fi
  "${as_server[@]}" "$pgbin/initdb" -D "$db/data" -U qervo_admin -A trust -E UTF8 --locale=C >"$db/initdb.log"
fi
"${as_server[@]}" "$pgbin/postgres" -D "$db/data" -k "$db" -c listen_addresses= >>"$db/server.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  "$pgbin/pg_isready" -q -h "$db" && break
  sleep 0.1
done
"$pgbin/pg_isready" -q -h "$db" || { echo "PostgreSQL did not start: see $db/server.log" >&2; exit 1; }
"$pgbin/psql" -q -h "$db" -U qervo_admin -d postgres -tAc "SELECT 1 FROM pg_database WHERE datname = 'qervo'" | grep -q 1 ||
  "$pgbin/createdb" -h "$db" -U qervo_admin qervo
admin="host=$db user=qervo_admin dbname=qervo"
"$central/qervo-central" --db "$admin" migrate

# The standby: a base backup of the primary, made once, then a server of its
# own streaming from it. A standby that was promoted meanwhile is a second
# primary: it is not started beside the first.
standby=$central/standby
hosts=$db
if [ "$with_standby" -eq 1 ]; then
  if [ ! -d "$standby/data" ]; then
    mkdir -p "$standby"
    "$central/qervo-central" --db "host=$db user=qervo_admin" make-standby "$standby/data" >/dev/null
    if [ "${#as_server[@]}" -gt 0 ]; then chown -R postgres: "$standby"; fi
    chmod 700 "$standby/data"
  elif [ ! -e "$standby/data/standby.signal" ]; then
    echo "$standby was promoted to a primary: remove it (or $db) to start again" >&2
    exit 1
  fi
  "${as_server[@]}" "$pgbin/postgres" -D "$standby/data" -k "$standby" -c listen_addresses= >>"$standby/server.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    "$pgbin/pg_isready" -q -h "$standby" && break
    sleep 0.1
  done
  "$pgbin/pg_isready" -q -h "$standby" || { echo "the standby did not start: see $standby/server.log" >&2; exit 1; }
  hosts=$db,$standby
fi

# The results page: its service role, a viewer account and the service.
"$central/qervo-central" --db "$admin" add-page-service page_service
viewer_file=$central/page-viewer
if [ ! -s "$viewer_file" ]; then
  (umask 077 && head -c 18 /dev/urandom | base64 | tr '+/' 'xy' >"$viewer_file")
  # The password goes in on standard input, never as an argument.
  "$central/qervo-central" --db "$admin" add-page-user viewer auditor <"$viewer_file" ||
    { rm -f "$viewer_file"; exit 1; }
fi
chmod 600 "$viewer_file"
page_port=${RESULTS_PORT:-8080}
cat >"$central/results.conf" <<CONF
# The results page of tools/run.sh --central (loopback only).
connection = host=$hosts user=page_service dbname=qervo
listen = 127.0.0.1:$page_port
CONF
chmod 600 "$central/results.conf"
"$central/qervo-results" --settings "$central/results.conf" >>"$central/results.log" 2>&1 &
pids+=($!)

vnc_port=5900
for n in 1 2; do
  "$central/qervo-central" --db "$admin" add-station "Gate $n" "station_gate$n"
  station=$central/station-$n
  mkdir -p "$station"
  # The program and its Resources; the station's own files stay its own.
  for entry in "$top/build/stations/qervo/"*; do
    case "$(basename "$entry")" in
      QERVO.CFG | CENTRAL.CFG | Data | Photo | AutoMonthlyBackup) ;;
      *) cp -a "$entry" "$station/" ;;
    esac
  done
  printf 'connection = host=%s user=station_gate%s dbname=qervo target_session_attrs=read-write\nstation = Gate %s\n' "$hosts" "$n" "$n" >"$station/CENTRAL.CFG"
  chmod 600 "$station/CENTRAL.CFG"
  ports=$central/ports-$n
  mkdir -p "$ports"
  "$top/build/tools/analyzer_sim/analyzer_sim" --folder "$ports" --port 5 &
  pids+=($!)
  for _ in $(seq 50); do [ -e "$ports/COM5" ] && break; sleep 0.1; done
  platform=()
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    # An X display of its own, its VNC port on loopback only.
    read -r vnc_display vnc_pid < <("$top/tools/vnc_display.sh" "$vnc_port" 1280x800)
    pids+=("$vnc_pid")
    platform=(env "DISPLAY=$vnc_display")
    echo "Gate $n is shown over VNC at localhost:$vnc_port (this machine only)."
    vnc_port=$((vnc_port + 1))
  fi
  STATION_PORTS=$ports "${platform[@]}" "$station/qervo" &
  pids+=($!)
  station_pids+=($!)
done

# The Breath station: its folder with a BREATH.CFG of its own (the card
# system on, Normal mode, subject ID1 NAME1), made once; its simulator; the
# card reader with a card in its field.
"$central/qervo-central" --db "$admin" add-station "Breath 1" station_breath1
breath=$central/breath-1
mkdir -p "$breath"
for entry in "$top/build/stations/breath/"*; do
  case "$(basename "$entry")" in
    BREATH.CFG | CENTRAL.CFG | PROGRAMME.CFG | Data | Photo | AutoMonthlyBackup) ;;
    *) cp -a "$entry" "$breath/" ;;
  esac
done
if [ ! -e "$breath/BREATH.CFG" ]; then
  python3 - "$breath/BREATH.CFG" <<'PY'
import struct, sys
# The settings block: sound, card system, web camera, mode (1 Normal), the
# thresholds, COM5, the speed index, the entry count; then the entries.
settings = struct.pack("<iiiiffiii", 1, 1, 0, 1, 0.05, 0.2, 4, 4, 1)
entry = struct.pack("<10s20sH4si", b"ID1", b"NAME1", 0, bytes(4), 0)
open(sys.argv[1], "wb").write(settings + entry)
PY
fi
printf 'connection = host=%s user=station_breath1 dbname=qervo target_session_attrs=read-write\nstation = Breath 1\n' "$hosts" >"$breath/CENTRAL.CFG"
chmod 600 "$breath/CENTRAL.CFG"
breath_ports=$central/ports-breath
mkdir -p "$breath_ports"
"$top/build/tools/analyzer_sim/analyzer_sim" --breath --folder "$breath_ports" --port 5 &
pids+=($!)
for _ in $(seq 50); do [ -e "$breath_ports/COM5" ] && break; sleep 0.1; done
cards=$central/cards
rm -rf "$cards" && mkdir -p "$cards"
printf 'serial 11 22 33 44\ntype 2\n' >"$cards/badge"
ln -s badge "$cards/field"
card_env=(STATION_CARDS="$cards")
pcsc=$central/pcsc
vpcd_driver=/usr/lib/pcsc/drivers/serial/libifdvpcd.so
if [ "$(id -u)" -eq 0 ] && [ -x /usr/sbin/pcscd ] && [ -r "$vpcd_driver" ] &&
  unshare --net true 2>/dev/null; then
  rm -rf "$pcsc" && mkdir -p "$pcsc/readers"
  printf 'FRIENDLYNAME "Virtual PCD"\nDEVICENAME /dev/null:35963\nLIBPATH %s\nCHANNELID 35963\n' \
    "$vpcd_driver" >"$pcsc/readers/vpcd"
  # pcscd and the card program talk over TCP in a network holding only
  # loopback; the station reaches pcscd through its socket file.
  # pcscd takes its socket from its starter (as from systemd): a file beside
  # its readers, outside the namespace.
  unshare --net -- bash -c '
    ip link set lo up 2>/dev/null || true
    python3 -c "
import os, socket, sys
listening = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
listening.bind(sys.argv[1] + \"/pcscd.comm\")
listening.listen(16)
os.dup2(listening.fileno(), 3)
os.environ.update(LISTEN_FDS=\"1\", LISTEN_PID=str(os.getpid()))
os.execv(\"/usr/sbin/pcscd\", [\"pcscd\", \"--foreground\", \"--config\", sys.argv[1] + \"/readers\"])
" "$1" >"$1/pcscd.log" 2>&1 &
    reader=$!
    sleep 0.5
    "$2" --port 35963 --cards "$3" >"$1/card_sim_vpcd.log" 2>&1 &
    card=$!
    trap "kill $reader $card 2>/dev/null" EXIT TERM INT
    wait' _ \
    "$pcsc" "$top/build/tools/card_sim_vpcd/card_sim_vpcd" "$cards" &
  pids+=($!)
  for _ in $(seq 50); do [ -S "$pcsc/pcscd.comm" ] && break; sleep 0.1; done
  if [ -S "$pcsc/pcscd.comm" ]; then
    card_env=(PCSCLITE_CSOCK_NAME="$pcsc/pcscd.comm")
    echo "Breath 1 reads cards through pcscd's virtual reader (card files in $cards)."
  fi
fi
platform=()
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  read -r vnc_display vnc_pid < <("$top/tools/vnc_display.sh" "$vnc_port" 1280x800)
  pids+=("$vnc_pid")
  platform=(env "DISPLAY=$vnc_display")
  echo "Breath 1 is shown over VNC at localhost:$vnc_port (this machine only)."
fi
# BREATH.CFG and Photo/ live in the current folder.
(cd "$breath" && env STATION_PORTS="$breath_ports" "${card_env[@]}" "${platform[@]}" ./breath) &
pids+=($!)
station_pids+=($!)

echo
echo "Results page: http://127.0.0.1:$page_port/ (this machine only; from another one: ssh -L $page_port:localhost:$page_port <this machine>)"
echo "  sign in as viewer, password $(cat "$viewer_file") (kept in $viewer_file)"
echo "Central database: psql \"$admin\""
echo "  SELECT station, subject_id, test_time, value FROM qervo.test ORDER BY arrival DESC LIMIT 20;"
echo "Each QERVO station: Connect, Measure, Start; its status bar shows \"Central: up to date\"."
echo "Breath 1: Measure, type ID1 and NAME1, Measure (the card in $cards/field is read while it is idle)."
if [ "$with_standby" -eq 1 ]; then
  echo "Standby: psql \"host=$standby user=qervo_admin dbname=qervo\"; its state: $central/qervo-central --db \"host=$db user=qervo_admin dbname=qervo\" replication"
  echo "  a failover: kill -9 the primary's processes, then"
  echo "  $central/qervo-central --db \"host=$standby user=qervo_admin dbname=qervo\" promote"
fi
wait "${station_pids[@]}"
