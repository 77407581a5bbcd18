// Voice construction: from a new note and the channel's preset to voices.
//
// Every preset zone whose key and velocity ranges hold the note is paired
// with every matching instrument zone of its instrument; each pair becomes
// one voice built in `ScratchVoices`. The slot then receives an array of
// exactly the voices built.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <new>

#include "platform/FaultInjection.h"
#include "soundfont/Sf2Riff.h"
#include "synth/EngineMath.h"
#include "synth/GenLimits.h"
#include "synth/SynthEngine.h"
#include "synth/common/LookupTables.h"

namespace vstklm {

namespace {

/// The loop address offsets come from the instrument zone alone.
bool IsZoneOnlyGenerator(int gen) { return gen == 2 || gen == 3 || gen == 45 || gen == 50; }

/// Low and high byte of a range generator.
bool InRange(int16_t range, int value) {
  const int lo = static_cast<uint16_t>(range) & 0xFF;
  const int hi = (static_cast<uint16_t>(range) >> 8) & 0xFF;
  return lo <= value && value <= hi;
}

int32_t Saturate16(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX));
}

/// Makes sure the zone's sample can sound: its data loaded, at least one
/// frame, and a sample rate to derive the pitch from. A bank file that can
/// no longer be read counts as data that cannot be had.
bool SampleReady(TSf2Riff* bank, RSampleData* s) {
  if (!bank || !s || s->NumSamples == 0 || s->SampleRate == 0) return false;
  try {
    if (!bank->GetRSampleDataWav(s->Indx)) return false;
  } catch (const std::exception&) {
    return false;
  }
  return s->AWave != nullptr;
}

/// Attack length and shape shared by both envelopes: stepped through the
/// attack curve when longer than 50 ms, otherwise linear.
template <typename Env>
void SetConstructionAttackShape(Env& env, double rate, float len) {
  if (len > static_cast<float>(rate * 0.05)) {
    env.AttackStep = TruncI32(len / 500.0);
    env.AttackStepS = 0.0f;
    env.CountStep = env.AttackStep;
  } else {
    env.AttackStep = -1;
    env.AttackStepS = static_cast<float>(1.0 / len);
  }
}

/// Delay end in samples at construction: one second for 0 timecents, none
/// below 1 ms.
uint32_t ConstructionDelay(double rate, int32_t v) {
  if (v == 0) return RoundU32(rate);
  const float d = TimeCents(v);
  return d < 0.001f ? 0 : RoundU32(rate * d);
}

/// LFO phase increment of a frequency generator, scaled by the channel's
/// breath controller unless it sits at 43 (the neutral value).
uint32_t ConstructionLfoFactor(double rate, int32_t v, int breath) {
  float f = v == 0 ? static_cast<float>(kAbsCentHz)
                   : static_cast<float>(kAbsCentHz * std::pow(kCent, static_cast<double>(v)));
  if (breath != 43) f = static_cast<float>(f * (breath * 0.0175 + 0.25));
  return RoundU32(f * kLfoPeriodPhase / rate);
}

}  // namespace

int32_t TSynthEngine::GetGenValue(int gen, bool* present) const {
  if (gen < 0 || gen >= kNumGenerators) {
    if (present) *present = false;
    return 0;
  }
  int32_t value = InstGens[gen].Defined ? InstGens[gen].Value : GenDefault(gen);
  if (PresetGens[gen].Defined) value += PresetGens[gen].Value;
  ClampGen(gen, value);
  if (present) *present = InstGens[gen].Defined || PresetGens[gen].Defined;
  return value;
}

