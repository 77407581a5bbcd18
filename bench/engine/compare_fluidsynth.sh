#!/bin/bash
# Renders the three benchmark songs (dense: about 420 voices at once, more
# than fluidsynth's default limit of 256, so it drops voices we play;
# moderate: about 140; traffic: about 140 as well, with the short and
# zero-length notes and the dense controller and pitch-wheel traffic of real
# General MIDI files) with vstklm-render and with the fluidsynth program on
# the same bank, dry and with reverb, and prints wall time, max resident
# memory and realtime factor of each, and the ratio of the factors: once
# with our default tail after the last event, and once with our tail set
# so that our file is as long as fluidsynth's (which renders a longer,
# mostly silent tail), so that both render the same length of audio.
# The dense song runs once more with fluidsynth's voice limit raised.
#
#   bench/engine/compare_fluidsynth.sh [build-dir]
#
# The build directory (default: build, or $VSTKLM_BUILD) must hold built
# vstklm-render, vstklm-midigen and the plug-in. BANK overrides the bank
# (default FluidR3_GM); RUNS sets how many times each program renders each
# song (default 3; the fastest run counts). Target: our realtime factor at
# least 3 times fluidsynth's.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-${VSTKLM_BUILD:-build}}
BANK=${BANK:-/usr/share/sounds/sf2/FluidR3_GM.sf2}
RUNS=${RUNS:-3}
RENDER="$BUILD/tools/render/vstklm-render"
MIDIGEN="$BUILD/tools/midigen/vstklm-midigen"

for tool in "$RENDER" "$MIDIGEN"; do
  [ -x "$tool" ] || { echo "missing $tool (build the tools first)" >&2; exit 1; }
done
command -v fluidsynth >/dev/null || { echo "fluidsynth is not installed" >&2; exit 1; }
[ -f "$BANK" ] || { echo "bank $BANK not found" >&2; exit 1; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
"$MIDIGEN" dense "$WORK/dense.mid"
"$MIDIGEN" moderate "$WORK/moderate.mid"
"$MIDIGEN" traffic "$WORK/traffic.mid"

# Runs a command under /usr/bin/time -v; prints "seconds max-rss-kB".
timed() {
  /usr/bin/time -v -o "$WORK/time.txt" "$@" >/dev/null 2>"$WORK/err.txt" || {
    cat "$WORK/err.txt" >&2
    return 1
  }
  local wall rss
  wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$WORK/time.txt" |
    awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }')
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$WORK/time.txt")
  echo "$wall $rss"
}

# Seconds of audio in a rendered file.
duration() { soxi -D "$1"; }

report() {  # name, wav, "wall rss"
  local name=$1 wav=$2 wall rss secs
  read -r wall rss <<<"$3"
  secs=$(duration "$wav")
  awk -v n="$name" -v w="$wall" -v r="$rss" -v s="$secs" \
    'BEGIN { printf "%-36s %8.2f s audio %8.2f s wall %9d kB max RSS  realtime %7.2fx\n", n, s, w, r, s / w }'
  awk -v w="$wall" -v s="$secs" 'BEGIN { print s / w }' >"$WORK/$name.rt"
}

# The faster of two "seconds rss" results.
faster() { awk -v a="$1" -v b="$2" 'BEGIN { split(a, x, " "); split(b, y, " "); print (b == "" || x[1] <= y[1]) ? a : b }'; }

run_pair() {  # song, label, our reverb option, fluidsynth reverb/chorus flag, fluidsynth options...
  local song=$1 label="$1, $2" ours=$3 fs=$4 t tOurs="" tFs="" tEqual="" tail i
  shift 4
  # Each program runs RUNS times, the two in turn, and its fastest run
  # counts: on a shared machine single runs vary by several per cent.
  for ((i = 0; i < RUNS; i++)); do
    t=$(timed "$RENDER" -q --bank "$BANK" --reverb "$ours" "$WORK/$song.mid" "$WORK/ours-$label.wav")
    tOurs=$(faster "$t" "$tOurs")
    t=$(timed fluidsynth -F "$WORK/fs-$label.wav" -R "$fs" -C "$fs" -o synth.cpu-cores=1 -r 44100 -n -i -q "$@" \
      "$BANK" "$WORK/$song.mid")
    tFs=$(faster "$t" "$tFs")
  done
  # fluidsynth renders a longer tail after the last event (mostly silence)
  # than our default of 2 s. The same renders again with our tail set so
  # that both files are equally long, which compares the same work.
  tail=$(awk -v f="$(duration "$WORK/fs-$label.wav")" -v o="$(duration "$WORK/ours-$label.wav")" \
    'BEGIN { t = f - (o - 2.0); print (t > 0) ? t : 0 }')
  for ((i = 0; i < RUNS; i++)); do
    t=$(timed "$RENDER" -q --bank "$BANK" --reverb "$ours" --tail "$tail" "$WORK/$song.mid" "$WORK/equal-$label.wav")
    tEqual=$(faster "$t" "$tEqual")
  done
  report "vstklm-render ($label)" "$WORK/ours-$label.wav" "$tOurs"
  cp "$WORK/vstklm-render ($label).rt" "$WORK/ours.rt"
  report "vstklm-render ($label, equal length)" "$WORK/equal-$label.wav" "$tEqual"
  cp "$WORK/vstklm-render ($label, equal length).rt" "$WORK/equal.rt"
  report "fluidsynth ($label)" "$WORK/fs-$label.wav" "$tFs"
  cp "$WORK/fluidsynth ($label).rt" "$WORK/fs.rt"
  awk -v a="$(cat "$WORK/ours.rt")" -v e="$(cat "$WORK/equal.rt")" -v b="$(cat "$WORK/fs.rt")" \
    'BEGIN { printf "ratio (%s): %.2f with our 2 s tail, %.2f at equal length (target >= 3)\n\n", "'"$label"'", a / b, e / b }'
}

echo "bank: $BANK"
for song in dense moderate traffic; do
  run_pair "$song" dry 0 0
  run_pair "$song" reverb 1 1
done
# The dense song with fluidsynth's voice limit raised, so that it drops no
# voice and both play the same notes.
run_pair dense "dry, fluidsynth polyphony 4096" 0 0 -o synth.polyphony=4096
