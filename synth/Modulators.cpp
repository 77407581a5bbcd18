#include "synth/Modulators.h"

#include <algorithm>
#include <cmath>

#include "soundfont/DefaultModulators.h"
#include "synth/EngineMath.h"
#include "synth/GenLimits.h"
#include "synth/common/LookupTables.h"

namespace vstklm {

namespace {

/// Generators whose modulation amounts are summed per evaluation: the
/// modulation depths, the filter, the LFOs and both envelopes.
bool IsSummedDestination(int gen) {
  switch (gen) {
    case sfgen::modLfoToPitch:
    case sfgen::vibLfoToPitch:
    case sfgen::modEnvToPitch:
    case sfgen::initialFilterFc:
    case sfgen::initialFilterQ:
    case sfgen::modLfoToFilterFc:
    case sfgen::modEnvToFilterFc:
    case sfgen::modLfoToVolume:
      return true;
    default:
      return (gen >= sfgen::delayModLFO && gen <= sfgen::releaseModEnv) ||
             (gen >= sfgen::delayVolEnv && gen <= sfgen::releaseVolEnv);
  }
}

/// Per-destination sums of one evaluation; the six modulation depths
/// start from their base fields, everything else from 0.
struct TModSums {
  int32_t S[kGenSlots] = {};
  explicit TModSums(const WNoteWaveRec& v) {
    S[sfgen::modLfoToPitch] = v.WiModLFOToPitch;
    S[sfgen::vibLfoToPitch] = v.WiVibLFOToPitch;
    S[sfgen::modEnvToPitch] = v.WiModEnvToPitch;
    S[sfgen::modLfoToFilterFc] = v.WiModLFOToFilterFc;
    S[sfgen::modEnvToFilterFc] = v.WiModEnvToFilterFc;
    S[sfgen::modLfoToVolume] = v.WiModLFOToVolume;
  }
};

/// Stores a depth sum: clamped, into the current field and, at note-on,
/// into the base field too. Untouched when it already holds the sum.
void StoreDepth(int gen, int32_t sum, int16_t& current, int16_t* base) {
  if (current == sum) return;
  ClampGen(gen, sum);
  current = static_cast<int16_t>(sum);
  if (base) *base = static_cast<int16_t>(sum);
}

/// One envelope's setters in the order of its generators: delay, attack,
/// hold, decay, sustain, release.
using TEnvSetter = int32_t (TVoiceSetters::*)(WNoteWaveRec&, int32_t, int32_t) const;
constexpr TEnvSetter kModEnvSetters[6] = {&TVoiceSetters::SetModEnvDelay, &TVoiceSetters::SetModEnvAttack,
                                          &TVoiceSetters::SetModEnvHold,  &TVoiceSetters::SetModEnvDecay,
                                          &TVoiceSetters::SetModEnvSustain, &TVoiceSetters::SetModEnvRelease};
constexpr TEnvSetter kVolEnvSetters[6] = {&TVoiceSetters::SetVoiceDelay, &TVoiceSetters::SetVoiceAttack,
                                          &TVoiceSetters::SetVoiceHold,  &TVoiceSetters::SetVoiceDecay,
                                          &TVoiceSetters::SetVoiceSustain, &TVoiceSetters::SetVoiceRelease};
static_assert(sfgen::releaseModEnv == sfgen::delayModEnv + 5 && sfgen::releaseVolEnv == sfgen::delayVolEnv + 5,
              "an envelope's six generators follow each other");

/// Sets each of the envelope's six generators whose summed amount in `s`
/// (from `firstGen` on) is not 0, on top of the envelope's own value, in
/// generator order (the attack derives the hold again from the hold's own
/// value); with `store`, the value set becomes the envelope's own.
template <typename Env>
void ApplyEnvelopeSums(const TVoiceSetters& setters, const int32_t* s, int firstGen, const TEnvSetter (&set)[6],
                       WNoteWaveRec& v, Env& env, bool store) {
  int16_t* const own[6] = {&env.iDelay, &env.iAttack, &env.iHold, &env.iDecay, &env.iSustain, &env.iRelease};
  int i = 0;
  for (const TEnvSetter setter : set) {
    const int32_t sum = s[firstGen + i];
    int16_t* const base = own[i++];
    if (sum == 0) continue;
    const int32_t e = (setters.*setter)(v, sum, *base);
    if (store) *base = static_cast<int16_t>(e);
  }
}

}  // namespace

int32_t TModulators::ModulatorValue(uint8_t curve, int32_t amount, float x) {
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

void TModulators::ApplyVelocityKeyModulators(const PCCModulator* list, int count, WNoteWaveRec& v, int velocity,
                                             int key, float& velocityGain, int32_t& startOffset,
                                             bool& velocityAttenuation) const {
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
      if (m->GenOp == sfgen::initialAttenuation) velocityAttenuation = true;
      r = ModulatorValue(m->Curve1, amount, xVel);
    } else if (m->Source1 == msKey) {
      r = ModulatorValue(m->Curve1, amount, xKey);
    }
    if (r == 0) continue;
    if (m->GenOp == sfgen::startAddrsOffset) startOffset += r;
    else if (IsSummedDestination(m->GenOp)) sums.S[m->GenOp] += r;
    else if (m->GenOp == sfgen::initialAttenuation)
      velocityGain = static_cast<float>(velocityGain * std::pow(kCentibel, -static_cast<double>(r)));
  }
  const int32_t* s = sums.S;
  if (s[sfgen::initialFilterFc] != 0) Setters.SetVoiceFilterFc(v, s[sfgen::initialFilterFc], v.WFilterFc);
  if (s[sfgen::initialFilterQ] != 0) Setters.SetVoiceFilterQ(v, s[sfgen::initialFilterQ], v.WlpFilterQ);
  StoreDepth(sfgen::modLfoToPitch, s[sfgen::modLfoToPitch], v.WModLFOToPitch, &v.WiModLFOToPitch);
  StoreDepth(sfgen::modLfoToFilterFc, s[sfgen::modLfoToFilterFc], v.WModLFOToFilterFc, &v.WiModLFOToFilterFc);
  StoreDepth(sfgen::modLfoToVolume, s[sfgen::modLfoToVolume], v.WModLFOToVolume, &v.WiModLFOToVolume);
  if (s[sfgen::delayModLFO] != 0) v.WidelayModLFO = static_cast<int16_t>(Setters.SetModLfoDelay(v, s[sfgen::delayModLFO], v.WidelayModLFO));
  if (s[sfgen::freqModLFO] != 0) v.WiModLFOfactor = static_cast<int16_t>(Setters.SetModLfoFreq(v, s[sfgen::freqModLFO], v.WiModLFOfactor));
  if (s[sfgen::delayVibLFO] != 0) v.WidelayVibLFO = static_cast<int16_t>(Setters.SetVibLfoDelay(v, s[sfgen::delayVibLFO], v.WidelayVibLFO));
  if (s[sfgen::freqVibLFO] != 0) v.WiVibLFOfactor = static_cast<int16_t>(Setters.SetVibLfoFreq(v, s[sfgen::freqVibLFO], v.WiVibLFOfactor));
  StoreDepth(sfgen::vibLfoToPitch, s[sfgen::vibLfoToPitch], v.WVibLFOToPitch, &v.WiVibLFOToPitch);
  StoreDepth(sfgen::modEnvToFilterFc, s[sfgen::modEnvToFilterFc], v.WModEnvToFilterFc, &v.WiModEnvToFilterFc);
  StoreDepth(sfgen::modEnvToPitch, s[sfgen::modEnvToPitch], v.WModEnvToPitch, &v.WiModEnvToPitch);
  ApplyEnvelopeSums(Setters, s, sfgen::delayModEnv, kModEnvSetters, v, v.WModEnv, true);
  ApplyEnvelopeSums(Setters, s, sfgen::delayVolEnv, kVolEnvSetters, v, v.WVolEnv, true);
}

