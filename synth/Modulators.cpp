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
  TModEnvelope& me = v.WModEnv;
  if (s[sfgen::delayModEnv] != 0) me.iDelay = static_cast<int16_t>(Setters.SetModEnvDelay(v, s[sfgen::delayModEnv], me.iDelay));
  if (s[sfgen::attackModEnv] != 0) me.iAttack = static_cast<int16_t>(Setters.SetModEnvAttack(v, s[sfgen::attackModEnv], me.iAttack));
  if (s[sfgen::holdModEnv] != 0) me.iHold = static_cast<int16_t>(Setters.SetModEnvHold(v, s[sfgen::holdModEnv], me.iHold));
  if (s[sfgen::decayModEnv] != 0) me.iDecay = static_cast<int16_t>(Setters.SetModEnvDecay(v, s[sfgen::decayModEnv], me.iDecay));
  if (s[sfgen::sustainModEnv] != 0) me.iSustain = static_cast<int16_t>(Setters.SetModEnvSustain(v, s[sfgen::sustainModEnv], me.iSustain));
  if (s[sfgen::releaseModEnv] != 0) me.iRelease = static_cast<int16_t>(Setters.SetModEnvRelease(v, s[sfgen::releaseModEnv], me.iRelease));
  TEnvelope& ve = v.WVolEnv;
  if (s[sfgen::delayVolEnv] != 0) ve.iDelay = static_cast<int16_t>(Setters.SetVoiceDelay(v, s[sfgen::delayVolEnv], ve.iDelay));
  if (s[sfgen::attackVolEnv] != 0) ve.iAttack = static_cast<int16_t>(Setters.SetVoiceAttack(v, s[sfgen::attackVolEnv], ve.iAttack));
  if (s[sfgen::holdVolEnv] != 0) ve.iHold = static_cast<int16_t>(Setters.SetVoiceHold(v, s[sfgen::holdVolEnv], ve.iHold));
  if (s[sfgen::decayVolEnv] != 0) ve.iDecay = static_cast<int16_t>(Setters.SetVoiceDecay(v, s[sfgen::decayVolEnv], ve.iDecay));
  if (s[sfgen::sustainVolEnv] != 0) ve.iSustain = static_cast<int16_t>(Setters.SetVoiceSustain(v, s[sfgen::sustainVolEnv], ve.iSustain));
  if (s[sfgen::releaseVolEnv] != 0) ve.iRelease = static_cast<int16_t>(Setters.SetVoiceRelease(v, s[sfgen::releaseVolEnv], ve.iRelease));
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
  const TModEnvelope& me = v.WModEnv;
  if (s[sfgen::delayModEnv] != 0) Setters.SetModEnvDelay(v, s[sfgen::delayModEnv], me.iDelay);
  if (s[sfgen::attackModEnv] != 0) Setters.SetModEnvAttack(v, s[sfgen::attackModEnv], me.iAttack);
  if (s[sfgen::holdModEnv] != 0) Setters.SetModEnvHold(v, s[sfgen::holdModEnv], me.iHold);
  if (s[sfgen::decayModEnv] != 0) Setters.SetModEnvDecay(v, s[sfgen::decayModEnv], me.iDecay);
  if (s[sfgen::sustainModEnv] != 0) Setters.SetModEnvSustain(v, s[sfgen::sustainModEnv], me.iSustain);
  if (s[sfgen::releaseModEnv] != 0) Setters.SetModEnvRelease(v, s[sfgen::releaseModEnv], me.iRelease);
  const TEnvelope& ve = v.WVolEnv;
  if (s[sfgen::delayVolEnv] != 0) Setters.SetVoiceDelay(v, s[sfgen::delayVolEnv], ve.iDelay);
  if (s[sfgen::attackVolEnv] != 0) Setters.SetVoiceAttack(v, s[sfgen::attackVolEnv], ve.iAttack);
  if (s[sfgen::holdVolEnv] != 0) Setters.SetVoiceHold(v, s[sfgen::holdVolEnv], ve.iHold);
  if (s[sfgen::decayVolEnv] != 0) Setters.SetVoiceDecay(v, s[sfgen::decayVolEnv], ve.iDecay);
  if (s[sfgen::sustainVolEnv] != 0) Setters.SetVoiceSustain(v, s[sfgen::sustainVolEnv], ve.iSustain);
  if (s[sfgen::releaseVolEnv] != 0) Setters.SetVoiceRelease(v, s[sfgen::releaseVolEnv], ve.iRelease);
}

int32_t TModulators::AddSecondarySource(int32_t amount, const TCCModulator& mod, int channel) const {
  if (mod.Source2 <= msController) return amount;
  const int c2 = mod.Source2 - msController;
  if (NonModulatingControllers.Contains(static_cast<unsigned>(c2)) || Channels.CCHistory[c2].Chnl != channel)
    return amount;
  return amount + ModulatorValue(mod.Curve2, amount, static_cast<float>(Channels.CCHistory[c2].Value / 128.0));
}

}  // namespace vstklm
