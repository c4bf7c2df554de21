#!/usr/bin/env bash
# Builds the command line and the window for 64-bit Windows (MinGW-w64,
# static: no DLL beside them), and the window's test driver, and packs the
# two programs with the technicians' guide (docs/technicians-guide.ru.md,
# as README.txt) twice: into
# build-windows/pelorus-wifi-windows.zip for portable use, and into the
# installer build-windows/pelorus-wifi-windows.msi for a workplace
# (scripts/build-msi.sh). Prints the zip's path, then the installer's.
# PELORUS_WINDOWS_BUILD_DIR overrides build-windows/.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${PELORUS_WINDOWS_BUILD_DIR:-build-windows}

bash scripts/install-deps.sh

echo "== build $build (x86_64-w64-mingw32)" >&2
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELORUS_WERROR=ON \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-mingw64.cmake" "${launcher[@]}" >/dev/null
# Build output to standard error: standard output carries only the zip's path.
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" \
  --target pelorus-wifi pelorus-wifi-update pelorus-window-driver >&2

cli="$build/cli/pelorus-wifi.exe"
window="$build/win/pelorus-wifi-update.exe"
# Only Windows' own DLLs may be named: anything else would have to ship too.
for exe in "$cli" "$window"; do
  imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
  for dll in $imports; do
    case $dll in
      kernel32.dll|msvcrt.dll|advapi32.dll|setupapi.dll|shell32.dll|user32.dll) ;;
      gdi32.dll|comctl32.dll|comdlg32.dll) ;;
      *) echo "build-windows: $exe needs $dll" >&2; exit 1 ;;
    esac
  done
done

stage="$build/pelorus-wifi-windows"
rm -rf "$stage" "$stage.zip" "$stage.msi"
mkdir -p "$stage"
x86_64-w64-mingw32-strip -o "$stage/pelorus-wifi.exe" "$cli"
x86_64-w64-mingw32-strip -o "$stage/pelorus-wifi-update.exe" "$window"
# The technicians' guide is the package's README; Windows' Notepad reads
# CR LF best.
sed 's/$/\r/' docs/technicians-guide.ru.md >"$stage/README.txt"
(cd "$build" && zip -q -r -X pelorus-wifi-windows.zip pelorus-wifi-windows)
realpath "$stage.zip"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
bash scripts/build-msi.sh "$stage" "$version" "$stage.msi"
