// Modulator evaluation and the per-generator voice setters.
#include <algorithm>
#include <cmath>

#include "synth/EngineMath.h"
#include "synth/GenLimits.h"
#include "synth/SynthEngine.h"
#include "synth/common/LookupTables.h"

namespace vstklm {

namespace {

/// Generators whose modulation amounts are summed per evaluation.
bool IsSummedDestination(int gen) {
  switch (gen) {
    case 5: case 6: case 7: case 8: case 9: case 10: case 11: case 13:
      return true;
    default:
      return (gen >= 21 && gen <= 30) || (gen >= 33 && gen <= 38);
  }
}

/// Per-destination sums of one evaluation; the six modulation depths
/// start from their base fields, everything else from 0.
struct TModSums {
  int32_t S[kNumGenerators] = {};
  explicit TModSums(const WNoteWaveRec& v) {
    S[5] = v.WiModLFOToPitch;
    S[6] = v.WiVibLFOToPitch;
    S[7] = v.WiModEnvToPitch;
    S[10] = v.WiModLFOToFilterFc;
    S[11] = v.WiModEnvToFilterFc;
    S[13] = v.WiModLFOToVolume;
  }
};

/// Stores a depth sum: clamped, into the current field and, at note-on,
/// into the base field too. Untouched when it already holds the sum.
void StoreDepth(int gen, int32_t sum, int16_t& current, int16_t* base) {
  if (current == sum) return;
  TSynthEngine::ClampGen(gen, sum);
  current = static_cast<int16_t>(sum);
  if (base) *base = static_cast<int16_t>(sum);
}

double PositiveRate(uint32_t rate) { return rate == 0 ? 1.0 : static_cast<double>(rate); }

}  // namespace

int32_t TSynthEngine::ModulatorValue(uint8_t curve, int32_t amount, float x) {
  if (amount == 0) return 0;
  const double xd = x;
  float y;
  switch (curve) {
    case 0: y = x; break;
    case 1: y = static_cast<float>(1.0 - xd); break;
    case 2: y = static_cast<float>(2.0 * xd - 1.0); break;
    case 3: y = static_cast<float>(1.0 - 2.0 * xd); break;
    case 4:
      if (x == 1.0f) y = 1.0f;
      else if (x == 0.0f) y = 0.0f;
      else y = static_cast<float>(-0.18 * std::log(1.0 - xd));
      break;
    case 5:
      if (x == 1.0f) y = 0.0f;
      else if (x == 0.0f) y = 1.0f;
      else y = static_cast<float>(-0.18 * std::log(xd));
      break;
    case 6: y = static_cast<float>(std::sinh(5.0 * xd - 2.5) * SinhNorm); break;
    case 7: y = static_cast<float>(std::sinh(2.5 - 5.0 * xd) * SinhNorm); break;
    case 8: y = static_cast<float>(std::tanh(2.5 * xd) * TanhNorm); break;
    case 9: y = static_cast<float>(1.0 - std::sinh(2.5 * xd) * SinhNorm); break;
    case 10: y = static_cast<float>(std::tanh(2.5 * (2.0 * xd - 1.0)) * TanhNorm); break;
    case 11: y = static_cast<float>(std::tanh(-2.5 * (2.0 * xd - 1.0)) * TanhNorm); break;
    case 12: y = x <= 0.5f ? 0.0f : 1.0f; break;
    case 13: y = x <= 0.5f ? 1.0f : 0.0f; break;
    case 14: y = x <= 0.5f ? -1.0f : 1.0f; break;
    case 15: y = x <= 0.5f ? 1.0f : -1.0f; break;
    default: y = x; break;
  }
  return RoundI32(static_cast<double>(y) * amount);
}

void TSynthEngine::ClampGen(int gen, int32_t& value) {
  if (gen < 0 || gen >= kNumGenerators) return;
  if (value < GenMin(gen)) value = GenMin(gen);
  else if (value > GenMax(gen)) value = GenMax(gen);
}

void TSynthEngine::ApplyVelocityKeyModulators(const PCCModulator* list, int count,
                                              WNoteWaveRec& v, int velocity, int key,
                                              float& velocityGain, int32_t& startOffset,
                                              bool& velocityAttenuation) {
  TModSums sums(v);
  const float xVel = static_cast<float>(velocity / 128.0);
  const float xKey = static_cast<float>(key / 128.0);
  for (int k = 0; k < count; ++k) {
    const TCCModulator* m = list[k];
    if (!m) continue;
    int32_t amount = m->Amount;
    if (m->Source2 == msVelocity) amount = ModulatorValue(m->Curve2, m->Amount, xVel);
    else if (m->Source2 == msKey) amount = ModulatorValue(m->Curve2, m->Amount, xKey);
    int32_t r = 0;
    if (m->Source1 == msVelocity) {
      if (m->GenOp == 48) velocityAttenuation = true;
      r = ModulatorValue(m->Curve1, amount, xVel);
    } else if (m->Source1 == msKey) {
      r = ModulatorValue(m->Curve1, amount, xKey);
    }
    if (r == 0) continue;
    if (m->GenOp == 0) startOffset += r;
    else if (IsSummedDestination(m->GenOp)) sums.S[m->GenOp] += r;
    else if (m->GenOp == 48)
      velocityGain = static_cast<float>(velocityGain * std::pow(kCentibel, -static_cast<double>(r)));
  }
  const int32_t* s = sums.S;
  if (s[8] != 0) SetVoiceFilterFc(v, s[8], v.WFilterFc);
  if (s[9] != 0) SetVoiceFilterQ(v, s[9], v.WlpFilterQ);
  StoreDepth(5, s[5], v.WModLFOToPitch, &v.WiModLFOToPitch);
  StoreDepth(10, s[10], v.WModLFOToFilterFc, &v.WiModLFOToFilterFc);
  StoreDepth(13, s[13], v.WModLFOToVolume, &v.WiModLFOToVolume);
  if (s[21] != 0) v.WidelayModLFO = static_cast<int16_t>(SetModLfoDelay(v, s[21], v.WidelayModLFO));
  if (s[22] != 0) v.WiModLFOfactor = static_cast<int16_t>(SetModLfoFreq(v, s[22], v.WiModLFOfactor));
  if (s[23] != 0) v.WidelayVibLFO = static_cast<int16_t>(SetVibLfoDelay(v, s[23], v.WidelayVibLFO));
  if (s[24] != 0) v.WiVibLFOfactor = static_cast<int16_t>(SetVibLfoFreq(v, s[24], v.WiVibLFOfactor));
  StoreDepth(6, s[6], v.WVibLFOToPitch, &v.WiVibLFOToPitch);
  StoreDepth(11, s[11], v.WModEnvToFilterFc, &v.WiModEnvToFilterFc);
  StoreDepth(7, s[7], v.WModEnvToPitch, &v.WiModEnvToPitch);
  TModEnvelope& me = v.WModEnv;
  if (s[25] != 0) me.iDelay = static_cast<int16_t>(SetModEnvDelay(v, s[25], me.iDelay));
  if (s[26] != 0) me.iAttack = static_cast<int16_t>(SetModEnvAttack(v, s[26], me.iAttack));
  if (s[27] != 0) me.iHold = static_cast<int16_t>(SetModEnvHold(v, s[27], me.iHold));
  if (s[28] != 0) me.iDecay = static_cast<int16_t>(SetModEnvDecay(v, s[28], me.iDecay));
  if (s[29] != 0) me.iSustain = static_cast<int16_t>(SetModEnvSustain(v, s[29], me.iSustain));
  if (s[30] != 0) me.iRelease = static_cast<int16_t>(SetModEnvRelease(v, s[30], me.iRelease));
  TEnvelope& ve = v.WVolEnv;
  if (s[33] != 0) ve.iDelay = static_cast<int16_t>(SetVoiceDelay(v, s[33], ve.iDelay));
  if (s[34] != 0) ve.iAttack = static_cast<int16_t>(SetVoiceAttack(v, s[34], ve.iAttack));
  if (s[35] != 0) ve.iHold = static_cast<int16_t>(SetVoiceHold(v, s[35], ve.iHold));
  if (s[36] != 0) ve.iDecay = static_cast<int16_t>(SetVoiceDecay(v, s[36], ve.iDecay));
  if (s[37] != 0) ve.iSustain = static_cast<int16_t>(SetVoiceSustain(v, s[37], ve.iSustain));
  if (s[38] != 0) ve.iRelease = static_cast<int16_t>(SetVoiceRelease(v, s[38], ve.iRelease));
}

void TSynthEngine::ApplyModulators(const int32_t* amounts, WNoteWaveRec& v, int channel) {
  v.WAttenuation = v.WAttenuation0;
  float pf = 1.0f;
  TModSums sums(v);
  const int n = std::clamp(v.numCCModulators, 0, kMaxVoiceModulators);
  const double wheelFactor = (channel >= 0 && channel < kNumChannels) ? PitchWheelFactor[channel] : 0.0;
  for (int k = 0; k < n; ++k) {
    const int32_t a = amounts[k];
    const TCCModulator* m = v.CCModulators[k];
    if (a == 0 || !m) continue;
    if (IsSummedDestination(m->GenOp)) {
      sums.S[m->GenOp] += a;
    } else if (m->GenOp == 48) {
      v.WAttenuation = static_cast<float>(v.WAttenuation * std::pow(kCentibel, -static_cast<double>(a)));
    } else if (m->GenOp == 52) {
      const float cents = static_cast<float>(a * wheelFactor);
      pf = static_cast<float>(pf * std::pow(kCent, static_cast<double>(cents)));
    }
  }
  const int32_t* s = sums.S;
  if (s[8] != 0) SetVoiceFilterFc(v, s[8], v.WFilterFc0);
  if (s[9] != 0) SetVoiceFilterQ(v, s[9], v.WlpFilterQ0);
  if (pf != 1.0f) v.WShiftFactorPW = static_cast<float>(static_cast<double>(v.WShiftFactorPW) * pf);
  StoreDepth(5, s[5], v.WModLFOToPitch, nullptr);
  StoreDepth(10, s[10], v.WModLFOToFilterFc, nullptr);
  StoreDepth(13, s[13], v.WModLFOToVolume, nullptr);
  StoreDepth(6, s[6], v.WVibLFOToPitch, nullptr);
  StoreDepth(11, s[11], v.WModEnvToFilterFc, nullptr);
  StoreDepth(7, s[7], v.WModEnvToPitch, nullptr);
  if (s[21] != 0) SetModLfoDelay(v, s[21], v.WidelayModLFO);
  if (s[22] != 0) SetModLfoFreq(v, s[22], v.WiModLFOfactor);
  if (s[23] != 0) SetVibLfoDelay(v, s[23], v.WidelayVibLFO);
  if (s[24] != 0) SetVibLfoFreq(v, s[24], v.WiVibLFOfactor);
  const TModEnvelope& me = v.WModEnv;
  if (s[25] != 0) SetModEnvDelay(v, s[25], me.iDelay);
  if (s[26] != 0) SetModEnvAttack(v, s[26], me.iAttack);
  if (s[27] != 0) SetModEnvHold(v, s[27], me.iHold);
  if (s[28] != 0) SetModEnvDecay(v, s[28], me.iDecay);
  if (s[29] != 0) SetModEnvSustain(v, s[29], me.iSustain);
  if (s[30] != 0) SetModEnvRelease(v, s[30], me.iRelease);
  const TEnvelope& ve = v.WVolEnv;
  if (s[33] != 0) SetVoiceDelay(v, s[33], ve.iDelay);
  if (s[34] != 0) SetVoiceAttack(v, s[34], ve.iAttack);
  if (s[35] != 0) SetVoiceHold(v, s[35], ve.iHold);
  if (s[36] != 0) SetVoiceDecay(v, s[36], ve.iDecay);
  if (s[37] != 0) SetVoiceSustain(v, s[37], ve.iSustain);
  if (s[38] != 0) SetVoiceRelease(v, s[38], ve.iRelease);
}

// ---- Setters -----------------------------------------------------------------

namespace {

int32_t Clamped(int gen, int32_t value, int32_t offset) {
  int32_t e = value + offset;
  TSynthEngine::ClampGen(gen, e);
  return e;
}

/// Delay end in samples: one second for 0 timecents, 0 below 1 ms.
uint32_t DelaySamples(double rate, int32_t e) {
  if (e == 0) return RoundU32(rate);
  const float t = TimeCents(e);
  if (t < 0.001f) return 0;
  return RoundU32(rate * t);
}

/// Attack length in samples and its shape: stepped through the attack
/// curve when longer than 50 ms, otherwise linear.
template <typename Env>
void SetAttackShape(Env& env, double rate, int32_t e) {
  float len;
  if (e <= -12000) len = static_cast<float>(rate * 0.001);
  else if (e == 0) len = static_cast<float>(rate);
  else len = static_cast<float>(rate * std::max(TimeCents(e), 0.001f));
  if (len > rate * 0.05) {
    env.AttackStep = TruncI32(len / 500.0);
    env.AttackStepS = 0.0f;
    env.CountStep = env.AttackStep;
  } else {
    env.AttackStep = -1;
    env.AttackStepS = static_cast<float>(1.0 / len);
  }
  env.Attack = env.Delay + RoundU32(len);
}

/// Hold end: the attack end plus one second for 0, nothing below 1 ms.
template <typename Env>
void SetHoldEnd(Env& env, double rate, int32_t e) {
  float h = e == 0 ? 1.0f : TimeCents(e);
  if (h < 0.001f) h = 0.0f;
  env.Hold = h > 0.0f ? env.Attack + RoundU32(rate * h) : env.Attack;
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

int32_t TSynthEngine::SetVoiceFilterFc(WNoteWaveRec& v, int32_t value, int32_t offset) {
  const int32_t e = Clamped(8, value, offset);
  v.WFilterFc = static_cast<uint16_t>(e);
  v.WFilterFcNew = static_cast<uint16_t>(e);
  v.WlpFilter.defined = e < kFilterCutoffMax;
  if (v.WFilter_c && v.WFilter_r) {
    v.WlpFilter.c = v.WFilter_c[e - kFilterCutoffMin];
    v.WlpFilter.r = v.WFilter_r[e - kFilterCutoffMin];
  }
  return e;
}

int32_t TSynthEngine::SetVoiceFilterQ(WNoteWaveRec& v, int32_t value, int32_t offset) {
  const int32_t e = Clamped(9, value, offset);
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

int32_t TSynthEngine::SetVoiceDelay(WNoteWaveRec& v, int32_t value, int32_t offset) {
  const int32_t e = Clamped(33, value, offset);
  v.WVolEnv.Delay = DelaySamples(PositiveRate(samplesPerSec), e);
  return e;
}

int32_t TSynthEngine::SetVoiceAttack(WNoteWaveRec& v, int32_t value, int32_t offset) {
  const int32_t e = Clamped(34, value, offset);
  SetAttackShape(v.WVolEnv, PositiveRate(samplesPerSec), e);
  SetVoiceHold(v, 0, v.WVolEnv.iHold);
  return e;
}

int32_t TSynthEngine::SetVoiceHold(WNoteWaveRec& v, int32_t value, int32_t offset) {
  const int32_t e = Clamped(35, value, offset);
  if (e <= -12000) v.WVolEnv.Hold = v.WVolEnv.Attack;
  else SetHoldEnd(v.WVolEnv, PositiveRate(samplesPerSec), e);
  return e;
}

int32_t TSynthEngine::SetVoiceDecay(WNoteWaveRec& v, int32_t value, int32_t offset) {
  const int32_t e = Clamped(36, value, offset);
  double d = e <= -12000 ? 0.001 : std::max(static_cast<double>(TimeCents(e)), 0.001);
  d = std::min(d, 40.0);
  const float x = static_cast<float>(PositiveRate(samplesPerSec) * d / 1500.0);
  v.WVolEnv.DecayStep = x >= 1.0f ? RoundI32(x) : -RoundI32(1.0 / x);
  return e;
}

int32_t TSynthEngine::SetVoiceSustain(WNoteWaveRec& v, int32_t value, int32_t offset) {
  const int32_t e = Clamped(37, value, offset);
  if (e == 0) v.WVolEnv.Sustain = 1.0f;
  else if (e >= 1000) v.WVolEnv.Sustain = 0.001f;
  else v.WVolEnv.Sustain = std::max(static_cast<float>(std::pow(kCentibel, -static_cast<double>(e))), 0.001f);
  return e;
}

int32_t TSynthEngine::SetVoiceRelease(WNoteWaveRec& v, int32_t value, int32_t offset) {
  const int32_t e = Clamped(38, value, offset);
  const float len = SetterReleaseLength(PositiveRate(samplesPerSec), e);
  v.WVolEnv.Release = RoundU32(len);
  const float x = static_cast<float>(len / 1500.0);
  v.WVolEnv.ReleaseStep = x >= 1.0f ? TruncI32(x) : -TruncI32(1.0 / x);
  return e;
}

int32_t TSynthEngine::SetModEnvDelay(WNoteWaveRec& v, int32_t value, int32_t offset) {
  const int32_t e = Clamped(25, value, offset);
  v.WModEnv.Delay = DelaySamples(PositiveRate(samplesPerSec), e);
  return e;
}

int32_t TSynthEngine::SetModEnvAttack(WNoteWaveRec& v, int32_t value, int32_t offset) {
  const int32_t e = Clamped(26, value, offset);
  SetAttackShape(v.WModEnv, PositiveRate(samplesPerSec), e);
  SetModEnvHold(v, 0, v.WModEnv.iHold);
  return e;
}

int32_t TSynthEngine::SetModEnvHold(WNoteWaveRec& v, int32_t value, int32_t offset) {
  const int32_t e = Clamped(27, value, offset);
  SetHoldEnd(v.WModEnv, PositiveRate(samplesPerSec), e);
  return e;
}

int32_t TSynthEngine::SetModEnvDecay(WNoteWaveRec& v, int32_t value, int32_t offset) {
  const int32_t e = Clamped(28, value, offset);
  const double d = e <= -12000 ? 0.001 : std::max(static_cast<double>(TimeCents(e)), 0.001);
  v.WModEnv.DecayDec = static_cast<float>(1.0 / static_cast<float>(PositiveRate(samplesPerSec) * d));
  return e;
}

int32_t TSynthEngine::SetModEnvSustain(WNoteWaveRec& v, int32_t value, int32_t offset) {
  const int32_t e = Clamped(29, value, offset);
  if (e <= 0) v.WModEnv.Sustain = 1.0f;
  else if (e >= 1000) v.WModEnv.Sustain = 0.0f;
  else v.WModEnv.Sustain = static_cast<float>(1.0 - e / 1000.0);
  return e;
}

int32_t TSynthEngine::SetModEnvRelease(WNoteWaveRec& v, int32_t value, int32_t offset) {
  const int32_t e = Clamped(30, value, offset);
  const float len = SetterReleaseLength(PositiveRate(samplesPerSec), e);
  v.WModEnv.Release = RoundU32(len);
  v.WModEnv.ReleaseDec = static_cast<float>(1.0 / len);
  return e;
}

int32_t TSynthEngine::SetModLfoDelay(WNoteWaveRec& v, int32_t value, int32_t offset) {
  const int32_t e = Clamped(21, value, offset);
  v.WdelayModLFO = DelaySamples(PositiveRate(samplesPerSec), e);
  return e;
}

int32_t TSynthEngine::SetModLfoFreq(WNoteWaveRec& v, int32_t value, int32_t offset) {
  const int32_t e = Clamped(22, value, offset);
  v.WModLFOfactor = LfoFactor(PositiveRate(samplesPerSec), e);
  return e;
}

int32_t TSynthEngine::SetVibLfoDelay(WNoteWaveRec& v, int32_t value, int32_t offset) {
  const int32_t e = Clamped(23, value, offset);
  v.WdelayVibLFO = DelaySamples(PositiveRate(samplesPerSec), e);
  return e;
}

int32_t TSynthEngine::SetVibLfoFreq(WNoteWaveRec& v, int32_t value, int32_t offset) {
  const int32_t e = Clamped(24, value, offset);
  v.WVibLFOfactor = LfoFactor(PositiveRate(samplesPerSec), e);
  return e;
}

}  // namespace vstklm
