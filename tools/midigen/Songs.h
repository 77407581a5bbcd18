// The project's own MIDI files: a short demo piece and three benchmark
// songs, all generated (deterministically) from code.
#pragma once

#include "tools/midi/MidiWriter.h"

namespace vstklm::midigen {

/// A short piece of about half a minute in C major: melody (flute), piano
/// arpeggios with sustain pedal, string pad with expression and volume
/// moves, bass and drums on channel 10, a pitch-bend scoop, a program change
/// to an organ and back, and a closing ritardando.
midi::MidiWriter DemoSong();

/// About 60 s of heavy load on all sixteen channels: long overlapping chords
/// across the keyboard holding well above 100 notes at once, controller
/// sweeps (volume, expression, pan, modulation), pitch-bend ramps, sustain
/// pedals and program changes to varied programs. Built from a fixed seed,
/// so every run writes the same bytes.
midi::MidiWriter DenseSong();

/// The same kind of song played more thinly (shorter chords of fewer
/// notes): with a General MIDI bank of stereo samples about 140 voices
/// sound on average, the load of busy real music.
midi::MidiWriter ModerateSong();

/// About 60 s with the traffic of real General MIDI files, which the two
/// songs above leave out: short and zero-length notes on every channel
/// (staccato chords, strums and muted strokes, grace notes, drum hits held
/// for no time), dense pitch-wheel, modulation-wheel and expression moves,
/// brightness and resonance sweeps, sustain pedals, volume changes and
/// program changes, over keys, bass, guitars, pads, leads, mallets and
/// drums. Built from a fixed seed.
midi::MidiWriter TrafficSong();

}  // namespace vstklm::midigen
