#!/bin/bash
# The main job: installs what is needed, builds the plug-in, builds the
# project's own demo bank and demo MIDI file, renders the demo through the
# built plug-in (loaded through its exported entry, as a host does) and
# draws a spectrogram of the result.
#   BANK=/path/to/bank.sf2 bash tools/demo.sh   renders with another bank
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${VSTKLM_BUILD:-build}

sh tools/install-deps.sh
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DVSTKLM_TESTS=OFF -DVSTKLM_BENCH=OFF >/dev/null
cmake --build "$BUILD" -j "$(nproc)"
if [ -n "${BANK:-}" ]; then
  mkdir -p "$BUILD/demo"
  "$BUILD/tools/midigen/vstklm-midigen" demo "$BUILD/demo/demo.mid"
  "$BUILD/tools/render/vstklm-render" --bank "$BANK" --reverb 4 "$BUILD/demo/demo.mid" "$BUILD/demo/demo.wav"
  sox "$BUILD/demo/demo.wav" -n spectrogram -o "$BUILD/demo/demo.png" -t "VSTKLM demo"
else
  cmake --build "$BUILD" --target demo
fi
echo
echo "Rendered: $BUILD/demo/demo.wav"
echo "Picture:  $BUILD/demo/demo.png"
