// The rules of one sample of a voice, in the order the voice rendering
// applies them: the envelopes, the LFOs and the glide, the pitch, the
// cutoff, the level, the position and the interpolation. These are the one
// source of each rule: the one-sample path, the checks of the shortcuts
// that take many samples at once, and the tests' reference renderer use
// them; a shortcut that restates a rule names the function here it equals.
#pragma once

#include <algorithm>
#include <cstdint>

#include "synth/EngineMath.h"
#include "synth/VoiceRun.h"
#include "synth/common/LookupTables.h"
#include "synth/simd/Cutoffs.h"
#include "synth/simd/Interpolation.h"
#include "synth/simd/Powers.h"

namespace vstklm::voiceloop {

/// The last entries of the release and the attack curve.
constexpr uint32_t kLastCurveIx = kReleaseCurveSize - 1;
constexpr uint32_t kLastAttackIx = kAttackCurveSize - 1;

/// What an envelope does in a sample: the phases in the order a held note
/// passes them (each sample's phase is never earlier than the one before).
enum class TEnvPhase : uint8_t {
  Delay,         ///< before the delay's end: nothing moves
  AttackLinear,  ///< a linear attack: one step a sample
  AttackCurve,   ///< an attack along the attack curve: a step when the counter runs out
  AttackEnd,     ///< the attack's end: full level
  Hold,          ///< the hold, or the level reached once the decay is over: nothing moves
  Decay,         ///< the decay towards the sustain level
  Release,       ///< after the note-off (the release wait over)
};

/// The phase before the note-off of envelope `e` (volume or modulation) at
/// note time t.
template <class Env>
inline TEnvPhase HeldPhase(const Env& e, uint32_t t, bool attackLinear, bool decayPending) {
  if (t < e.Delay) return TEnvPhase::Delay;
  if (t < e.Attack) return attackLinear ? TEnvPhase::AttackLinear : TEnvPhase::AttackCurve;
  if (t == e.Attack) return TEnvPhase::AttackEnd;
  return decayPending && t > e.Hold ? TEnvPhase::Decay : TEnvPhase::Hold;
}

/// A note time no phase ends at.
constexpr uint64_t kNeverEnds = ~uint64_t{0};

/// The first note time after t whose phase is not `phase`, the phase of t
/// before the note-off (kNeverEnds for phases that last).
template <class Env>
inline uint64_t HeldPhaseEnd(const Env& e, TEnvPhase phase, uint32_t t, bool decayPending) {
  switch (phase) {
    case TEnvPhase::Delay: return e.Delay;
    case TEnvPhase::AttackLinear:
    case TEnvPhase::AttackCurve: return e.Attack;
    case TEnvPhase::AttackEnd: return uint64_t{t} + 1;
    case TEnvPhase::Hold: return decayPending ? uint64_t{e.Hold} + 1 : kNeverEnds;
    default: return kNeverEnds;
  }
}

/// Whether the voice is before its note-off: its key is held, or the
/// release wait still runs.
inline bool BeforeRelease(const TVoiceRun& s) { return s.held || s.wait > 0; }

/// The volume envelope's phase at note time t.
inline TEnvPhase VolumePhase(const TVoiceRun& s, uint32_t t) {
  if (!BeforeRelease(s)) return TEnvPhase::Release;
  return HeldPhase(s.v->WVolEnv, t, s.attackLinear, s.decayPending);
}

/// The modulation envelope's phase at note time t, in the branch `release`
/// (after the note-off) or not.
inline TEnvPhase ModEnvPhase(const TVoiceRun& s, uint32_t t, bool release) {
  if (release) return TEnvPhase::Release;
  return HeldPhase(s.v->WModEnv, t, s.modAttackLinear, s.modDecayPending);
}

/// One LFO step: answers the table entry of this sample and advances the
/// phase; at the end of a period the phase restarts without advancing.
inline float LfoStep(uint32_t& tick, uint32_t factor) {
  uint32_t idx = tick >> 16;
  if (idx >= static_cast<uint32_t>(kLfoSineSize)) {
    tick = 0;
    idx = 0;
  } else {
    tick += factor;
  }
  return LfoSine[idx];
}

/// What the envelopes and LFOs of one sample hand on to pitch and cutoff.
struct TStepFlags {
  bool envPitch, vibActive, lfoPitch, cutoffChanged, lfoVolume;
};

/// One sample along the release curve, as decay and release walk it with
/// `step`: in the fast mode to the entry at the index, which moves by the
/// step; otherwise to the next entry once the counter has run down, which
/// then restarts at the step. Answers false when the curve runs out.
inline bool CurveStep(TVoiceRun& s, bool fast, int32_t step) {
  if (fast) {
    s.env = ReleaseCurve[s.volIx];
    s.volIx = std::min<uint32_t>(s.volIx - static_cast<uint32_t>(step), kLastCurveIx);
  } else if (s.countStep == 0) {
    if (++s.volIx > kLastCurveIx) return false;
    s.env = ReleaseCurve[s.volIx];
    s.countStep = step;
  } else {
    --s.countStep;
  }
  return true;
}

/// The volume envelope of one sample at note time t (the release wait
/// counts down here too). Answers false when the voice ends in this sample.
inline bool VolumeStep(TVoiceRun& s, uint32_t t) {
  const TEnvelope& ve = s.v->WVolEnv;
  const TEnvPhase phase = VolumePhase(s, t);
  if (phase != TEnvPhase::Release && !s.held) --s.wait;
  switch (phase) {
    case TEnvPhase::Delay:
    case TEnvPhase::Hold:
      return true;
    case TEnvPhase::AttackLinear:
      s.env = static_cast<float>(static_cast<double>(s.env) + ve.AttackStepS);
      return true;
    case TEnvPhase::AttackCurve:
      if (s.countStep == 0) {
        if (s.volIx < kLastAttackIx) s.env = AttackCurve[s.volIx++];
        s.countStep = ve.AttackStep;
      } else {
        --s.countStep;
      }
      return true;
    case TEnvPhase::AttackEnd:
      s.env = 1.0f;
      s.volIx = 0;
      s.countStep = ve.DecayStep;
      return true;
    case TEnvPhase::Decay:
      if (s.env < 0.001f) return false;
      if (s.env > s.sustain) return CurveStep(s, s.decayFast, ve.DecayStep);
      s.decayPending = false;
      s.sustain = 1.0f;
      return true;
    case TEnvPhase::Release:
      break;
  }
  if (s.releaseFast && s.env <= 0.001f) return false;
  // A counter below zero is due: the attack can end inside the release
  // wait and leave a fast decay's negative step as the counter, which
  // would otherwise count away from zero and hold the level for good.
  if (!s.releaseFast && s.countStep < 0) s.countStep = 0;
  if (!CurveStep(s, s.releaseFast, ve.ReleaseStep)) return false;
  return !(s.env < 0.001f);
}

/// The modulation envelope of one sample at note time t, in the branch
/// `release` (after the note-off) or not; only while it is on. Answers
/// whether it acts on pitch and cutoff in this sample.
inline bool ModEnvStep(TVoiceRun& s, uint32_t t, bool release) {
  const TModEnvelope& me = s.v->WModEnv;
  switch (ModEnvPhase(s, t, release)) {
    case TEnvPhase::Delay:
      return false;
    case TEnvPhase::Hold:
      return true;
    case TEnvPhase::AttackLinear:
      s.modEnv = static_cast<float>(static_cast<double>(s.modEnv) + me.AttackStepS);
      return true;
    case TEnvPhase::AttackCurve:
      if (s.modCount == 0) {
        if (s.modIx < kLastAttackIx) s.modEnv = AttackCurve[++s.modIx];
        s.modCount = me.AttackStep;
      } else {
        --s.modCount;
      }
      return true;
    case TEnvPhase::AttackEnd:
      s.modEnv = 1.0f;
      s.modIx = 0;
      return true;
    case TEnvPhase::Decay:
      if (s.modEnv > me.Sustain && s.modEnv > me.DecayDec)
        s.modEnv = static_cast<float>(static_cast<double>(s.modEnv) - me.DecayDec);
      else
        s.modDecayPending = false;
      return true;
    case TEnvPhase::Release:
      break;
  }
  if (s.modEnv < 0.0f) {
    s.modEnv = 0.0f;
    s.modEnvOn = false;
  }
  if (s.modEnv > me.ReleaseDec)
    s.modEnv = static_cast<float>(static_cast<double>(s.modEnv) - me.ReleaseDec);
  else
    s.modEnvOn = false;
  return true;
}

/// Envelopes, LFOs and glide of one sample (the rules up to the pitch).
/// Answers false when the voice ends in this sample.
inline bool ControlStep(TVoiceRun& s, TStepFlags& f) {
  WNoteWaveRec& v = *s.v;
  const uint32_t t = s.t;
  f = TStepFlags{false, false, false, false, false};
  const bool release = !BeforeRelease(s);
  if (!VolumeStep(s, t)) return false;
  if (s.modEnvOn && ModEnvStep(s, t, release)) {
    f.envPitch = s.envToPitch;
    f.cutoffChanged = s.envToCutoff;
  }
  if (t >= v.WdelayVibLFO) {
    s.vibLfo = LfoStep(s.vibTick, v.WVibLFOfactor);
    f.vibActive = s.vibToPitch;
  }
  if (s.modLfoOn && t >= v.WdelayModLFO) {
    const float old = s.modLfo;
    s.modLfo = LfoStep(s.modTick, v.WModLFOfactor);
    f.lfoPitch = s.lfoToPitch;
    if (s.modLfo != old) {
      f.cutoffChanged = f.cutoffChanged || s.lfoToCutoff;
      f.lfoVolume = s.lfoToVolume;
    }
  }
  if (s.portaCount > 0) {
    --s.portaCount;
    s.shiftPW = static_cast<float>(static_cast<double>(s.shiftPW) + v.WPortamentoShift);
  }
  s.lastEnvPitch = f.envPitch;
  s.lastVib = f.vibActive;
  s.lastLfoPitch = f.lfoPitch;
  return true;
}

/// The LFO volume factor of a modulation LFO value.
inline float LfoVolumeOf(const WNoteWaveRec& v, float modLfo) {
  return simd::CentibelPower(static_cast<double>(modLfo) * v.WModLFOToVolume);
}

/// The pitch modulation in cents of one sample from its modulation envelope,
/// vibrato and modulation LFO values, as far as the flags let them act.
inline float PitchCentsOf(const WNoteWaveRec& v, const TStepFlags& f, float modEnv, float vibLfo, float modLfo) {
  float cents = 0.0f;
  if (f.envPitch) cents = static_cast<float>(static_cast<double>(modEnv) * v.WModEnvToPitch);
  if (f.vibActive)
    cents = static_cast<float>(static_cast<double>(cents) + static_cast<double>(vibLfo) * v.WVibLFOToPitch);
  if (f.lfoPitch)
    cents = static_cast<float>(static_cast<double>(cents) + static_cast<double>(modLfo) * v.WModLFOToPitch);
  return cents;
}

/// The increment of one sample: the glide position `base` raised by the
/// pitch modulation.
inline float IncrementOf(float base, float cents) { return cents != 0.0f ? simd::CentsTimes(base, cents) : base; }

/// Takes the sample's increment: a new one becomes the fixed-point step.
inline void SetIncrement(TVoiceRun& s, float inc) {
  if (inc != s.shiftOld) {
    s.cShift = RoundU32(static_cast<double>(inc) * 32768.0);
    s.shiftOld = inc;
  }
}

/// What the voice's cutoff is made of.
inline simd::TCutoffDepths CutoffDepths(const WNoteWaveRec& v) {
  return simd::TCutoffDepths{static_cast<double>(v.WModLFOToFilterFc), static_cast<double>(v.WModEnvToFilterFc),
                             v.WFilterFc};
}

/// The cutoff, held in range, of a modulation LFO and envelope value.
inline int32_t CutoffOf(const WNoteWaveRec& v, float modLfo, float modEnv) {
  return simd::CutoffOf(CutoffDepths(v), modLfo, modEnv);
}

/// The cutoff of one sample after a change of its modulation, from the
/// sample's modulation LFO and envelope values.
inline void CutoffStep(TVoiceRun& s, float modLfo, float modEnv) {
  const WNoteWaveRec& v = *s.v;
  const int32_t fc = CutoffOf(v, modLfo, modEnv);
  if (static_cast<uint32_t>(fc) != s.fcNew) {
    s.fcNew = static_cast<uint32_t>(fc);
    if (!s.defined) s.defined = fc < kFilterCutoffMax;
    if (s.defined) {
      s.c = v.WFilter_c[fc - kFilterCutoffMin];
      s.r = v.WFilter_r[fc - kFilterCutoffMin];
    }
  }
}

/// The level of one sample: the volume envelope times the LFO volume factor
/// and the vibrato volume factor, in double, as a Single.
inline float LevelOf(float env, float lfoVolume, double vibVol) {
  return static_cast<float>(static_cast<double>(env) * lfoVolume * vibVol);
}

/// The frames a sample at position wf of the voice reads, the loop wrap
/// included (it moves wf back); answers false when a one-shot voice has
/// run out of frames.
inline bool FramesAt(const TVoiceRun& s, int64_t& wf, int32_t& i0, int32_t& i1) {
  if (wf == 0) {
    i0 = 0;
    i1 = 1;
    return true;
  }
  i0 = static_cast<int32_t>(wf >> 15);
  i1 = i0 + 1;
  if (s.looping) {
    if (i0 == s.eLoop) i1 = s.sLoop;
    if (i0 > s.eLoop) {
      int32_t n = i0 + s.loopBack;
      if (n > s.eLoop) n = s.eLoop + s.loopBack;
      if (n < 0) n = 0;
      i0 = n;
      i1 = i0 == s.eLoop ? s.sLoop : i0 + 1;
      wf = int64_t{i0} * 32768 + (wf & 0x7FFF);
    }
    return true;
  }
  return int64_t{i0} < s.size && int64_t{i1} < s.size;
}

/// The frames the sample at the voice's own position reads.
inline bool PositionStep(TVoiceRun& s, int32_t& i0, int32_t& i1) { return FramesAt(s, s.wf, i0, i1); }

/// The filter input of one sample: the interpolated sample value at the
/// level (a level times a sample value is exact in double).
inline float InputOf(const TVoiceRun& s, float level, int32_t i0, int32_t i1, int32_t frac) {
  return static_cast<float>(static_cast<double>(level) * simd::Interpolate(s.wave, i0, i1, frac));
}

/// Every rule of one sample, in order. Writes the filter input and the
/// coefficients of the sample; answers false when the voice ends.
inline bool StepSample(TVoiceRun& s, float& in, float& cOut, float& rOut) {
  TStepFlags f;
  if (!ControlStep(s, f)) return false;
  if (f.lfoVolume) s.lfoVolume = LfoVolumeOf(*s.v, s.modLfo);
  SetIncrement(s, IncrementOf(s.shiftPW, PitchCentsOf(*s.v, f, s.modEnv, s.vibLfo, s.modLfo)));
  if (f.cutoffChanged) CutoffStep(s, s.modLfo, s.modEnv);
  int32_t i0, i1;
  if (!PositionStep(s, i0, i1)) return false;
  s.amp = LevelOf(s.env, s.lfoVolume, s.vibVol);
  in = InputOf(s, s.amp, i0, i1, static_cast<int32_t>(s.wf & 0x7FFF));
  cOut = s.c;
  rOut = s.r;
  ++s.t;
  s.wf += s.cShift;
  s.stepped = true;
  return true;
}

}  // namespace vstklm::voiceloop
