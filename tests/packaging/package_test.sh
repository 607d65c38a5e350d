#!/usr/bin/env bash
# The packages as a site receives them: built by CPack from this build,
# checked by lintian, unpacked with dpkg-deb into a scratch root whose program
# files are made read-only, and the stations started from there by an
# unprivileged user against the analyzer simulator. Each station must write
# its files, of the sizes a new station writes, into its own station folder
# and leave the program files as they were.
#   package_test.sh <build folder> <analyzer simulator>
# Exit 77 (skipped) when a tool it needs is missing or it cannot become an
# unprivileged user.
set -euo pipefail
build=$1
sim=$2
skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*"; exit 1; }

for tool in cpack dpkg-deb dpkg-shlibdeps lintian setpriv Xvfb xdotool appstreamcli; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
[ "$(id -u)" -eq 0 ] || skip "the stations' user is switched with setpriv, which needs root"
user=nobody
group=$(id -gn "$user" 2>/dev/null) || skip "there is no user $user"
as_user() { setpriv --reuid "$user" --regid "$group" --clear-groups --reset-env -- "$@"; }
# The same, becoming the command: started with &, $! is the command's own pid.
as_user_exec() { exec setpriv --reuid "$user" --regid "$group" --clear-groups --reset-env -- "$@"; }

