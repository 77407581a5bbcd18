// Load-time normalisation of instrument-zone time and frequency values.
#pragma once

#include <cstdint>

namespace vstklm {

/// Clamps a time or frequency generator value to its limits; a value within
/// them is rounded to the timecent or absolute-cent value nearest to its
/// time or frequency written with four significant digits (4336 absolute
/// cents, 1016.2 Hz, become 4337, 1016 Hz). Other generators pass as given.
int16_t QuantiseGenerator(unsigned gen, int16_t value);

/// Splits a 16-bit SoundFont modulator source operator into the engine's
/// source code (its low byte) and curve code (4 x type + direction +
/// 2 x polarity; 0 for a type above 3).
struct TModSourceCode {
  uint8_t Source;
  uint8_t Curve;
};
constexpr TModSourceCode DecodeModSource(uint16_t op) {
  unsigned type = op >> 10;
  unsigned direction = (op >> 8) & 1u;
  unsigned polarity = (op >> 9) & 1u;
  uint8_t curve = type <= 3 ? static_cast<uint8_t>(4 * type + direction + 2 * polarity) : uint8_t{0};
  return {static_cast<uint8_t>(op & 0xFF), curve};
}

}  // namespace vstklm
