#!/usr/bin/env bash
# wine_prefix.sh start|stop DIR [headless]: makes a fresh Wine prefix in DIR
# and keeps its server running (wineserver -p) so each program the tests
# start under Wine comes up quickly; stop ends that server. A headless
# prefix draws its windows nowhere (Wine's null display driver): a window
# started there works without an X server.
set -euo pipefail
action=$1
prefix=$2
export WINEPREFIX=$prefix WINEDEBUG=-all
# No .NET or HTML engine: a console program needs neither, and their
# installers would only slow the prefix down.
export WINEDLLOVERRIDES="mscoree,mshtml="

case $action in
  start)
    wineserver -k 2>/dev/null || true
    rm -rf "$prefix"
    mkdir -p "$prefix"
    # The server and the services that wineboot starts outlive this script:
    # they must not hold its output open (ctest waits for it to close).
    wineserver -p </dev/null >/dev/null 2>&1
    wineboot -i </dev/null >/dev/null 2>&1
    if [ "${3:-}" = headless ]; then
      wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >/dev/null 2>&1
      # The desktop made at boot keeps the driver it found then.
      wineserver -k 2>/dev/null || true
      wineserver -p </dev/null >/dev/null 2>&1
    fi
    echo "wine prefix ready in $prefix"
    ;;
  stop)
    wineserver -k 2>/dev/null || true
    echo "wine server of $prefix stopped"
    ;;
  *)
    echo "usage: $0 start|stop DIR [headless]" >&2
    exit 2
    ;;
esac
