// The working state of one voice for one block and the rules of one
// sample, in the order the voice rendering applies them: envelopes, LFOs
// and glide, pitch, cutoff, position and interpolation. Used by the voice
// renderer only.
#pragma once

#include <algorithm>
#include <cstdint>

#include "synth/EngineMath.h"
#include "synth/SynthEngine.h"
#include "synth/common/LookupTables.h"
#include "synth/simd/Cutoffs.h"
#include "synth/simd/FilterLanes.h"
#include "synth/simd/Interpolation.h"
#include "synth/simd/Powers.h"

namespace vstklm::voiceloop {

using simd::CentibelPower;
using simd::CentsTimes;
using simd::Interpolate;
using simd::TFilterLane;

/// Frames of one chunk of a block.
constexpr uint32_t kChunk = 512;
/// Voices rendered side by side.
constexpr int kMaxLanes = 32;
constexpr uint32_t kLastCurveIx = kReleaseCurveSize - 1;

/// One voice's working state for one block.
struct TVoiceRun {
  WNoteWaveRec* v;
  // Block constants.
  bool held, looping;
  int32_t loopBack, sLoop, eLoop;
  int64_t size;
  const int16_t* wave;
  bool attackLinear, releaseFast, decayFast, modAttackLinear;
  bool envToPitch, envToCutoff, vibToPitch, lfoToVolume, lfoToPitch, lfoToCutoff, modLfoOn;
  double vibVol;
  // Evolving state.
  uint32_t t, wait;
  bool decayPending, modDecayPending, modEnvOn;
  float env, sustain;
  int32_t countStep;
  uint32_t volIx;
  float modEnv;
  int32_t modCount;
  uint32_t modIx;
  uint32_t vibTick, modTick;
  float vibLfo, modLfo, lfoVolume;
  float shiftPW;
  uint32_t portaCount;
  float shiftOld;
  uint32_t cShift;
  uint32_t fcNew;
  bool defined;
  float c, r;        ///< current coefficients
  TFilterLane lane;  ///< filter state; its c, r hold the chunk's starting ones
  int64_t wf;
  bool sounding;
  // The last sample stepped in full: its pitch flags and its level.
  bool stepped;
  bool lastEnvPitch, lastVib, lastLfoPitch;
  float amp;
  // Frames of the current chunk this voice produced: [lo, hi).
  uint32_t lo, hi;
};

inline void BeginRun(TVoiceRun& s, WNoteWaveRec& v, bool held, uint32_t t, uint32_t wait) {
  s.v = &v;
  s.held = held;
  s.looping = (v.WLoopType & 1) && !(!s.held && (v.WLoopType & 3) == 3);
  s.loopBack = v.WSLoop - v.WELoop - 1;
  s.sLoop = v.WSLoop;
  s.eLoop = v.WELoop;
  s.size = v.WSize;
  s.wave = v.Wave;
  const TEnvelope& ve = v.WVolEnv;
  const TModEnvelope& me = v.WModEnv;
  s.attackLinear = ve.AttackStep < 0;
  s.releaseFast = ve.ReleaseStep < 0;
  s.decayFast = ve.DecayStep < 0;
  s.modAttackLinear = me.AttackStep < 0;
  s.envToPitch = v.WModEnvToPitch != 0;
  s.envToCutoff = v.WModEnvToFilterFc != 0;
  s.vibToPitch = v.WVibLFOToPitch != 0;
  s.lfoToVolume = v.WModLFOToVolume != 0;
  s.lfoToPitch = v.WModLFOToPitch != 0;
  s.lfoToCutoff = v.WModLFOToFilterFc != 0;
  s.modLfoOn = s.lfoToVolume || s.lfoToPitch || s.lfoToCutoff;
  s.vibVol = v.WVolumeVibLFOValue;

  s.t = t;
  s.wait = wait;
  s.decayPending = ve.Sustain < 1.0f;
  s.modDecayPending = me.Sustain < 1.0f;
  s.modEnvOn = s.envToPitch || s.envToCutoff;
  s.env = ve.Envelope;
  s.sustain = ve.Sustain;
  s.countStep = ve.CountStep;
  s.volIx = v.WVolEnvIx;
  s.modEnv = me.Envelope;
  s.modCount = me.CountStep;
  s.modIx = v.WModEnvIx;
  s.vibTick = v.WVibLFOTick;
  s.modTick = v.WModLFOTick;
  s.vibLfo = v.WVibLFO;
  s.modLfo = v.WModLFO;
  s.lfoVolume = v.WVolumeModLFOValue;
  s.shiftPW = v.WShiftFactorPW;
  s.portaCount = v.WPortamentoCount0;
  s.shiftOld = v.WShiftFactorOld;
  s.cShift = v.WcShiftFactor;
  s.fcNew = v.WFilterFcNew;
  s.defined = v.WlpFilter.defined;
  s.c = v.WlpFilter.c;
  s.r = v.WlpFilter.r;
  s.lane.h0 = v.WlpFilter.history_0;
  s.lane.h1 = v.WlpFilter.history_1;
  s.lane.gain = v.WlpFilter.Gain;
  s.lane.limit = TSynthEngine::FilterLimit(v);
  s.wf = v.Wf;
  s.sounding = true;
  s.stepped = false;
  s.lastEnvPitch = s.lastVib = s.lastLfoPitch = false;
  s.amp = 0.0f;
}

inline void EndRun(const TVoiceRun& s) {
  WNoteWaveRec& v = *s.v;
  v.WVolEnv.Envelope = s.env;
  v.WVolEnv.Sustain = s.sustain;
  v.WVolEnv.CountStep = s.countStep;
  v.WVolEnvIx = static_cast<uint16_t>(s.volIx);
  v.WModEnv.Envelope = s.modEnv;
  v.WModEnv.CountStep = s.modCount;
  v.WModEnvIx = static_cast<uint16_t>(s.modIx);
  v.WVibLFOTick = s.vibTick;
  v.WModLFOTick = s.modTick;
  v.WVibLFO = s.vibLfo;
  v.WModLFO = s.modLfo;
  v.WVolumeModLFOValue = s.lfoVolume;
  v.WShiftFactorPW = s.shiftPW;
  v.WPortamentoCount0 = s.portaCount;
  v.WShiftFactorOld = s.shiftOld;
  v.WcShiftFactor = s.cShift;
  v.WFilterFcNew = static_cast<uint16_t>(s.fcNew);
  v.WlpFilter.defined = s.defined;
  v.WlpFilter.c = s.c;
  v.WlpFilter.r = s.r;
  v.WlpFilter.history_0 = s.lane.h0;
  v.WlpFilter.history_1 = s.lane.h1;
  v.Wf = s.wf;
  v.WHasSound = s.sounding;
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
  if (s.held || s.wait > 0) {
    if (!s.held) --s.wait;
    if (t < ve.Delay) {
    } else if (t < ve.Attack) {
      if (s.attackLinear) {
        s.env = static_cast<float>(static_cast<double>(s.env) + ve.AttackStepS);
      } else if (s.countStep == 0) {
        if (s.volIx < 499) s.env = AttackCurve[s.volIx++];
        s.countStep = ve.AttackStep;
      } else {
        --s.countStep;
      }
    } else if (t == ve.Attack) {
      s.env = 1.0f;
      s.volIx = 0;
      s.countStep = ve.DecayStep;
    } else if (s.decayPending && t > ve.Hold) {
      if (s.env < 0.001f) return false;
      if (s.env > s.sustain) {
        if (!CurveStep(s, s.decayFast, ve.DecayStep)) return false;
      } else {
        s.decayPending = false;
        s.sustain = 1.0f;
      }
    }
    return true;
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
  if (!release) {
    if (t < me.Delay) return false;
    if (t < me.Attack) {
      if (s.modAttackLinear) {
        s.modEnv = static_cast<float>(static_cast<double>(s.modEnv) + me.AttackStepS);
      } else if (s.modCount == 0) {
        if (s.modIx < 499) s.modEnv = AttackCurve[++s.modIx];
        s.modCount = me.AttackStep;
      } else {
        --s.modCount;
      }
    } else if (t == me.Attack) {
      s.modEnv = 1.0f;
      s.modIx = 0;
    } else if (t > me.Hold && s.modDecayPending) {
      if (s.modEnv > me.Sustain && s.modEnv > me.DecayDec)
        s.modEnv = static_cast<float>(static_cast<double>(s.modEnv) - me.DecayDec);
      else
        s.modDecayPending = false;
    }
    return true;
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
  const bool release = !(s.held || s.wait > 0);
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

/// The pitch modulation in cents of one sample.
inline float PitchCents(const TVoiceRun& s, const TStepFlags& f) {
  const WNoteWaveRec& v = *s.v;
  float cents = 0.0f;
  if (f.envPitch) cents = static_cast<float>(static_cast<double>(s.modEnv) * v.WModEnvToPitch);
  if (f.vibActive)
    cents = static_cast<float>(static_cast<double>(cents) + static_cast<double>(s.vibLfo) * v.WVibLFOToPitch);
  if (f.lfoPitch)
    cents = static_cast<float>(static_cast<double>(cents) + static_cast<double>(s.modLfo) * v.WModLFOToPitch);
  return cents;
}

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

/// Every rule of one sample, in order. Writes the filter input and the
/// coefficients of the sample; answers false when the voice ends.
inline bool StepSample(TVoiceRun& s, float& in, float& cOut, float& rOut) {
  TStepFlags f;
  if (!ControlStep(s, f)) return false;
  if (f.lfoVolume) s.lfoVolume = CentibelPower(static_cast<double>(s.modLfo) * s.v->WModLFOToVolume);
  const float cents = PitchCents(s, f);
  SetIncrement(s, cents != 0.0f ? CentsTimes(s.shiftPW, cents) : s.shiftPW);
  if (f.cutoffChanged) CutoffStep(s, s.modLfo, s.modEnv);
  int32_t i0, i1;
  if (!PositionStep(s, i0, i1)) return false;
  s.amp = static_cast<float>(static_cast<double>(s.env) * s.lfoVolume * s.vibVol);
  const int32_t x = Interpolate(s.wave, i0, i1, static_cast<int32_t>(s.wf & 0x7FFF));
  in = static_cast<float>(static_cast<double>(s.amp) * x);
  cOut = s.c;
  rOut = s.r;
  ++s.t;
  s.wf += s.cShift;
  s.stepped = true;
  return true;
}

}  // namespace vstklm::voiceloop
