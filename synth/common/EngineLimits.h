// The sizes of the engine's fixed tables, shared by its parts and by the
// plug-in object that owns them.
#pragma once

#include <cstdint>

namespace vstklm {

/// Number of MIDI channels.
constexpr int kNumChannels = 16;
/// The drum channel (MIDI channel 10): bank numbers there are raised by 128.
constexpr int kDrumChannel = 9;
/// Frames the render buffers hold; longer blocks are rendered in pieces.
constexpr int kMaxBlockFrames = 4096;
/// Declared note slots; at most kMaxNoteSlotsInUse are ever used.
constexpr int kNumNoteSlots = 8191;
constexpr int kMaxNoteSlotsInUse = 4096;
/// Entries of an amounts array handed to ApplyModulators.
constexpr int kModAmounts = 1000;

}  // namespace vstklm
