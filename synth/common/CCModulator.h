// One SoundFont modulator as the engine evaluates it.
#pragma once

#include <cstdint>

namespace vstklm {

/// A decoded SoundFont modulator: a primary source with its curve, an
/// optional secondary (amount) source with its curve, the destination
/// generator and the amount in the destination's unit.
///
/// Source codes: bit 7 set = MIDI controller (controller c is 128 + c);
/// otherwise 0 none, 2 note-on velocity, 3 key number, 10 polyphonic
/// pressure, 13 channel pressure, 14 pitch wheel, 16 pitch-wheel
/// sensitivity. Curve codes 0..15 = direction + 2 * polarity + 4 * type
/// (0 linear, 1 concave, 2 convex, 3 switch).
///
/// Voices reference these records, never own them: they live in the bank's
/// zone tables or in the built-in default modulator tables.
struct TCCModulator {
  int16_t Amount;
  uint8_t GenOp;
  uint8_t Source1;
  uint8_t Curve1;
  uint8_t Source2;
  uint8_t Curve2;
};
using PCCModulator = const TCCModulator*;

/// Source codes of the general (non-controller) modulator sources.
enum TModSource : uint8_t {
  msNone = 0,
  msVelocity = 2,
  msKey = 3,
  msPolyPressure = 10,
  msChannelPressure = 13,
  msPitchWheel = 14,
  msPitchWheelSensitivity = 16,
  msController = 128,
};

}  // namespace vstklm
