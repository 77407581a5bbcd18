// The envelope times a voice's builder and its setters derive from
// generator values alike: the delay in samples and the attack's shape.
#pragma once

#include <cstdint>

#include "synth/EngineMath.h"
#include "synth/common/LookupTables.h"

namespace vstklm {

/// Delay end in samples for `timecents`: one second for 0, none below 1 ms.
inline uint32_t DelaySamples(double rate, int32_t timecents) {
  if (timecents == 0) return RoundU32(rate);
  const float t = TimeCents(timecents);
  return t < 0.001f ? 0 : RoundU32(rate * t);
}

/// The attack's steps for an attack of `len` samples: through the attack
/// curve (a step every len / kAttackCurveSize samples) when `curved`, else
/// linear (a level step of 1 / len a sample). The callers decide `curved`
/// (longer than 50 ms), each with its own comparison.
template <typename Env>
void SetAttackSteps(Env& env, float len, bool curved) {
  if (curved) {
    env.AttackStep = TruncI32(len / static_cast<double>(kAttackCurveSize));
    env.AttackStepS = 0.0f;
    env.CountStep = env.AttackStep;
  } else {
    env.AttackStep = -1;
    env.AttackStepS = static_cast<float>(1.0 / len);
  }
}

}  // namespace vstklm