work=$(mktemp -d "${TMPDIR:-/tmp}/package-test-XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  sleep 0.5
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "== packages"
cpack --config "$build/CPackConfig.cmake" -B "$work/debs" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack"; }
debs=("$work"/debs/*.deb)
ls -l "${debs[@]}"
for name in qervo-station breath-station station-common station-camera qervo-central; do
  [ -e "$work/debs/${name}_"*.deb ] || fail "no package $name"
done
deb() { echo "$work"/debs/"$1"_*.deb; }

echo "== lintian"
# Errors fail; warnings are shown.
lintian --fail-on error --tag-display-limit 0 "${debs[@]}" || fail "lintian reports errors"

echo "== each package's description"
# Its own synopsis, and a long description indented once (dpkg shows it as is).
synopses=$(for d in "${debs[@]}"; do dpkg-deb -f "$d" Description | sed -n 1p; done)
echo "$synopses"
[ "$(sort <<<"$synopses" | uniq -d)" = "" ] || fail "packages share a synopsis"
for d in "${debs[@]}"; do
  [ "$(dpkg-deb -f "$d" Description | tail -n +2 | grep -c '^  ')" = 0 ] || fail "$(basename "$d"): indented twice"
done
# The analyzer's udev rule comes with one package only.
rules=$(for d in "${debs[@]}"; do dpkg-deb -c "$d" | sed -n "s|.*\(/udev/rules.d/[^ ]*\.rules\)$|$(basename "$d") \1|p"; done)
[ "$(wc -l <<<"$rules")" = 1 ] || fail "the udev rule comes with more than one package: $rules"

echo "== what each package needs"
field() { dpkg-deb -f "$(deb "$1")" "$2"; }
field qervo-station Depends | grep -q 'libqt6widgets6' || fail "qervo-station does not depend on Qt Widgets"
field qervo-station Depends | grep -q 'station-common' || fail "qervo-station does not depend on station-common"
field breath-station Depends | grep -q 'libpcsclite1' || fail "breath-station does not depend on pcsc-lite"
field station-camera Depends | grep -q 'libopencv-videoio' || fail "station-camera does not depend on OpenCV"
for name in qervo-station breath-station; do
  # A station without a camera or the spreadsheet installs and runs.
  ! field "$name" Depends | grep -Eq 'opencv|libreoffice|station-camera' ||
    fail "$name depends on the camera or the spreadsheet"
  field "$name" Recommends | grep -q 'station-camera' || fail "$name does not recommend the camera"
done

echo "== unpacked"
root=$work/root
for d in "${debs[@]}"; do dpkg-deb -x "$d" "$root"; done
for path in usr/bin/qervo usr/bin/breath usr/libexec/stations/station_camera_opencv.so \
            usr/share/qervo-station/Resources/START usr/share/breath-station/Resources/breathlogo.bmp \
            usr/lib/udev/rules.d/70-station-analyzer.rules usr/lib/systemd/user/qervo-station-kiosk.service \
            usr/libexec/stations/station-kiosk usr/share/icons/hicolor/256x256/apps/qervo-station.png \
            usr/share/metainfo/org.example.stations.qervo.metainfo.xml \
            usr/share/metainfo/org.example.stations.breath.metainfo.xml; do
  [ -e "$root/$path" ] || fail "$path is not installed"
done
# A man page for every command.
for command in "$root"/usr/bin/*; do
  [ -e "$root/usr/share/man/man1/$(basename "$command").1.gz" ] || fail "$(basename "$command") has no man page"
done
appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml || fail "appstreamcli validate"
chown -R root:root "$root"
chmod -R a-w "$root"
program_sums() { (cd "$root" && find . -type f -print0 | sort -z | xargs -0 sha256sum); }
program_sums >"$work/before"

echo "== the stations, run by $user"
chmod 755 "$work"
mkdir -p "$work/site"
chown "$user:$group" "$work/site"
# The analyzer simulator as COM5 in a STATION_PORTS folder of its own,
# speaking the protocol of the station named (qervo or breath).
start_simulator() {
  ports=$work/site/ports-$1
  as_user mkdir "$ports"
  local arguments=(--folder "$ports" --port 5)
  if [ "$1" = breath ]; then arguments+=(--breath); fi
  as_user_exec "$sim" "${arguments[@]}" >"$work/sim-$1.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -e "$ports/COM5" ] && break; sleep 0.1; done
  [ -e "$ports/COM5" ] || fail "the analyzer simulator did not start"
}
start_simulator qervo

# Starts a station from the root as the user until `ready` (a shell test)
# holds or 30 s pass, then ends it; its log goes to <log>.log. Further
# arguments: VARIABLE=value for its environment, then its own arguments.
run_station() {
  local program=$1 folder=$2 ready=$3
  shift 3
  local environment=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do environment+=("$1"); shift; done
  if [ "${1:-}" = -- ]; then shift; fi
  as_user_exec env QT_QPA_PLATFORM=offscreen HOME="$work/site" STATION_PORTS="$ports" \
    QT_LOGGING_RULES="*.debug=false" "${environment[@]}" "$root/usr/bin/$program" "$@" \
    >"$folder.log" 2>&1 &
  local pid=$!
  pids+=("$pid")
  for _ in $(seq 300); do
    if eval "$ready"; then break; fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  sleep 0.5
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  eval "$ready" || { cat "$folder.log"; fail "$program in $folder did not get ready"; }
}
size() { stat -c %s "$1" 2>/dev/null || echo 0; }
year=$(date +%Y)

# QERVO on an X server of its own, in the default station folder under the
# user's data home, operated as an operator does: Connect, Measure, Start.
# The buttons' places on a 1024 x 768 screen without a window manager: the
# toolbar's Connect and Measure, then the measure dialog's Start.
home_station=$work/site/.local/share/qervo
log=$work/site/qervo-default.log
as_user_exec sh -c 'exec Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$0" 2>/dev/null' \
  "$work/site/display" >/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/site/display" ] && break; sleep 0.1; done
[ -s "$work/site/display" ] || skip "Xvfb did not start"
display=:$(cat "$work/site/display")
as_user_exec env DISPLAY="$display" QT_QPA_PLATFORM=xcb HOME="$work/site" STATION_PORTS="$ports" DBUS_SESSION_BUS_ADDRESS=disabled: \
  QT_LOGGING_RULES="*.debug=false" "$root/usr/bin/qervo" >"$log" 2>&1 &
station_pid=$!
pids+=("$station_pid")
wait_for() {  # <what> <shell test>: up to 30 s
  for _ in $(seq 300); do eval "$2" && return 0; sleep 0.1; done
  cat "$log"; fail "$1"
}
click() { as_user env DISPLAY="$display" xdotool mousemove "$1" "$2" click 1; }
wait_for "the station did not start" \
  "[ \$(size '$home_station/QERVO.CFG') = 74 ] && [ \$(size '$home_station/Data/QERVO_$year.DAT') = 8 ]"
grep -q "station folder $home_station/ (installed)" "$log" || { cat "$log"; fail "the start is not logged"; }
sleep 1
click 64 30     # Connect
wait_for "no link to the analyzer" "grep -q 'qervo.link: Linked to the analyzer on COM5' '$log'"
click 387 30    # Measure
for _ in $(seq 10); do  # Start, until the analyzer has allowed it
  sleep 2
  grep -q 'Test stored as record 1' "$log" && break
  click 562 84
done
wait_for "no test stored" "grep -q 'qervo.store: Test stored as record 1 in $home_station/Data/QERVO_$year.DAT' '$log'"
[ "$(size "$home_station/Data/QERVO_$year.DAT")" = 72 ] || fail "the data file does not hold the test"
kill "$station_pid"
wait "$station_pid" 2>/dev/null || true

# Two stations from the same program, each with its own folder: by the
# variable and by the option.
as_user mkdir -p "$work/site/first/Data"
# The first station's data file holds one test already; the second starts empty.
as_user sh -c "printf '\001\000\000\000\322\002\226\111' >'$work/site/first/Data/QERVO_$year.DAT'; head -c 64 /dev/zero >>'$work/site/first/Data/QERVO_$year.DAT'"
run_station qervo "$work/site/first" "[ \$(size '$work/site/first/QERVO.CFG') = 74 ]" \
  STATION_FOLDER="$work/site/first"
run_station qervo "$work/site/second" "[ \$(size '$work/site/second/Data/QERVO_$year.DAT') = 8 ]" \
  STATION_FOLDER="$work/site/first" -- --station-folder="$work/site/second"  # the option wins
grep -q "first/Data/QERVO_$year.DAT loaded: 1 records" "$work/site/first.log" ||
  { cat "$work/site/first.log"; fail "the first station did not load its own data file"; }
grep -q "second/Data/QERVO_$year.DAT is new" "$work/site/second.log" ||
  { cat "$work/site/second.log"; fail "the second station did not start its own data file"; }
[ "$(size "$work/site/first/Data/QERVO_$year.DAT")" = 72 ] || fail "the first station's data file changed"
[ "$(size "$work/site/second/Data/QERVO_$year.DAT")" = 8 ] || fail "the second station took the first's data"

# Breath: its 300-entry BREATH.CFG in its station folder, chosen by the variable.
start_simulator breath
run_station breath "$work/site/breath" \
  "[ \$(size '$work/site/breath/BREATH.CFG') = 12036 ] && grep -q 'breath.link: COM5 opened' '$work/site/breath.log'" \
  STATION_FOLDER="$work/site/breath"
grep -q "breath.link: COM5 opened" "$work/site/breath.log" ||
  { cat "$work/site/breath.log"; fail "the Breath station did not log its port"; }

echo "== kiosk: the station under cage's headless back end, started by its user unit's command"
if command -v cage >/dev/null && command -v Xwayland >/dev/null; then
  unit=$root/usr/lib/systemd/user/qervo-station-kiosk.service
  grep -q '^Restart=on-failure$' "$unit" || fail "the kiosk unit does not restart on failure only"
  command=$(sed -n 's/^ExecStart=//p' "$unit")
  # The launcher that hands the station's status through cage (kiosk_restart_test).
  [ "$command" = "/usr/libexec/stations/station-kiosk qervo" ] ||
    fail "the kiosk unit does not start qervo by the kiosk launcher: $command"
  command="$root/usr/libexec/stations/station-kiosk $root/usr/bin/qervo"
  runtime=$work/site/runtime
  as_user mkdir -m 700 "$runtime"
  # shellcheck disable=SC2086  # the unit's command line, split as systemd splits it
  as_user_exec env HOME="$work/site" XDG_RUNTIME_DIR="$runtime" STATION_PORTS="$ports" \
    WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
    QT_LOGGING_RULES="qervo.start.debug=true" $command >"$work/site/kiosk.log" 2>&1 &
  pid=$!
  pids+=("$pid")
  covered() {
    # "Main window x,y WxH on a screen of x,y WxH": the window holds the screen.
    sed -n 's/.*Main window \(.*\) on a screen of \(.*\)/\1 \2/p' "$work/site/kiosk.log" |
      awk '{ split($1, a, ","); split($2, b, "x"); split($3, c, ","); split($4, d, "x");
             if (a[1] <= c[1] && a[2] <= c[2] && b[1] >= d[1] && b[2] >= d[2] && d[1] > 0) found = 1 }
           END { exit !found }'
  }
  for _ in $(seq 200); do covered && break; kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  covered || { cat "$work/site/kiosk.log"; fail "the kiosk station does not cover the screen"; }
  grep 'Main window' "$work/site/kiosk.log" | tail -1
else
  echo "skipped: cage or Xwayland is not installed (Debian packages cage, xwayland)"
fi

echo "== the program files are untouched"
program_sums >"$work/after"
diff "$work/before" "$work/after" || fail "the program files changed"
[ -z "$(find "$root" -newer "$work/before" -print -quit)" ] || fail "something was written under the root"
echo "ok"