void TModulators::ApplyModulators(const int32_t* amounts, WNoteWaveRec& v, double wheelFactor) const {
  v.WAttenuation = v.WAttenuation0;
  float pf = 1.0f;
  TModSums sums(v);
  const int n = std::clamp(v.numCCModulators, 0, kMaxVoiceModulators);
  for (int k = 0; k < n; ++k) {
    const int32_t a = amounts[k];
    const TCCModulator* m = v.CCModulators[k];
    if (a == 0 || !m) continue;
    if (IsSummedDestination(m->GenOp)) {
      sums.S[m->GenOp] += a;
    } else if (m->GenOp == sfgen::initialAttenuation) {
      v.WAttenuation = static_cast<float>(v.WAttenuation * std::pow(kCentibel, -static_cast<double>(a)));
    } else if (m->GenOp == sfgen::fineTune) {
      const float cents = static_cast<float>(a * wheelFactor);
      pf = static_cast<float>(pf * std::pow(kCent, static_cast<double>(cents)));
    }
  }
  const int32_t* s = sums.S;
  if (s[sfgen::initialFilterFc] != 0) Setters.SetVoiceFilterFc(v, s[sfgen::initialFilterFc], v.WFilterFc0);
  if (s[sfgen::initialFilterQ] != 0) Setters.SetVoiceFilterQ(v, s[sfgen::initialFilterQ], v.WlpFilterQ0);
  if (pf != 1.0f) v.WShiftFactorPW = static_cast<float>(static_cast<double>(v.WShiftFactorPW) * pf);
  StoreDepth(sfgen::modLfoToPitch, s[sfgen::modLfoToPitch], v.WModLFOToPitch, nullptr);
  StoreDepth(sfgen::modLfoToFilterFc, s[sfgen::modLfoToFilterFc], v.WModLFOToFilterFc, nullptr);
  StoreDepth(sfgen::modLfoToVolume, s[sfgen::modLfoToVolume], v.WModLFOToVolume, nullptr);
  StoreDepth(sfgen::vibLfoToPitch, s[sfgen::vibLfoToPitch], v.WVibLFOToPitch, nullptr);
  StoreDepth(sfgen::modEnvToFilterFc, s[sfgen::modEnvToFilterFc], v.WModEnvToFilterFc, nullptr);
  StoreDepth(sfgen::modEnvToPitch, s[sfgen::modEnvToPitch], v.WModEnvToPitch, nullptr);
  if (s[sfgen::delayModLFO] != 0) Setters.SetModLfoDelay(v, s[sfgen::delayModLFO], v.WidelayModLFO);
  if (s[sfgen::freqModLFO] != 0) Setters.SetModLfoFreq(v, s[sfgen::freqModLFO], v.WiModLFOfactor);
  if (s[sfgen::delayVibLFO] != 0) Setters.SetVibLfoDelay(v, s[sfgen::delayVibLFO], v.WidelayVibLFO);
  if (s[sfgen::freqVibLFO] != 0) Setters.SetVibLfoFreq(v, s[sfgen::freqVibLFO], v.WiVibLFOfactor);
  ApplyEnvelopeSums(Setters, s, sfgen::delayModEnv, kModEnvSetters, v, v.WModEnv, false);
  ApplyEnvelopeSums(Setters, s, sfgen::delayVolEnv, kVolEnvSetters, v, v.WVolEnv, false);
}

int32_t TModulators::AddSecondarySource(int32_t amount, const TCCModulator& mod, int channel) const {
  if (mod.Source2 <= msController) return amount;
  const int c2 = mod.Source2 - msController;
  if (NonModulatingControllers.Contains(static_cast<unsigned>(c2)) || Channels.CCHistory[c2].Chnl != channel)
    return amount;
  return amount + ModulatorValue(mod.Curve2, amount, static_cast<float>(Channels.CCHistory[c2].Value / 128.0));
}

}  // namespace vstklm
