// Module-wide lookup tables of the synthesis engine: velocity, attack and
// release curves, one LFO sine period and three constants. They are built
// once at library load, before any instance exists, and only read later.
#pragma once

#include <cstdint>

namespace vstklm {

/// 1 - velocity gain per MIDI velocity; entry 127 is 0.
constexpr int kVelocityCurveSize = 128;
extern float VelocityCurve[kVelocityCurveSize];
/// Rising attack shape, 0 at index 0 up to 1.0 from index 487 on.
constexpr int kAttackCurveSize = 500;
extern float AttackCurve[kAttackCurveSize];
/// Falling exponential to about 0.001 at index 863, then a straight line
/// down to 0 at index 1184, 0 to the end.
constexpr int kReleaseCurveSize = 1500;
extern float ReleaseCurve[kReleaseCurveSize];
/// One sine period, sin(2 i pi / 1999).
constexpr int kLfoSineSize = 2000;
extern float LfoSine[kLfoSineSize];
/// 1 / sinh(2.5) and 1 / tanh(2.5), for the modulator curves.
extern float SinhNorm;
extern float TanhNorm;
/// 1 / 32767: the mix to the host's range.
extern float OutputScale;

/// Fills ReleaseCurve, OutputScale, LfoSine, SinhNorm, TanhNorm and
/// AttackCurve, in this order.
void BuildEnvelopeTables();
/// Fills VelocityCurve.
void BuildVelocityCurve();

}  // namespace vstklm
