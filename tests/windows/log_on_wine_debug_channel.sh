#!/bin/sh
# The plug-in's log reaches the debugger output for real: Wine prints what a
# program sends with OutputDebugString on its "seh" debug channel.
#   log_on_wine_debug_channel.sh WINE RENDER_EXE DLL DEMOBANK_EXE MIDIGEN_EXE WORK_DIR
set -e
wine="$1" render_exe="$2" dll="$3" demobank_exe="$4" midigen_exe="$5" work="$6"
mkdir -p "$work"
"$wine" "$demobank_exe" "$work/demo.sf2" >/dev/null
"$wine" "$midigen_exe" demo "$work/demo.mid" >/dev/null
WINEDEBUG=-all,warn+seh "$wine" "$render_exe" -q -p "$dll" -b "$work/demo.sf2" "$work/demo.mid" \
  "$work/demo.wav" 2>"$work/seh.txt"
status=0
for line in 'GetModuleName=VSTKLM.dll' 'Init0 OK' '= AVstXSynth.Create =' 'host=vstklm-render' \
            '======= Destroy done =======' 'DLL closed'; do
  if ! grep -q "OutputDebugString.*\"$line\\\\n\"" "$work/seh.txt"; then
    echo "not on the debug channel: $line"
    status=1
  fi
done
[ $status -eq 0 ] && echo "every line seen on the debug channel"
exit $status
