#!/usr/bin/env bash
# Installs the build into a staging directory and checks what a technician's
# machine gets: the file list, the technicians' guide, the desktop entry and
# the AppStream metainfo by their validators, the udev rule's syntax and content, and that the
# installed command line runs.
# Usage: check_install.sh BUILD_DIR
set -euo pipefail
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

fail() { echo "check_install: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$stage/usr" >/dev/null

expected="usr/bin/pelorus-wifi
usr/bin/pelorus-wifi-update
usr/lib/udev/rules.d/60-pelorus-wifi.rules
usr/share/applications/ru.pelorus.WifiUpdate.desktop
usr/share/doc/pelorus-wifi/README.ru.txt.gz
usr/share/doc/pelorus-wifi/changelog.gz
usr/share/doc/pelorus-wifi/copyright
usr/share/icons/hicolor/scalable/apps/ru.pelorus.WifiUpdate.svg
usr/share/man/man1/pelorus-wifi-update.1.gz
usr/share/man/man1/pelorus-wifi.1.gz
usr/share/man/ru/man1/pelorus-wifi-update.1.gz
usr/share/man/ru/man1/pelorus-wifi.1.gz
usr/share/metainfo/ru.pelorus.WifiUpdate.metainfo.xml"
actual=$(cd "$stage" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
if [ "$actual" != "$expected" ]; then
  diff <(echo "$expected") <(echo "$actual") >&2 || true
  fail "the installed files differ from the list above (< expected, > installed)"
fi
for program in pelorus-wifi pelorus-wifi-update; do
  [ -x "$stage/usr/bin/$program" ] || fail "$program is not executable"
done

desktop-file-validate "$stage/usr/share/applications/ru.pelorus.WifiUpdate.desktop" \
  || fail "desktop-file-validate refused the desktop entry"
appstreamcli validate --no-net "$stage/usr/share/metainfo/ru.pelorus.WifiUpdate.metainfo.xml" >/dev/null \
  || fail "appstreamcli refused the metainfo"
gzip -t "$stage/usr/share/doc/pelorus-wifi/changelog.gz" || fail "changelog.gz is no gzip file"
# The guide is the one text the Windows packages carry too: the source's bytes.
guide="$(dirname "$0")/../../docs/technicians-guide.ru.md"
zcat "$stage/usr/share/doc/pelorus-wifi/README.ru.txt.gz" | cmp -s - "$guide" \
  || fail "README.ru.txt.gz is not docs/technicians-guide.ru.md"
# The manual pages as man reads them (lintian's own check): no warning.
for page in "$stage"/usr/share/man/man1/*.gz "$stage"/usr/share/man/ru/man1/*.gz; do
  warnings=$(zcat "$page" | LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
    man --warnings -E UTF-8 -l -Tutf8 -Z - 2>&1 >/dev/null) || fail "man could not read $page"
  [ -z "$warnings" ] || fail "man warns about $page: $warnings"
done

# The rule: every line a comment or KEY OP "value" pairs joined by ", ".
rule="$stage/usr/lib/udev/rules.d/60-pelorus-wifi.rules"
pair='(ACTION|SUBSYSTEM|KERNEL|ATTRS\{[A-Za-z_]+\}|ENV\{[A-Z_]+\}|TAG|SYMLINK)(==|!=|=|\+=)"[^"]*"'
n=0
while IFS= read -r line; do
  n=$((n + 1))
  case "$line" in ''|'#'*) continue ;; esac
  echo "$line" | grep -Eq "^$pair(, $pair)*\$" || fail "rule line $n is not udev syntax: $line"
done <"$rule"
match='SUBSYSTEM=="tty", ATTRS{idVendor}=="2184", ATTRS{idProduct}=="0011"'
for wanted in 'TAG+="uaccess"' 'ENV{ID_MM_DEVICE_IGNORE}="1"' 'SYMLINK+="pelorus-$attr{serial}"'; do
  grep -F "$match" "$rule" | grep -Fq "$wanted" || fail "the rule does not set $wanted for the device"
done
if udevadm verify --help >/dev/null 2>&1; then
  udevadm verify "$rule" || fail "udevadm verify refused the rule"
fi

"$stage/usr/bin/pelorus-wifi" --help | grep -q "ports" || fail "the installed pelorus-wifi does not run"
echo "check_install: the staged install is complete and valid"
