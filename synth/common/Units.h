// The unit constants of the engine: cents, centibels, absolute cents, the
// LFO period and the controller value curve.
#pragma once

#include "synth/common/LookupTables.h"

namespace vstklm {

/// 2^(1/1200): one cent as a ratio; x cents (or timecents) is kCent^x.
constexpr double kCent = 1.000577789;
/// 10^(1/200): x centibels of attenuation is kCentibel^(-x).
constexpr double kCentibel = 1.011579454;
/// The reference frequency of absolute cents, Hz.
constexpr double kAbsCentHz = 8.176;
/// One period of the LFO sine table in a phase with 16 fractional bits.
constexpr double kLfoPeriodPhase = kLfoSineSize * 65536.0;
/// 1 / 127²: a controller value v as the factor v² / 127² (volume,
/// expression, polyphonic pressure).
constexpr double kSquare127 = 6.2000124000248e-05;

}  // namespace vstklm
