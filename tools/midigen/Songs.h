// The project's own MIDI files: a short demo piece and a dense benchmark
// song, both generated (deterministically) from code.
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

}  // namespace vstklm::midigen
