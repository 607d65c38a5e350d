#!/usr/bin/env bash
# The qervo-central package as a site receives it: built by CPack from this
# build (that package alone), checked by lintian (no error or warning),
# unpacked with dpkg-deb into a fresh root, its files, settings and man pages
# where they belong, its systemd units verified by systemd-analyze against
# that root. The caller (central_package_test) then starts the units'
# commands from the root against a private PostgreSQL.
#   central_package_test.sh <build folder> <root to unpack into>
# Exit 77 (skipped) when a tool it needs is missing.
set -euo pipefail
build=$1
root=$2
skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*"; exit 1; }

for tool in cpack dpkg-deb lintian systemd-analyze man; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/central-package-XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "== the package"
cpack --config "$build/CPackConfig.cmake" -B "$work/debs" -D CPACK_COMPONENTS_ALL=qervo-central \
  >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(echo "$work"/debs/qervo-central_*.deb)
[ -f "$deb" ] || fail "no package qervo-central"
dpkg-deb -I "$deb"
dpkg-deb -c "$deb"

echo "== lintian"
lintian --fail-on error,warning --tag-display-limit 0 "$deb" || fail "lintian reports errors or warnings"

echo "== its description and what it needs"
description=$(dpkg-deb -f "$deb" Description)
[[ $(head -1 <<<"$description") == "central results database and results page of the QERVO stations" ]] ||
  fail "the synopsis is not the package's own: $(head -1 <<<"$description")"
[ "$(tail -n +2 <<<"$description" | grep -c '^  ')" = 0 ] || fail "the long description is indented twice"
dpkg-deb -f "$deb" Depends | grep -q 'libpq5' || fail "qervo-central does not depend on libpq"
dpkg-deb -f "$deb" Depends | grep -q 'adduser' || fail "qervo-central does not depend on adduser"

echo "== unpacked into a fresh root"
dpkg-deb -x "$deb" "$root"
dpkg-deb -e "$deb" "$work/control"
for path in usr/bin/qervo-central usr/bin/qervo-results \
            usr/lib/systemd/system/qervo-results.service usr/lib/systemd/system/qervo-retain.service \
            usr/lib/systemd/system/qervo-retain.timer etc/qervo/results.conf etc/qervo/central.env \
            usr/share/man/man1/qervo-central.1.gz usr/share/man/man1/qervo-results.1.gz \
            usr/share/doc/qervo-central/copyright; do
  [ -e "$root/$path" ] || fail "$path is not installed"
done
# The settings are dpkg's conffiles; the postinst makes the service's user and
# gives it its settings to read, root alone may change them.
diff <(sort "$work/control/conffiles") <(printf '/etc/qervo/central.env\n/etc/qervo/results.conf\n') ||
  fail "the settings are not the package's conffiles"
# (continued lines joined)
sed -e ':a' -e '/\\$/N; s/\\\n//; ta' "$work/control/postinst" | grep -q 'adduser --system .* qervo-results$' ||
  fail "no system user made"
grep -q 'chown root:qervo-results /etc/qervo/results.conf' "$work/control/postinst" &&
  grep -q 'chmod 0640 /etc/qervo/results.conf' "$work/control/postinst" ||
  fail "the postinst does not give the settings their owner and mode"
sh -n "$work/control/postinst" || fail "the postinst is no sound shell script"
for page in qervo-central qervo-results; do
  man --warnings -l "$root/usr/share/man/man1/$page.1.gz" >/dev/null 2>"$work/man.log" ||
    fail "man cannot show $page"
  [ ! -s "$work/man.log" ] || { cat "$work/man.log"; fail "the man page of $page has faults"; }
done

echo "== the units"
units=$root/usr/lib/systemd/system
# Against a copy of the root with systemd's own units beside the package's
# (the targets they name), the commands and man pages looked up in the root.
verify=$work/verify-root
cp -a "$root" "$verify"
cp -an /usr/lib/systemd/system/. "$verify/usr/lib/systemd/system/"
vunits=$verify/usr/lib/systemd/system
MANPATH=$verify/usr/share/man systemd-analyze verify --root="$verify" "$vunits/qervo-results.service" \
  "$vunits/qervo-retain.service" "$vunits/qervo-retain.timer" >"$work/verify.log" 2>&1 ||
  { cat "$work/verify.log"; fail "systemd-analyze verify"; }
[ ! -s "$work/verify.log" ] || { cat "$work/verify.log"; fail "systemd-analyze verify has remarks"; }
service=$units/qervo-results.service
for line in User=qervo-results ProtectSystem=strict NoNewPrivileges=yes ProtectHome=yes PrivateTmp=yes \
            PrivateDevices=yes CapabilityBoundingSet= 'SystemCallFilter=@system-service' \
            'RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6'; do
  grep -qxF "$line" "$service" || fail "the results service lacks $line"
done
grep -qx 'OnCalendar=daily' "$units/qervo-retain.timer" || fail "the retention is not daily"
echo "ok"
