#!/bin/bash
# Runs the Windows build's tests under Wine in a fresh Wine prefix of their
# own: every test without a display first, then the desktop tests (label
# "desktop") on an Xvfb display of their own. Everything this starts (the
# prefix's wineserver and its services, Xvfb) is stopped again at the end.
#   run-under-wine.sh WINDOWS_BUILD_DIR [JOBS]
set -euo pipefail
build=$(cd "$1" && pwd)
jobs=${2:-$(nproc)}

prefix=$(mktemp -d /tmp/vstklm-wine-XXXXXX)
xvfb_pid=""
cleanup() {
  WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$prefix"
}
trap cleanup EXIT

export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko installers: nothing here needs them.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

# The server stays up between the test programs (each starts in a fraction
# of a second then), and the prefix's services are started now, with their
# output in a file, so that none of them holds a test's output pipe open.
wineserver -p
wine wineboot --init >"$build/wineboot.log" 2>&1

# A test program that Wine fails to start at all (seen once under heavy
# load: no output, 0.01 s) is run once more; a test that fails when it runs
# fails the same way the second time and still fails the step.
cd "$build"
ctest --output-on-failure -j "$jobs" -LE desktop --timeout 600 --repeat until-pass:2

# A display of its own for the windows; -displayfd picks a free number.
exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 1280x1024x24 -nolisten tcp >"$build/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r -t 20 display <&"$fd" || { echo "Xvfb did not start"; exit 1; }
# The prefix's desktop was started without a display: start it anew with one.
wineserver -k
export DISPLAY=":$display"
wineserver -p
wine wineboot >>"$build/wineboot.log" 2>&1
ctest --output-on-failure -j "$jobs" -L desktop --timeout 600 --repeat until-pass:2
