#!/bin/sh
# Renders the same MIDI files with the same banks and settings through the
# Linux plug-in (natively) and through the Windows DLL (under Wine), each
# with the project's renderer, and compares the samples.
#   compare_renders.sh LINUX_BUILD WINE RENDER_EXE DLL COMPARE_EXE WORK_DIR
set -e
linux="$1" wine="$2" render_exe="$3" dll="$4" compare_exe="$5" work="$6"
mkdir -p "$work"
"$linux/tools/demobank/vstklm-demobank" "$work/demo.sf2" >/dev/null
"$linux/tools/midigen/vstklm-midigen" demo "$work/demo.mid" >/dev/null
"$linux/tools/midigen/vstklm-midigen" dense "$work/dense.mid" >/dev/null
gm=/usr/share/sounds/sf2/FluidR3_GM.sf2
[ -f "$gm" ] || gm="$work/demo.sf2"

status=0
run() {
  name=$1 bank=$2 song=$3; shift 3
  "$linux/tools/render/vstklm-render" -q -p "$linux/plugin/VSTKLM.so" -b "$bank" --format float "$@" \
    "$song" "$work/$name-linux.wav"
  "$wine" "$render_exe" -q -p "$dll" -b "$bank" --format float "$@" "$song" "$work/$name-windows.wav"
  printf '%s: ' "$name"
  "$wine" "$compare_exe" "$work/$name-linux.wav" "$work/$name-windows.wav" || status=1
}
run demo "$work/demo.sf2" "$work/demo.mid" --reverb 4 --loudness 3
run dense "$gm" "$work/dense.mid" --reverb 5 -r 48000 --block 97
exit $status
