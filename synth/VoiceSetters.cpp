#include "synth/VoiceSetters.h"

#include <algorithm>
#include <cmath>

#include "synth/EngineMath.h"
#include "synth/EnvelopeTimes.h"
#include "synth/GenLimits.h"
#include "synth/common/LookupTables.h"

namespace vstklm {

namespace {

int32_t Clamped(int gen, int32_t value, int32_t offset) {
  int32_t e = value + offset;
  ClampGen(gen, e);
  return e;
}

/// Attack length in samples and its shape: stepped through the attack
/// curve when longer than 50 ms, otherwise linear.
template <typename Env>
void SetAttackShape(Env& env, double rate, int32_t e) {
  float len;
  if (e <= -12000) len = static_cast<float>(rate * 0.001);
  else if (e == 0) len = static_cast<float>(rate);
  else len = static_cast<float>(rate * std::max(TimeCents(e), 0.001f));
  SetAttackSteps(env, len, len > rate * 0.05);
  env.Attack = env.Delay + RoundU32(len);
}

/// Hold end: the attack end plus one second for 0, nothing below 1 ms
/// (which takes in the shortest hold, -12000 timecents).
template <typename Env>
void SetHoldEnd(Env& env, double rate, int32_t e) {
  float h = e == 0 ? 1.0f : TimeCents(e);
  if (h < 0.001f) h = 0.0f;
  env.Hold = h > 0.0f ? env.Attack + RoundU32(rate * h) : env.Attack;
}

/// The generators of one envelope's delay, attack and hold.
struct TEnvTimeGens {
  int Delay, Attack, Hold;
};
constexpr TEnvTimeGens kVolEnvTimes{sfgen::delayVolEnv, sfgen::attackVolEnv, sfgen::holdVolEnv};
constexpr TEnvTimeGens kModEnvTimes{sfgen::delayModEnv, sfgen::attackModEnv, sfgen::holdModEnv};

// Delay, attack and hold of either envelope: the attack moves the hold's
// end, which is derived again from the envelope's own hold value.
template <typename Env>
int32_t SetEnvDelay(Env& env, const TEnvTimeGens& gens, double rate, int32_t value, int32_t offset) {
  const int32_t e = Clamped(gens.Delay, value, offset);
  env.Delay = DelaySamples(rate, e);
  return e;
}

template <typename Env>
int32_t SetEnvHold(Env& env, const TEnvTimeGens& gens, double rate, int32_t value, int32_t offset) {
  const int32_t e = Clamped(gens.Hold, value, offset);
  SetHoldEnd(env, rate, e);
  return e;
}

template <typename Env>
int32_t SetEnvAttack(Env& env, const TEnvTimeGens& gens, double rate, int32_t value, int32_t offset) {
  const int32_t e = Clamped(gens.Attack, value, offset);
  SetAttackShape(env, rate, e);
  SetEnvHold(env, gens, rate, 0, env.iHold);
  return e;
}

/// Release length through the setters: 0.1 s at or below -12000, at most 10 s.
float SetterReleaseLength(double rate, int32_t e) {
  double d = e <= -12000 ? 0.1 : (e == 0 ? 1.0 : static_cast<double>(TimeCents(e)));
  d = std::min(d, 10.0);
  return static_cast<float>(rate * d);
}

uint32_t LfoFactor(double rate, int32_t e) {
  const float f = e == 0 ? static_cast<float>(kAbsCentHz)
                         : static_cast<float>(kAbsCentHz * std::pow(kCent, static_cast<double>(e)));
  return RoundU32(f * kLfoPeriodPhase / rate);
}

}  // namespace

int32_t TVoiceSetters::SetVoiceFilterFc(WNoteWaveRec& v, int32_t value, int32_t offset) const {
  const int32_t e = Clamped(sfgen::initialFilterFc, value, offset);
  v.WFilterFc = static_cast<uint16_t>(e);
  v.WFilterFcNew = static_cast<uint16_t>(e);
  v.WlpFilter.defined = e < kFilterCutoffMax;
  if (v.WFilter_c && v.WFilter_r) {
    v.WlpFilter.c = v.WFilter_c[e - kFilterCutoffMin];
    v.WlpFilter.r = v.WFilter_r[e - kFilterCutoffMin];
  }
  return e;
}

int32_t TVoiceSetters::SetVoiceFilterQ(WNoteWaveRec& v, int32_t value, int32_t offset) const {
  const int32_t e = Clamped(sfgen::initialFilterQ, value, offset);
  const int row = e / 10;
  v.WlpFilterQ = static_cast<uint16_t>(e);
  v.WFilter_c = FilterTables.RowC(row);
  v.WFilter_r = FilterTables.RowR(row);
  v.WlpFilter.defined = v.WFilterFc < kFilterCutoffMax;
  v.WlpFilter.Gain = std::pow(1.0046f, static_cast<float>(-row));
  const int col = std::clamp<int>(v.WFilterFc, kFilterCutoffMin, kFilterCutoffMax) - kFilterCutoffMin;
  v.WlpFilter.c = v.WFilter_c[col];
  v.WlpFilter.r = v.WFilter_r[col];
  return row;
}

int32_t TVoiceSetters::SetVoiceDelay(WNoteWaveRec& v, int32_t value, int32_t offset) const {
  return SetEnvDelay(v.WVolEnv, kVolEnvTimes, Rate.Positive(), value, offset);
}

int32_t TVoiceSetters::SetVoiceAttack(WNoteWaveRec& v, int32_t value, int32_t offset) const {
  return SetEnvAttack(v.WVolEnv, kVolEnvTimes, Rate.Positive(), value, offset);
}

int32_t TVoiceSetters::SetVoiceHold(WNoteWaveRec& v, int32_t value, int32_t offset) const {
  return SetEnvHold(v.WVolEnv, kVolEnvTimes, Rate.Positive(), value, offset);
}

int32_t TVoiceSetters::SetVoiceDecay(WNoteWaveRec& v, int32_t value, int32_t offset) const {
  const int32_t e = Clamped(sfgen::decayVolEnv, value, offset);
  double d = e <= -12000 ? 0.001 : std::max(static_cast<double>(TimeCents(e)), 0.001);
  d = std::min(d, 40.0);
  const float x = static_cast<float>(Rate.Positive() * d / kReleaseCurveSize);
  v.WVolEnv.DecayStep = x >= 1.0f ? RoundI32(x) : -RoundI32(1.0 / x);
  return e;
}

int32_t TVoiceSetters::SetVoiceSustain(WNoteWaveRec& v, int32_t value, int32_t offset) const {
  const int32_t e = Clamped(sfgen::sustainVolEnv, value, offset);
  if (e == 0) v.WVolEnv.Sustain = 1.0f;
  else if (e >= 1000) v.WVolEnv.Sustain = 0.001f;
  else v.WVolEnv.Sustain = std::max(static_cast<float>(std::pow(kCentibel, -static_cast<double>(e))), 0.001f);
  return e;
}

int32_t TVoiceSetters::SetVoiceRelease(WNoteWaveRec& v, int32_t value, int32_t offset) const {
  const int32_t e = Clamped(sfgen::releaseVolEnv, value, offset);
  const float len = SetterReleaseLength(Rate.Positive(), e);
  v.WVolEnv.Release = RoundU32(len);
  const float x = static_cast<float>(len / static_cast<double>(kReleaseCurveSize));
  v.WVolEnv.ReleaseStep = x >= 1.0f ? TruncI32(x) : -TruncI32(1.0 / x);
  return e;
}

int32_t TVoiceSetters::SetModEnvDelay(WNoteWaveRec& v, int32_t value, int32_t offset) const {
  return SetEnvDelay(v.WModEnv, kModEnvTimes, Rate.Positive(), value, offset);
}

int32_t TVoiceSetters::SetModEnvAttack(WNoteWaveRec& v, int32_t value, int32_t offset) const {
  return SetEnvAttack(v.WModEnv, kModEnvTimes, Rate.Positive(), value, offset);
}

int32_t TVoiceSetters::SetModEnvHold(WNoteWaveRec& v, int32_t value, int32_t offset) const {
  return SetEnvHold(v.WModEnv, kModEnvTimes, Rate.Positive(), value, offset);
}

int32_t TVoiceSetters::SetModEnvDecay(WNoteWaveRec& v, int32_t value, int32_t offset) const {
  const int32_t e = Clamped(sfgen::decayModEnv, value, offset);
  const double d = e <= -12000 ? 0.001 : std::max(static_cast<double>(TimeCents(e)), 0.001);
  v.WModEnv.DecayDec = static_cast<float>(1.0 / static_cast<float>(Rate.Positive() * d));
  return e;
}

int32_t TVoiceSetters::SetModEnvSustain(WNoteWaveRec& v, int32_t value, int32_t offset) const {
  const int32_t e = Clamped(sfgen::sustainModEnv, value, offset);
  if (e <= 0) v.WModEnv.Sustain = 1.0f;
  else if (e >= 1000) v.WModEnv.Sustain = 0.0f;
  else v.WModEnv.Sustain = static_cast<float>(1.0 - e / 1000.0);
  return e;
}

int32_t TVoiceSetters::SetModEnvRelease(WNoteWaveRec& v, int32_t value, int32_t offset) const {
  const int32_t e = Clamped(sfgen::releaseModEnv, value, offset);
  const float len = SetterReleaseLength(Rate.Positive(), e);
  v.WModEnv.Release = RoundU32(len);
  v.WModEnv.ReleaseDec = static_cast<float>(1.0 / len);
  return e;
}

int32_t TVoiceSetters::SetModLfoDelay(WNoteWaveRec& v, int32_t value, int32_t offset) const {
  const int32_t e = Clamped(sfgen::delayModLFO, value, offset);
  v.WdelayModLFO = DelaySamples(Rate.Positive(), e);
  return e;
}

int32_t TVoiceSetters::SetModLfoFreq(WNoteWaveRec& v, int32_t value, int32_t offset) const {
  const int32_t e = Clamped(sfgen::freqModLFO, value, offset);
  v.WModLFOfactor = LfoFactor(Rate.Positive(), e);
  return e;
}

int32_t TVoiceSetters::SetVibLfoDelay(WNoteWaveRec& v, int32_t value, int32_t offset) const {
  const int32_t e = Clamped(sfgen::delayVibLFO, value, offset);
  v.WdelayVibLFO = DelaySamples(Rate.Positive(), e);
  return e;
}

int32_t TVoiceSetters::SetVibLfoFreq(WNoteWaveRec& v, int32_t value, int32_t offset) const {
  const int32_t e = Clamped(sfgen::freqVibLFO, value, offset);
  v.WVibLFOfactor = LfoFactor(Rate.Positive(), e);
  return e;
}

}  // namespace vstklm