int TSynthEngine::CreateWave(TNoteEvent* ev, RPresetData* preset) {
  if (!ev) return 0;
  FaultSitePoint(FaultSite::VoiceConstruction);
  const int key = std::min<int>(ev->Note, 127);
  const int channel = ev->Chnl & 0x0F;
  const double rate = samplesPerSec == 0 ? 1.0 : static_cast<double>(samplesPerSec);
  int count = 0;

  // The instrument set's own value, unclamped; 0 when absent.
  auto inst = [this](int g) -> int32_t { return InstGens[g].Defined ? InstGens[g].Value : 0; };

  const int numPresetZones = (preset && preset->SplitPGENs) ? preset->numSplits : 0;
  TSf2Riff* bank = preset ? preset->Riff : nullptr;
  PCCModulator presetMods[kModulatorListSize];
  PCCModulator noteOnMods[kModulatorListSize];

  for (int z = 1; z < numPresetZones && count < kMaxVoicesPerNote; ++z) {
    const RPresetGenList* zone = &preset->SplitPGENs[z];
    const RPresetGenList* presetGlobal = &preset->SplitPGENs[0];
    int16_t range = 0;
    TSf2Riff::GetZoneGenerator(zone, 43, range);
    if (!InRange(range, key)) continue;
    TSf2Riff::GetZoneGenerator(zone, 44, range);
    if (!InRange(range, ev->Vel)) continue;
    const int numPresetMods = std::clamp<int>(
        TSf2Riff::GetPresetZoneModulators(zone, presetMods, presetGlobal), 0, kModulatorListSize);
    const RInstData* instrument = zone->Inst;
    if (!instrument || instrument->numSplits == 0 || !instrument->SplitIGENs) continue;
    for (int g = 0; g < kNumGenerators; ++g) {
      const RGenSlot& s = zone->Gens[g].Defined ? zone->Gens[g] : presetGlobal->Gens[g];
      PresetGens[g] = TGenSetSlot{s.Defined != 0, s.Value};
    }
    const RInstGenList* instGlobal = &instrument->SplitIGENs[0];

    for (int iz = 1; iz < instrument->numSplits; ++iz) {
      const RInstGenList* izone = &instrument->SplitIGENs[iz];
      RSampleData* sample = izone->Sample;
      if (!sample) continue;
      // The ranges first (from the zone, else its global zone): most zones
      // of a split instrument do not hold the note.
      const RGenSlot& keys = izone->Gens[43].Defined ? izone->Gens[43] : instGlobal->Gens[43];
      if (keys.Defined && !InRange(keys.Value, key)) continue;
      const RGenSlot& vels = izone->Gens[44].Defined ? izone->Gens[44] : instGlobal->Gens[44];
      if (vels.Defined && !InRange(vels.Value, ev->Vel)) continue;
      for (int g = 0; g < kNumGenerators; ++g) {
        const RGenSlot& s =
            (izone->Gens[g].Defined || IsZoneOnlyGenerator(g)) ? izone->Gens[g] : instGlobal->Gens[g];
        InstGens[g] = TGenSetSlot{s.Defined != 0, s.Value};
      }
      // A zone whose sample cannot sound builds no voice.
      if (!SampleReady(bank, sample)) continue;
      if (count >= kMaxVoicesPerNote) break;

      WNoteWaveRec& v = ScratchVoices[count];
      std::memset(static_cast<void*>(&v), 0, sizeof(WNoteWaveRec));
      ++count;
      ev->WKeyState = KEY_DOWN;
      const int64_t numSamples = sample->NumSamples;

      // 1. Fixed velocity, also for the range tests of later zones.
      if (InstGens[47].Defined) ev->Vel = static_cast<uint8_t>(InstGens[47].Value & 0xFF);
      // 2. Sample data.
      v.Wave = sample->AWave;
      // 3. Pan, linear law.
      v.WLpan = v.WRpan = 0.5f;
      if (const int32_t p = GetGenValue(17); p != 0) {
        v.WLpan = std::clamp(static_cast<float>(0.5 - p / 1000.0), 0.0f, 1.0f);
        v.WRpan = std::clamp(static_cast<float>(1.0 - v.WLpan), 0.0f, 1.0f);
      }
      // 4. Exclusive class: the last voice built decides.
      ev->WExclusiveClass = InstGens[57].Defined ? static_cast<uint8_t>(InstGens[57].Value & 0xFF) : 0;
      // 5. Start offset and the frames a one-shot voice may read, never
      // beyond the sample's data.
      int64_t startOffset = inst(0) + int64_t{inst(4)} * 32768;
      const int64_t size = numSamples + inst(1) + int64_t{inst(12)} * 32768;
      v.WSize = static_cast<uint32_t>(std::clamp<int64_t>(size, 0, numSamples));
      // 6. Key tracking.
      const float s = InstGens[56].Defined
                          ? static_cast<float>(static_cast<uint16_t>(InstGens[56].Value) / 100.0)
                          : 1.0f;
      v.WscaleTuning = s;
      // 7. Root key.
      if (InstGens[58].Defined) {
        const uint16_t rk = static_cast<uint16_t>(InstGens[58].Value);
        v.WOriginKey = static_cast<int8_t>(rk > 127 ? 127 : (rk & 0xFF));
      } else {
        v.WOriginKey = static_cast<int8_t>(sample->OriginalKey);
      }
      if (v.WOriginKey < 0) v.WOriginKey = 0;
      // 8. Pitch correction plus fine tune.
      v.WiCorrection = static_cast<int16_t>(sample->Correction + GetGenValue(52));
      // 9.-12. Playback increment.
      float semitones = static_cast<float>(s * static_cast<double>(key - v.WOriginKey));
      v.WKeyShift = static_cast<int16_t>(GetGenValue(51));
      semitones = static_cast<float>(static_cast<double>(semitones) + v.WKeyShift);
      float f = semitones != 0.0f ? static_cast<float>(std::pow(2.0, -static_cast<double>(semitones) / 12.0))
                                  : 1.0f;
      if (v.WiCorrection != 0) {
        v.WCorrection = static_cast<float>(1.0 / std::pow(kCent, -static_cast<double>(v.WiCorrection)));
        f = static_cast<float>(static_cast<double>(f) / v.WCorrection);
      } else {
        v.WCorrection = 1.0f;
      }
      v.WfSampleRate = static_cast<float>(rate / sample->SampleRate);
      f = static_cast<float>(static_cast<double>(v.WfSampleRate) * f);
      v.WShiftFactor0 = static_cast<float>(1.0 / f);
      // 13.-14. Sample mode and loop window.
      v.WLoopType = InstGens[54].Defined ? static_cast<uint8_t>(InstGens[54].Value & 0xFF) : 0;
      if (v.WLoopType != 0) {
        int64_t ls = int64_t{sample->Startloop} + inst(2) + int64_t{inst(45)} * 32768;
        if (ls < 0) ls = 0;
        int64_t le = int64_t{sample->Endloop} + inst(3) + int64_t{inst(50)} * 32768;
        if (le < 2) le = 0;
        if (le > numSamples) le = numSamples;
        if (ls >= le) {
          if (sample->Startloop >= sample->Endloop) v.WLoopType = 0;
          ls = sample->Startloop;
          le = std::min<int64_t>(sample->Endloop, numSamples);
        }
        if (v.WLoopType != 0) {
          v.WELoop = static_cast<int32_t>(le - 1);
          v.WSLoop = static_cast<int32_t>(ls);
          if (v.WELoop < 3 || v.WSLoop > v.WELoop) v.WLoopType = 0;
        }
      }
      // 15. Level: the attenuation counts with 0.4 of its nominal weight.
      v.WAttenuation0 = 1.0f;
      if (const int32_t a = GetGenValue(48); a != 0)
        v.WAttenuation0 = static_cast<float>(std::pow(kCentibel, -0.4 * a));

      // 16. Volume envelope.
      TEnvelope& ve = v.WVolEnv;
      {
        int32_t g = GetGenValue(33);
        ve.iDelay = static_cast<int16_t>(g);
        ve.Delay = ConstructionDelay(rate, g);

        g = GetGenValue(34);
        ve.iAttack = -12000;
        float len;
        if (g <= -12000) {
          len = static_cast<float>(rate * 0.001);
          ve.Attack = ve.Delay + RoundU32(len);
        } else {
          g = std::min(g, 12000);
          const float a = g == 0 ? 1.0f : std::max(TimeCents(g), 0.001f);
          ve.iAttack = static_cast<int16_t>(g);
          if (a == 1.0f) {
            len = static_cast<float>(rate);
            ve.Attack = ve.Delay + static_cast<uint32_t>(rate);
          } else {
            len = static_cast<float>(rate * a);
            ve.Attack = ve.Delay + RoundU32(len);
          }
        }
        SetConstructionAttackShape(ve, rate, len);

        g = GetGenValue(37);
        ve.iSustain = static_cast<int16_t>(g);
        if (g == 0) ve.Sustain = 1.0f;
        else if (g >= 1000) ve.Sustain = 0.001f;
        else ve.Sustain = static_cast<float>(std::pow(kCentibel, -static_cast<double>(g)));

        bool scaled = false;
        int32_t scale = GetGenValue(39, &scaled);
        int32_t sum = GetGenValue(35) + (scaled ? scale * (60 - key) : 0);
        if (sum <= -12000) {
          ve.Hold = ve.Attack;
          ve.iHold = -12000;
        } else {
          if (sum >= 32767) sum = 0;
          sum = std::min(sum, 12000);
          float h = sum == 0 ? 1.0f : TimeCents(sum);
          if (h < 0.001f) h = 0.0f;
          ve.Hold = h > 0.0f ? ve.Attack + RoundU32(rate * h) : ve.Attack;
          ve.iHold = static_cast<int16_t>(sum);
        }

        scale = GetGenValue(40, &scaled);
        sum = GetGenValue(36) + (scaled ? scale * (60 - key) : 0);
        float d;
        if (sum <= -12000) {
          d = 0.001f;
          sum = -12000;
        } else {
          sum = std::min(sum, 12000);
          d = std::max(TimeCents(sum), 0.001f);
        }
        ve.iDecay = static_cast<int16_t>(sum);
        d = std::min(d, 40.0f);
        const float x = static_cast<float>(rate * d / 1500.0);
        ve.DecayStep = x >= 1.0f ? RoundI32(x) : -RoundI32(1.0 / x);

        g = GetGenValue(38);
        d = g == -12000 ? 0.001f : (g == 0 ? 1.0f : TimeCents(g));
        d = std::clamp(d, 0.001f, 10.0f);
        ve.iRelease = static_cast<int16_t>(g);
        const float rlen = static_cast<float>(rate * d);
        ve.Release = RoundU32(rlen);
        const float rx = static_cast<float>(rlen / 1500.0);
        ve.ReleaseStep = rx >= 1.0f ? TruncI32(rx) : -TruncI32(1.0 / rx);
      }

      // 17. Vibrato LFO.
      const int breath = TrackInfo[channel].Breath;
      v.WVibLFOToPitch = v.WiVibLFOToPitch = static_cast<int16_t>(GetGenValue(6));
      {
        const int32_t g = GetGenValue(23);
        v.WidelayVibLFO = static_cast<int16_t>(g);
        v.WdelayVibLFO = g == -12000 ? 0 : RoundU32(rate * std::pow(kCent, static_cast<double>(g)));
      }
      {
        const int32_t g = GetGenValue(24);
        v.WVibLFOfactor = ConstructionLfoFactor(rate, g, breath);
        v.WiVibLFOfactor = static_cast<int16_t>(g);
      }
      // 18. Modulation LFO.
      {
        const int32_t g = GetGenValue(22);
        v.WModLFOfactor = ConstructionLfoFactor(rate, g, breath);
        v.WiModLFOfactor = static_cast<int16_t>(g);
      }
      v.WiModLFOToFilterFc = v.WModLFOToFilterFc = static_cast<int16_t>(GetGenValue(10));
      v.WiModLFOToPitch = v.WModLFOToPitch = static_cast<int16_t>(GetGenValue(5));
      v.WiModLFOToVolume = v.WModLFOToVolume = static_cast<int16_t>(GetGenValue(13));
      {
        const int32_t g = GetGenValue(21);
        v.WidelayModLFO = static_cast<int16_t>(g);
        if (g > -12000) v.WdelayModLFO = RoundU32(rate * std::pow(kCent, static_cast<double>(g)));
      }

      // 19. Modulation envelope.
      TModEnvelope& me = v.WModEnv;
      {
        int32_t g = GetGenValue(25);
        me.iDelay = static_cast<int16_t>(g);
        me.Delay = ConstructionDelay(rate, g);

        g = GetGenValue(26);
        float a = 0.001f;
        if (g > -12000) a = g == 0 ? 1.0f : std::max(TimeCents(std::min(g, 12000)), 0.001f);
        me.iAttack = static_cast<int16_t>(g);
        const float len = static_cast<float>(rate * a);
        me.Attack = me.Delay + RoundU32(len);
        SetConstructionAttackShape(me, rate, len);

        bool scaled = false;
        int32_t scale = GetGenValue(31, &scaled);
        int32_t sum = GetGenValue(27) + (scaled ? scale * (60 - key) : 0);
        me.iHold = static_cast<int16_t>(Saturate16(std::max(sum, -12000)));
        me.Hold = me.Attack;
        if (sum > -12000)
          me.Hold = me.Attack + (sum == 0 ? static_cast<uint32_t>(rate)
                                          : RoundU32(rate * TimeCents(std::min(sum, 12000))));

        g = GetGenValue(29);
        me.iSustain = static_cast<int16_t>(g);
        me.Sustain = g <= 0 ? 1.0f : (g >= 1000 ? 0.0f : static_cast<float>(1.0 - g / 1000.0));

        scale = GetGenValue(32, &scaled);
        sum = GetGenValue(28) + (scaled ? scale * (60 - key) : 0);
        const float d = sum <= -12000 ? 0.001f : std::max(TimeCents(std::min(sum, 12000)), 0.001f);
        me.iDecay = static_cast<int16_t>(std::clamp(sum, -12000, 12000));
        me.DecayDec = static_cast<float>(1.0 / static_cast<float>(rate * d));

        g = GetGenValue(30);
        const float rd = g == -12000 ? 0.001f : (g == 0 ? 1.0f : TimeCents(g));
        me.iRelease = static_cast<int16_t>(g);
        me.ReleaseDec = static_cast<float>(1.0 / static_cast<float>(rate * rd));
      }
      v.WiModEnvToFilterFc = v.WModEnvToFilterFc = static_cast<int16_t>(GetGenValue(11));
      v.WiModEnvToPitch = v.WModEnvToPitch = static_cast<int16_t>(GetGenValue(7));

      // 20. Filter.
      if (const int32_t q = GetGenValue(9); q > 0) {
        v.WlpFilterQ0 = v.WlpFilterQ = static_cast<uint16_t>(q);
        v.WlpFilter.Gain = std::pow(1.0046f, static_cast<float>(-q));
      } else {
        v.WlpFilterQ = 0;
        v.WlpFilter.Gain = 1.0f;
      }
      v.WFilterFc = static_cast<uint16_t>(GetGenValue(8));
      v.WlpFilter.defined = v.WFilterFc < kFilterCutoffMax;
      v.WFilter_c = FilterTables.RowC(v.WlpFilterQ / 10);
      v.WFilter_r = FilterTables.RowR(v.WlpFilterQ / 10);

      // 21.-23. Note-on modulators and the velocity gain.
      v.WVolumeModLFOValue = 1.0f;
      v.WVolumeVibLFOValue = 1.0f;
      float velocityGain = 1.0f;
      bool velocityAttenuation = false;
      const int numNoteOn = std::clamp<int>(
          TSf2Riff::GetNoteOnModulators(izone, noteOnMods, instGlobal), 0, kModulatorListSize);
      if (numNoteOn > 0) {
        int32_t offset = static_cast<int32_t>(std::clamp<int64_t>(startOffset, INT32_MIN, INT32_MAX));
        ApplyVelocityKeyModulators(noteOnMods, numNoteOn, v, ev->Vel, key, velocityGain, offset,
                                   velocityAttenuation);
        startOffset = offset;
      }
      if (!velocityAttenuation) velocityGain = 1.0f - VelocityCurve[std::min<int>(ev->Vel, 127)];
      velocityGain = std::clamp(velocityGain, 0.0f, 1.0f);
      v.WAttenuation0 = static_cast<float>(static_cast<double>(velocityGain) * v.WAttenuation0);
      v.WAttenuation = v.WAttenuation0;

      // 24.-28. Bases, gains, pitch, start position, filter coefficients.
      v.WFilterFc = static_cast<uint16_t>(std::clamp<int>(v.WFilterFc, kFilterCutoffMin, kFilterCutoffMax));
      v.WlpFilterQ0 = v.WlpFilterQ;
      v.WFilterFc0 = v.WFilterFc;
      v.WVolumeL = static_cast<float>(static_cast<double>(v.WLpan) * v.WAttenuation);
      v.WVolumeR = static_cast<float>(static_cast<double>(v.WRpan) * v.WAttenuation);
      v.WModEnvIx = 0;
      v.WVolEnvIx = 0;
      v.WShiftFactorPW = v.WShiftFactor0;
      v.WShiftFactorOld = 1000000.0f;
      v.WcShiftFactor = RoundU32(static_cast<double>(v.WShiftFactor0) * 32768.0);
      // A start near or past the end, or before the first frame, plays
      // from the first frame.
      if (startOffset >= numSamples - 100 || startOffset < 0) startOffset = 0;
      v.Wf = startOffset * 32768;
      v.WlpFilter.defined = v.WFilterFc < kFilterCutoffMax;
      v.WlpFilter.c = v.WFilter_c[v.WFilterFc - kFilterCutoffMin];
      v.WlpFilter.r = v.WFilter_r[v.WFilterFc - kFilterCutoffMin];

      // 29. Controller-time modulators, then the preset zone's (none).
      v.numCCModulators = std::clamp<int>(
          TSf2Riff::GetCCModulators(izone, v.CCModulators, instGlobal), 0, kMaxVoiceModulators);
      for (int k = 0; k < numPresetMods && v.numCCModulators < kMaxVoiceModulators; ++k)
        v.CCModulators[v.numCCModulators++] = presetMods[k];

      // 30.-31. Play to the end without looping; the voice sounds.
      v.WplaySampleToEnd = GetGenValue(20) == 1;
      if (v.WplaySampleToEnd) v.WLoopType = 0;
      v.WHasSound = true;
    }
  }

  // The slot owns exactly the voices built; a failed allocation leaves
  // the note silent rather than throwing on the processing thread.
  delete[] ev->WTRz;
  ev->WTRz = nullptr;
  if (count > 0) {
    ev->WTRz = new (std::nothrow) WNoteWaveRec[count];
    if (ev->WTRz)
      std::memcpy(static_cast<void*>(ev->WTRz), ScratchVoices.get(), sizeof(WNoteWaveRec) * count);
    else
      count = 0;
  }
  ev->nWTRz = static_cast<uint16_t>(count);
  return count;
}

}  // namespace vstklm
