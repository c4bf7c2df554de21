#!/usr/bin/env bash
# build-msi.sh FOLDER VERSION OUT.msi: the Windows Installer package of the
# programs and README.txt that scripts/build-windows.sh staged in FOLDER, as
# version VERSION (the project's; the Wine tests build an older one too),
# from packaging/windows/pelorus-wifi.wxs with wixl. Prints OUT.msi's path.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
stage=$(realpath "$1")
version=$2
out=$(realpath -m "$3")

# wixl looks for the files it packs in its current folder only.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$stage"/pelorus-wifi.exe "$stage"/pelorus-wifi-update.exe "$stage"/README.txt "$root/win/pelorus.ico" "$work/"
rm -f "$out"
(cd "$work" && wixl --arch x64 --define Version="$version" --output "$out" "$root/packaging/windows/pelorus-wifi.wxs")

# The Russian texts, in the database's code page 1251 (wixl leaves the
# code page neutral and drops any text outside ASCII).
printf '\r\n\r\n1251\t_ForceCodepage\r\n' >"$work/_ForceCodepage.idt"
msibuild "$out" -i "$work/_ForceCodepage.idt"
while IFS= read -r query; do
  msibuild "$out" -q "$query"
done < <(grep -v -e '^--' -e '^$' "$root/packaging/windows/russian-texts.sql")
echo "$out"
