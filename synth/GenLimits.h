// Minimum, maximum and default of each generator, as the engine reads them.
#pragma once

#include <cstdint>

#include "soundfont/GeneratorLimits.h"

namespace vstklm {

inline int32_t GenMin(int gen) { return GeneratorLimits[gen].Min; }
inline int32_t GenMax(int gen) { return GeneratorLimits[gen].Max; }
inline int32_t GenDefault(int gen) { return GeneratorLimits[gen].Default; }

/// Limits `value` to the generator's range (generators outside 0 to 58
/// leave it as it is).
inline void ClampGen(int gen, int32_t& value) {
  if (gen < 0 || gen >= kGenSlots) return;
  if (value < GenMin(gen)) value = GenMin(gen);
  else if (value > GenMax(gen)) value = GenMax(gen);
}

}  // namespace vstklm
