// Minimum, maximum and default of each generator, as the engine reads them.
#pragma once

#include <cstdint>

#include "soundfont/GeneratorLimits.h"

namespace vstklm {

inline int32_t GenMin(int gen) { return GeneratorLimits[gen].Min; }
inline int32_t GenMax(int gen) { return GeneratorLimits[gen].Max; }
inline int32_t GenDefault(int gen) { return GeneratorLimits[gen].Default; }

}  // namespace vstklm
