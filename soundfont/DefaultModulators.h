// The built-in modulators that instrument zones get unless they define
// their own, and the controllers that never drive a voice modulator.
#pragma once

#include <cstdint>

#include "synth/common/CCModulator.h"

namespace vstklm {

/// Note-on modulators: velocity to attenuation (concave, negative) and
/// velocity to filter cutoff (linear, negative).
inline constexpr TCCModulator DefaultNoteOnModulators[2] = {
    {960, 48, 2, 5, 0, 0},
    {-2400, 8, 2, 1, 0, 0},
};

/// Controller-time modulators: modulation wheel and channel pressure to
/// vibrato depth, pitch wheel (scaled by its sensitivity) to fine tune.
inline constexpr TCCModulator DefaultVoiceModulators[3] = {
    {50, 6, 129, 0, 0, 0},
    {50, 6, 13, 0, 0, 0},
    {12700, 52, 14, 2, 16, 0},
};

/// A set of MIDI controller numbers 0 to 127.
struct TControllerSet {
  uint64_t Bits[2];
  constexpr bool Contains(unsigned cc) const {
    return cc < 128 && ((Bits[cc >> 6] >> (cc & 63)) & 1u) != 0;
  }
};

namespace detail {
constexpr TControllerSet MakeNonModulatingControllers() {
  TControllerSet s{{0, 0}};
  auto add = [&s](unsigned cc) { s.Bits[cc >> 6] |= uint64_t{1} << (cc & 63); };
  for (unsigned cc : {0u, 5u, 6u, 7u, 8u, 10u, 11u, 65u, 84u, 98u, 99u, 100u, 101u}) add(cc);
  for (unsigned cc = 32; cc <= 63; ++cc) add(cc);
  for (unsigned cc = 120; cc <= 127; ++cc) add(cc);
  return s;
}
}  // namespace detail

/// Controllers that never drive a voice modulator: bank select, portamento
/// time, data entry, volume, balance, pan, expression, the LSBs 32-63,
/// portamento switch and control, (N)RPN numbers and the channel mode
/// messages 120-127.
inline constexpr TControllerSet NonModulatingControllers = detail::MakeNonModulatingControllers();

}  // namespace vstklm
