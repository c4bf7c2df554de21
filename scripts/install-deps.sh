#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the demo need.
# Quick and silent when they are all present already.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-serialport-dev libgl1-mesa-dev qt6-translations-l10n
  libgtest-dev libgmock-dev
  libcli11-dev
  desktop-file-utils appstream dpkg-dev lintian gzip
  binutils-xtensa-lx106 gcc-xtensa-lx106 qemu-system-misc
  rapidjson-dev
  libssl-dev
  libudev-dev
  fonts-dejavu-core
  g++-mingw-w64-x86-64 zip wixl msitools
  wine wine64
  xvfb
  clang libclang-rt-14-dev
  zlib1g-dev libz-mingw-w64-dev
  picolibc-xtensa-lx106-elf
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "installing: ${missing[*]}" >&2
if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
else
  SUDO=
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
