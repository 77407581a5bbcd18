// Voice rendering: one block of every sounding voice into the channel buffers.
//
// The block is worked through in chunks of kChunk frames and the sounding
// voices in groups of up to kMaxLanes, in render order (slots in index
// order, voices in array order). For each group and chunk:
//   1. every voice runs its envelopes, LFOs, pitch, cutoff and playback
//      position and interpolates its sample, giving the filter input and
//      the filter coefficients of each frame. Stretches in which none of
//      the control values can change ("quiet" runs: delay, hold, sustain,
//      between the steps of a stepped envelope and between LFO table
//      entries) skip straight to the interpolation;
//   2. the filters of the group run side by side, two voices per vector,
//      so that their sample-to-sample dependency chains overlap;
//   3. each voice, in render order, is added into its channel's buffers.
// Each step computes exactly what the sample-by-sample rules give; only
// the order of independent work differs. Per-voice state lives in a local
// record for the whole block and is written back at the end.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "synth/EngineMath.h"
#include "synth/FastPow.h"
#include "synth/SynthEngine.h"
#include "synth/VoiceKernels.h"
#include "synth/common/LookupTables.h"

namespace vstklm {

namespace {

using render::Interpolate;
using render::TFilterLane;

constexpr uint32_t kChunk = 64;
constexpr int kMaxLanes = 8;
constexpr uint32_t kLastCurveIx = kReleaseCurveSize - 1;

/// How the next samples of a quiet run change the envelope counters.
struct TQuiet {
  uint32_t n;        ///< samples in the run (0: none)
  bool volCount;     ///< the volume envelope counts CountStep down
  bool modCount;     ///< the modulation envelope counts CountStep down
};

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

void BeginRun(TVoiceRun& s, WNoteWaveRec& v, bool held, uint32_t t, uint32_t wait) {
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
  s.wf = v.Wf;
  s.sounding = true;
  s.stepped = false;
  s.lastEnvPitch = s.lastVib = s.lastLfoPitch = false;
  s.amp = 0.0f;
}

void EndRun(const TVoiceRun& s) {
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

/// Envelopes, LFOs and glide of one sample (the rules up to the pitch).
/// Answers false when the voice ends in this sample.
inline bool ControlStep(TVoiceRun& s, TStepFlags& f) {
  WNoteWaveRec& v = *s.v;
  const TEnvelope& ve = v.WVolEnv;
  const TModEnvelope& me = v.WModEnv;
  const uint32_t t = s.t;
  f = TStepFlags{false, false, false, false, false};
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
        if (s.decayFast) {
          s.env = ReleaseCurve[s.volIx];
          s.volIx = std::min<uint32_t>(s.volIx - static_cast<uint32_t>(ve.DecayStep), kLastCurveIx);
        } else if (s.countStep == 0) {
          if (++s.volIx > kLastCurveIx) return false;
          s.env = ReleaseCurve[s.volIx];
          s.countStep = ve.DecayStep;
        } else {
          --s.countStep;
        }
      } else {
        s.decayPending = false;
        s.sustain = 1.0f;
      }
    }
    if (s.modEnvOn && t >= me.Delay) {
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
      f.envPitch = s.envToPitch;
      f.cutoffChanged = s.envToCutoff;
    }
  } else {
    if (s.releaseFast) {
      if (s.env <= 0.001f) return false;
      s.env = ReleaseCurve[s.volIx];
      s.volIx = std::min<uint32_t>(s.volIx - static_cast<uint32_t>(ve.ReleaseStep), kLastCurveIx);
    } else if (s.countStep == 0) {
      if (++s.volIx > kLastCurveIx) return false;
      s.env = ReleaseCurve[s.volIx];
      s.countStep = ve.ReleaseStep;
    } else {
      --s.countStep;
    }
    if (s.env < 0.001f) return false;
    if (s.modEnvOn) {
      if (s.modEnv < 0.0f) {
        s.modEnv = 0.0f;
        s.modEnvOn = false;
      }
      if (s.modEnv > me.ReleaseDec)
        s.modEnv = static_cast<float>(static_cast<double>(s.modEnv) - me.ReleaseDec);
      else
        s.modEnvOn = false;
      f.envPitch = s.envToPitch;
      f.cutoffChanged = s.envToCutoff;
    }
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

/// The cutoff of one sample after a change of its modulation, from the
/// sample's modulation LFO and envelope values.
inline void CutoffStep(TVoiceRun& s, float modLfo, float modEnv) {
  const WNoteWaveRec& v = *s.v;
  const double m = static_cast<double>(modLfo) * v.WModLFOToFilterFc + static_cast<double>(modEnv) * v.WModEnvToFilterFc;
  int32_t fc = RoundI32(m) + v.WFilterFc;
  fc = fc < kFilterCutoffMin ? kFilterCutoffMin : (fc > kFilterCutoffMax ? kFilterCutoffMax : fc);
  if (static_cast<uint32_t>(fc) != s.fcNew) {
    s.fcNew = static_cast<uint32_t>(fc);
    if (!s.defined) s.defined = fc < kFilterCutoffMax;
    if (s.defined) {
      s.c = v.WFilter_c[fc - kFilterCutoffMin];
      s.r = v.WFilter_r[fc - kFilterCutoffMin];
    }
  }
}

/// The frames the sample reads (loop wrap included); answers false when a
/// one-shot voice has run out of frames.
inline bool PositionStep(TVoiceRun& s, int32_t& i0, int32_t& i1) {
  if (s.wf == 0) {
    i0 = 0;
    i1 = 1;
    return true;
  }
  i0 = static_cast<int32_t>(s.wf >> 15);
  i1 = i0 + 1;
  if (s.looping) {
    if (i0 == s.eLoop) i1 = s.sLoop;
    if (i0 > s.eLoop) {
      int32_t n = i0 + s.loopBack;
      if (n > s.eLoop) n = s.eLoop + s.loopBack;
      if (n < 0) n = 0;
      i0 = n;
      i1 = i0 == s.eLoop ? s.sLoop : i0 + 1;
      s.wf = int64_t{i0} * 32768 + (s.wf & 0x7FFF);
    }
    return true;
  }
  return int64_t{i0} < s.size && int64_t{i1} < s.size;
}

/// Every rule of one sample, in order. Writes the filter input and the
/// coefficients of the sample; answers false when the voice ends.
bool StepSample(TVoiceRun& s, float& in, float& cOut, float& rOut) {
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

/// Advances an LFO whose value nothing reads by n samples, exactly as n
/// single steps would, and answers the entry the last step read.
float LfoAdvance(uint32_t& tick, uint32_t factor, uint32_t n, float value) {
  constexpr uint32_t kEnd = static_cast<uint32_t>(kLfoSineSize) << 16;
  if (factor > 0x7FFFFFFFu) {  // phases that wrap: step one by one
    for (uint32_t j = 0; j < n; ++j) value = LfoStep(tick, factor);
    return value;
  }
  while (n > 0) {
    if (tick >= kEnd) {
      tick = 0;
      value = LfoSine[0];
      --n;
      continue;
    }
    // Steps until the phase reaches the end of the period.
    const uint64_t k = factor == 0 ? UINT64_MAX : (uint64_t{kEnd} - tick + factor - 1) / factor;
    const uint32_t m = static_cast<uint32_t>(std::min<uint64_t>(k, n));
    value = LfoSine[(tick + (m - 1) * factor) >> 16];
    tick += m * factor;
    n -= m;
  }
  return value;
}

/// Samples an LFO keeps its current table entry, from phase `tick`.
inline uint32_t LfoSteady(uint32_t tick, uint32_t factor, float value) {
  const uint32_t idx = tick >> 16;
  if (idx >= static_cast<uint32_t>(kLfoSineSize) || LfoSine[idx] != value) return 0;
  if (factor == 0) return UINT32_MAX;
  const uint64_t room = ((uint64_t{idx} + 1) << 16) - 1 - tick;
  return static_cast<uint32_t>(std::min<uint64_t>(room / factor + 1, UINT32_MAX));
}

/// How many of the next (at most maxN) samples repeat the last stepped
/// sample's level, pitch and coefficients exactly, with only counters,
/// phases and the position moving on.
TQuiet QuietLength(const TVoiceRun& s, uint32_t maxN) {
  TQuiet q{0, false, false};
  if (!s.stepped || s.portaCount > 0 || s.wf == 0 || maxN == 0) return q;
  const WNoteWaveRec& v = *s.v;
  const TEnvelope& ve = v.WVolEnv;
  const TModEnvelope& me = v.WModEnv;
  const uint32_t t = s.t;
  uint32_t n = maxN;
  if (s.held || s.wait > 0) {
    if (!s.held) n = std::min(n, s.wait);
    if (t < ve.Delay) {
      n = std::min(n, ve.Delay - t);
    } else if (t < ve.Attack) {
      if (s.attackLinear || s.countStep <= 0) return q;
      n = std::min({n, static_cast<uint32_t>(s.countStep), ve.Attack - t});
      q.volCount = true;
    } else if (t == ve.Attack) {
      return q;
    } else if (s.decayPending) {
      if (t > ve.Hold) {
        if (!(s.env >= 0.001f) || !(s.env > s.sustain) || s.decayFast || s.countStep <= 0) return q;
        n = std::min(n, static_cast<uint32_t>(s.countStep));
        q.volCount = true;
      } else {
        n = std::min(n, ve.Hold - t + 1);
      }
    }
    if (s.modEnvOn) {
      if (t < me.Delay) {
        n = std::min(n, me.Delay - t);
      } else {
        if (t == me.Delay) return q;  // its first sample: pitch and cutoff flags change
        if (t < me.Attack) {
          if (s.modAttackLinear || s.modCount <= 0) return q;
          n = std::min({n, static_cast<uint32_t>(s.modCount), me.Attack - t});
          q.modCount = true;
        } else if (t == me.Attack) {
          return q;
        } else if (s.modDecayPending) {
          if (t > me.Hold) return q;
          n = std::min(n, me.Hold - t + 1);
        }
      }
    }
  } else {
    if (s.releaseFast || s.countStep <= 0 || !(s.env >= 0.001f) || s.modEnvOn) return q;
    n = std::min(n, static_cast<uint32_t>(s.countStep));
    q.volCount = true;
  }
  // The pitch terms of the run must be those of the last sample.
  const bool envPitch = (s.held || s.wait > 0) && s.modEnvOn && t >= me.Delay && s.envToPitch;
  const bool vib = t >= v.WdelayVibLFO && s.vibToPitch;
  const bool lfoPitch = s.modLfoOn && t >= v.WdelayModLFO && s.lfoToPitch;
  if (envPitch != s.lastEnvPitch || vib != s.lastVib || lfoPitch != s.lastLfoPitch) return q;
  if (t < v.WdelayVibLFO) {
    n = std::min(n, v.WdelayVibLFO - t);
  } else if (s.vibToPitch) {
    if (t == v.WdelayVibLFO && t != 0) return q;
    n = std::min(n, LfoSteady(s.vibTick, v.WVibLFOfactor, s.vibLfo));
  }
  if (s.modLfoOn) {
    if (t < v.WdelayModLFO) {
      n = std::min(n, v.WdelayModLFO - t);
    } else {
      if (t == v.WdelayModLFO && t != 0) return q;
      n = std::min(n, LfoSteady(s.modTick, v.WModLFOfactor, s.modLfo));
    }
  }
  if (n == 0) return q;
  // The position: no loop wrap and no end of a one-shot sample in the run.
  const int64_t limit = s.looping ? int64_t{s.eLoop} : s.size - 2;
  if ((s.wf >> 15) > limit) return q;
  if (s.cShift != 0) {
    const int64_t room = ((limit + 1) << 15) - 1 - s.wf;
    n = static_cast<uint32_t>(std::min<int64_t>(n, room / s.cShift + 1));
  }
  q.n = n;
  return q;
}

/// Emits a quiet run of q.n samples into in (and c/r when the chunk's
/// coefficients vary).
void EmitQuiet(TVoiceRun& s, const TQuiet& q, float* in, float* cArr, float* rArr, bool coefArrays) {
  const WNoteWaveRec& v = *s.v;
  const uint32_t n = q.n;
  const uint32_t t = s.t;
  if (!s.held && s.wait > 0) s.wait -= n;  // a run never passes the end of the wait
  if (q.volCount) s.countStep -= static_cast<int32_t>(n);
  if (q.modCount) s.modCount -= static_cast<int32_t>(n);
  if (t >= v.WdelayVibLFO) {
    if (s.vibToPitch) s.vibTick += n * v.WVibLFOfactor;  // the run keeps one entry
    else s.vibLfo = LfoAdvance(s.vibTick, v.WVibLFOfactor, n, s.vibLfo);
  }
  if (s.modLfoOn && t >= v.WdelayModLFO) s.modTick += n * v.WModLFOfactor;
  s.t = t + n;
  if (coefArrays) {
    for (uint32_t j = 0; j < n; ++j) cArr[j] = s.c;
    for (uint32_t j = 0; j < n; ++j) rArr[j] = s.r;
  }
  render::InterpolateRun(s.wave, s.wf, s.cShift, n, s.looping ? s.eLoop : -1, s.sLoop, s.amp, in);
  s.wf += int64_t{s.cShift} * n;
}

/// Per-sample values of a stretch of samples run stage by stage.
struct TStretch {
  static constexpr uint32_t kMax = kChunk;
  TStepFlags flags[kMax];
  float env[kMax], modEnv[kMax], vib[kMax], lfo[kMax], base[kMax], cents[kMax], inc[kMax], amp[kMax];
  bool lfoChanged[kMax];
  uint32_t step[kMax];
  int32_t i0[kMax], i1[kMax], frac[kMax], fc[kMax];
};

/// How a stretch of samples in one phase runs: the volume envelope holds
/// its level, the voice does not glide, the modulation envelope stays in
/// one phase and no LFO delay ends.
struct TPlan {
  uint32_t n;  ///< samples of the stretch; 0: the case does not apply
  bool volCount;
  enum { kModOff, kModHold, kModLinear, kModStepped, kModDecay } mode;
  bool vibRuns, modRuns;
  bool envPitch, envCutoff, vibActive, lfoPitch;
};

TPlan PlanStretch(const TVoiceRun& s, uint32_t n) {
  TPlan p{};
  if (s.portaCount > 0 || !(s.held || s.wait > 0)) return p;
  const WNoteWaveRec& v = *s.v;
  const TEnvelope& ve = v.WVolEnv;
  const TModEnvelope& me = v.WModEnv;
  const uint32_t t = s.t;
  if (!s.held) n = std::min(n, s.wait);
  if (t < ve.Delay) {
    n = std::min(n, ve.Delay - t);
  } else if (t < ve.Attack) {
    if (s.attackLinear || s.countStep <= 0) return p;
    n = std::min({n, static_cast<uint32_t>(s.countStep), ve.Attack - t});
    p.volCount = true;
  } else if (t == ve.Attack) {
    return p;
  } else if (s.decayPending) {
    if (t > ve.Hold) {
      if (!(s.env >= 0.001f) || !(s.env > s.sustain) || s.decayFast || s.countStep <= 0) return p;
      n = std::min(n, static_cast<uint32_t>(s.countStep));
      p.volCount = true;
    } else {
      n = std::min(n, ve.Hold - t + 1);
    }
  }
  p.mode = TPlan::kModOff;
  if (s.modEnvOn) {
    if (t < me.Delay) {
      n = std::min(n, me.Delay - t);
    } else if (t < me.Attack) {
      if (s.modAttackLinear) {
        p.mode = TPlan::kModLinear;
      } else {
        if (s.modCount <= 0) return p;
        n = std::min(n, static_cast<uint32_t>(s.modCount));
        p.mode = TPlan::kModStepped;
      }
      n = std::min(n, me.Attack - t);
    } else if (t == me.Attack) {
      return p;
    } else if (s.modDecayPending && t > me.Hold) {
      p.mode = TPlan::kModDecay;
    } else {
      if (s.modDecayPending) n = std::min(n, me.Hold - t + 1);
      p.mode = TPlan::kModHold;
    }
  }
  p.vibRuns = t >= v.WdelayVibLFO;
  if (!p.vibRuns) n = std::min(n, v.WdelayVibLFO - t);
  p.modRuns = s.modLfoOn && t >= v.WdelayModLFO;
  if (s.modLfoOn && !p.modRuns) n = std::min(n, v.WdelayModLFO - t);
  const bool envActive = p.mode != TPlan::kModOff;
  p.envPitch = envActive && s.envToPitch;
  p.envCutoff = envActive && s.envToCutoff;
  p.vibActive = p.vibRuns && s.vibToPitch;
  p.lfoPitch = p.modRuns && s.lfoToPitch;
  p.n = n;
  return p;
}

/// All rules of a planned stretch, stage by stage: envelope and LFO values,
/// pitch (the powers two at a time), cutoff, level and position, then the
/// interpolation. Writes in[0..n) (and the coefficient arrays once they
/// vary); answers the samples done, or 0 without change when a one-shot
/// sample would run out inside.
uint32_t RunPlanned(TVoiceRun& s, const TPlan& p, TStretch& w, float* in, float* cArr, float* rArr, bool& varies,
                    int32_t fillFrom) {
  const WNoteWaveRec& v = *s.v;
  const TModEnvelope& me = v.WModEnv;
  const uint32_t n = p.n;
  // Envelope and LFO values.
  float modEnv = s.modEnv;
  bool pending = s.modDecayPending;
  uint32_t vibTick = s.vibTick, modTick = s.modTick;
  float vib = s.vibLfo, lfo = s.modLfo;
  {
    const float sus = me.Sustain, dec = me.DecayDec, attackStep = me.AttackStepS;
    const uint32_t vibF = v.WVibLFOfactor, modF = v.WModLFOfactor;
    for (uint32_t j = 0; j < n; ++j) {
      if (p.mode == TPlan::kModDecay && pending) {
        if (modEnv > sus && modEnv > dec) modEnv = static_cast<float>(static_cast<double>(modEnv) - dec);
        else pending = false;
      } else if (p.mode == TPlan::kModLinear) {
        modEnv = static_cast<float>(static_cast<double>(modEnv) + attackStep);
      }
      if (p.vibRuns) vib = LfoStep(vibTick, vibF);
      bool changed = false;
      if (p.modRuns) {
        const float old = lfo;
        lfo = LfoStep(modTick, modF);
        changed = lfo != old;
      }
      w.modEnv[j] = modEnv;
      w.vib[j] = vib;
      w.lfo[j] = lfo;
      w.lfoChanged[j] = changed;
    }
  }
  // Pitch: a term whose flag is off counts with depth 0 (its product is
  // then a zero that leaves the sum as it is).
  {
    const double dEnv = p.envPitch ? v.WModEnvToPitch : 0.0;
    const double dVib = p.vibActive ? v.WVibLFOToPitch : 0.0;
    const double dLfo = p.lfoPitch ? v.WModLFOToPitch : 0.0;
    for (uint32_t j = 0; j < n; ++j) {
      float cents = static_cast<float>(static_cast<double>(w.modEnv[j]) * dEnv);
      cents = static_cast<float>(static_cast<double>(cents) + static_cast<double>(w.vib[j]) * dVib);
      w.cents[j] = static_cast<float>(static_cast<double>(cents) + static_cast<double>(w.lfo[j]) * dLfo);
    }
    CentsTimesRun(s.shiftPW, w.cents, n, w.inc);
  }
  // Cutoffs: Round(lfo * depth + env * depth) + cutoff, held in range.
  const bool cutoffs = p.envCutoff || (p.modRuns && s.lfoToCutoff);
  if (cutoffs) {
    const double dLfoCut = v.WModLFOToFilterFc, dEnvCut = v.WModEnvToFilterFc;
    const int32_t fc0 = v.WFilterFc;
    uint32_t j = 0;
#ifdef VSTKLM_SSE2
    const __m128d dl = _mm_set1_pd(dLfoCut), de = _mm_set1_pd(dEnvCut);
    const __m128i base = _mm_set1_epi32(fc0), lo = _mm_set1_epi32(kFilterCutoffMin), hi = _mm_set1_epi32(kFilterCutoffMax);
    for (; j + 4 <= n; j += 4) {
      const __m128 l4 = _mm_loadu_ps(w.lfo + j), e4 = _mm_loadu_ps(w.modEnv + j);
      const __m128d m0 = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(l4), dl), _mm_mul_pd(_mm_cvtps_pd(e4), de));
      const __m128d m1 = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(l4, l4)), dl),
                                    _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(e4, e4)), de));
      // Rounding in the current mode, as RoundI32 (the sums are far inside
      // the 32-bit range).
      __m128i fc = _mm_add_epi32(_mm_unpacklo_epi64(_mm_cvtpd_epi32(m0), _mm_cvtpd_epi32(m1)), base);
      const __m128i below = _mm_cmplt_epi32(fc, lo), above = _mm_cmpgt_epi32(fc, hi);
      fc = _mm_or_si128(_mm_andnot_si128(_mm_or_si128(below, above), fc),
                        _mm_or_si128(_mm_and_si128(below, lo), _mm_and_si128(above, hi)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(w.fc + j), fc);
    }
#endif
    for (; j < n; ++j) {
      const int32_t fc = RoundI32(static_cast<double>(w.lfo[j]) * dLfoCut + static_cast<double>(w.modEnv[j]) * dEnvCut) + fc0;
      w.fc[j] = fc < kFilterCutoffMin ? kFilterCutoffMin : (fc > kFilterCutoffMax ? kFilterCutoffMax : fc);
    }
  }
  // Increment, LFO volume, cutoff, level and position.
  float lfoVolume = s.lfoVolume, shiftOld = s.shiftOld;
  uint32_t cShift = s.cShift, fcNew = s.fcNew;
  bool defined = s.defined;
  float c = s.c, r = s.r;
  int64_t wf = s.wf;
  {
    const double dVol = v.WModLFOToVolume;
    const double env = s.env, vibVol = s.vibVol;
    const bool lfoToCutoff = s.lfoToCutoff, lfoToVolume = s.lfoToVolume;
    for (uint32_t j = 0; j < n; ++j) {
      const bool changed = w.lfoChanged[j];
      const float inc = w.inc[j];
      if (inc != shiftOld) {
        cShift = RoundU32(static_cast<double>(inc) * 32768.0);
        shiftOld = inc;
      }
      w.step[j] = cShift;
      if (changed && lfoToVolume) lfoVolume = CentibelPower(static_cast<double>(w.lfo[j]) * dVol);
      if (p.envCutoff || (changed && lfoToCutoff)) {
        const int32_t fc = w.fc[j];
        if (static_cast<uint32_t>(fc) != fcNew) {
          fcNew = static_cast<uint32_t>(fc);
          if (!defined) defined = fc < kFilterCutoffMax;
          if (defined) {
            c = v.WFilter_c[fc - kFilterCutoffMin];
            r = v.WFilter_r[fc - kFilterCutoffMin];
            if (!varies && (c != s.lane.c || r != s.lane.r)) {
              varies = true;
              for (int32_t x = fillFrom; x < static_cast<int32_t>(j); ++x) cArr[x] = s.lane.c, rArr[x] = s.lane.r;
            }
          }
        }
      }
      if (varies) cArr[j] = c, rArr[j] = r;
      w.amp[j] = static_cast<float>(env * lfoVolume * vibVol);
    }
    for (uint32_t j = 0; j < n; ++j) {
      int32_t i0, i1;
      if (wf == 0) {
        i0 = 0;
        i1 = 1;
      } else {
        i0 = static_cast<int32_t>(wf >> 15);
        i1 = i0 + 1;
        if (s.looping) {
          if (i0 == s.eLoop) i1 = s.sLoop;
          if (i0 > s.eLoop) {
            int32_t x = i0 + s.loopBack;
            if (x > s.eLoop) x = s.eLoop + s.loopBack;
            if (x < 0) x = 0;
            i0 = x;
            i1 = i0 == s.eLoop ? s.sLoop : i0 + 1;
            wf = int64_t{i0} * 32768 + (wf & 0x7FFF);
          }
        } else if (int64_t{i0} >= s.size || int64_t{i1} >= s.size) {
          return 0;  // the voice ends here: the caller steps one sample at a time
        }
      }
      w.i0[j] = i0;
      w.i1[j] = i1;
      w.frac[j] = static_cast<int32_t>(wf & 0x7FFF);
      wf += w.step[j];
    }
  }
  render::InterpolateAt(s.wave, w.i0, w.i1, w.frac, w.amp, n, in);
  s.modEnv = modEnv;
  s.modDecayPending = pending;
  s.vibTick = vibTick;
  s.modTick = modTick;
  s.vibLfo = vib;
  s.modLfo = lfo;
  s.lfoVolume = lfoVolume;
  s.shiftOld = shiftOld;
  s.cShift = cShift;
  s.fcNew = fcNew;
  s.defined = defined;
  s.c = c;
  s.r = r;
  s.wf = wf;
  s.amp = w.amp[n - 1];
  if (!s.held) s.wait -= n;
  if (p.volCount) s.countStep -= static_cast<int32_t>(n);
  if (p.mode == TPlan::kModStepped) s.modCount -= static_cast<int32_t>(n);
  s.t += n;
  s.lastEnvPitch = p.envPitch;
  s.lastVib = p.vibActive;
  s.lastLfoPitch = p.lfoPitch;
  s.stepped = true;
  return n;
}

/// Runs up to n (at most TStretch::kMax) samples through the rules, one
/// stage at a time for all of them: envelopes and LFOs, pitch, cutoff and
/// level, positions, interpolation. Writes in[0..), and cArr/rArr once the
/// coefficients vary (`varies`, with `fillFrom` the chunk index the arrays
/// must cover from). Answers the samples produced; when the voice ends
/// inside, `sounding` is cleared. Answers 0 without change when a one-shot
/// sample would run out inside (the caller steps one sample at a time).
uint32_t RunStretch(TVoiceRun& s, uint32_t n, TStretch& w, float* in, float* cArr, float* rArr, bool& varies,
                    int32_t fillFrom) {
  const TPlan plan = PlanStretch(s, n);
  if (plan.n > 0) {
    const bool wasVaried = varies;
    const uint32_t done = RunPlanned(s, plan, w, in, cArr, rArr, varies, fillFrom);
    if (done > 0) return done;
    varies = wasVaried;  // the coefficient arrays are rewritten below
  }
  const TVoiceRun start = s;
  uint32_t m = 0;
  bool ended = false;
  for (; m < n; ++m) {
    if (!ControlStep(s, w.flags[m])) {
      ended = true;
      break;
    }
    w.env[m] = s.env;
    w.modEnv[m] = s.modEnv;
    w.vib[m] = s.vibLfo;
    w.lfo[m] = s.modLfo;
    w.base[m] = s.shiftPW;
    ++s.t;
  }
  const WNoteWaveRec& v = *s.v;
  const double envDepth = v.WModEnvToPitch, vibDepth = v.WVibLFOToPitch, lfoDepth = v.WModLFOToPitch;
  for (uint32_t j = 0; j < m; ++j) {
    const TStepFlags& f = w.flags[j];
    float cents = 0.0f;
    if (f.envPitch) cents = static_cast<float>(static_cast<double>(w.modEnv[j]) * envDepth);
    if (f.vibActive) cents = static_cast<float>(static_cast<double>(cents) + static_cast<double>(w.vib[j]) * vibDepth);
    if (f.lfoPitch) cents = static_cast<float>(static_cast<double>(cents) + static_cast<double>(w.lfo[j]) * lfoDepth);
    w.inc[j] = cents != 0.0f ? CentsTimes(w.base[j], cents) : w.base[j];
  }
  const double volDepth = v.WModLFOToVolume;
  for (uint32_t j = 0; j < m; ++j) {
    const TStepFlags& f = w.flags[j];
    SetIncrement(s, w.inc[j]);
    w.step[j] = s.cShift;
    if (f.lfoVolume) s.lfoVolume = CentibelPower(static_cast<double>(w.lfo[j]) * volDepth);
    if (f.cutoffChanged) {
      CutoffStep(s, w.lfo[j], w.modEnv[j]);
      if (!varies && (s.c != s.lane.c || s.r != s.lane.r)) {
        varies = true;
        for (int32_t x = fillFrom; x < static_cast<int32_t>(j); ++x) cArr[x] = s.lane.c, rArr[x] = s.lane.r;
      }
    }
    if (varies) cArr[j] = s.c, rArr[j] = s.r;
    w.amp[j] = static_cast<float>(static_cast<double>(w.env[j]) * s.lfoVolume * s.vibVol);
  }
  for (uint32_t j = 0; j < m; ++j) {
    if (!PositionStep(s, w.i0[j], w.i1[j])) {
      s = start;
      return 0;
    }
    w.frac[j] = static_cast<int32_t>(s.wf & 0x7FFF);
    s.wf += w.step[j];
  }
  for (uint32_t j = 0; j < m; ++j)
    in[j] = static_cast<float>(static_cast<double>(w.amp[j]) * Interpolate(s.wave, w.i0[j], w.i1[j], w.frac[j]));
  if (m > 0) {
    s.amp = w.amp[m - 1];
    s.stepped = true;
  }
  if (ended) s.sounding = false;
  return m;
}

/// Produces frames [from, to) of the chunk starting at frame `base` into
/// the lane's arrays; sets lo/hi to the frames produced. The coefficient
/// arrays are filled only once the coefficients change in the chunk
/// (answers whether they did).
bool ProduceChunk(TVoiceRun& s, uint32_t from, uint32_t to, uint32_t base, float* in, float* cArr, float* rArr) {
  s.lo = from;
  s.lane.c = s.c;
  s.lane.r = s.r;
  bool varies = false;
  TStretch w;
  uint32_t i = from;
  uint32_t singleUntil = 0;  // after a stretch gave up: one by one up to here
  while (i < to) {
    const uint32_t k = i - base;
    const TQuiet q = QuietLength(s, to - i);
    if (q.n > 0) {
      EmitQuiet(s, q, in + k, cArr + k, rArr + k, varies);
      i += q.n;
      continue;
    }
    if (s.stepped && i >= singleUntil && to - i >= 4) {
      const uint32_t n = std::min(to - i, TStretch::kMax);
      const uint32_t m = RunStretch(s, n, w, in + k, cArr + k, rArr + k, varies, static_cast<int32_t>(from - base) - static_cast<int32_t>(k));
      if (m > 0 || !s.sounding) {
        i += m;
        if (!s.sounding) break;
        continue;
      }
      singleUntil = i + n;
    }
    if (!StepSample(s, in[k], cArr[k], rArr[k])) {
      s.sounding = false;
      break;
    }
    if (!varies && (s.c != s.lane.c || s.r != s.lane.r)) {
      varies = true;
      for (uint32_t j = from - base; j < k; ++j) cArr[j] = s.lane.c, rArr[j] = s.lane.r;
    }
    if (varies) cArr[k] = s.c, rArr[k] = s.r;
    ++i;
  }
  s.hi = i;
  return varies;
}

/// One sounding voice to render and where its slot wants its results.
struct TVoiceRef {
  WNoteWaveRec* voice;
  TNoteEvent* slot;
  bool held;
  uint32_t first;  ///< first frame to render
  uint32_t t;      ///< note time at the block start
  uint32_t wait;   ///< release wait at the block start
};

/// The filters of a group over the frames [lo, hi) all its lanes produced:
/// `lanes` lanes (a multiple of 4 with AVX2, of 2 otherwise).
template <bool arrays>
uint32_t FilterGroup(bool avx2, int lanes, TFilterLane* f, float* const* in, float* const* c, float* const* r,
                     uint32_t lo, uint32_t hi, float* const* out) {
#ifdef VSTKLM_AVX2_KERNELS
  if (avx2) {
    return lanes <= 4 ? render::FilterLanesAvx2<1, arrays>(f, in, c, r, lo, hi, out)
                      : render::FilterLanesAvx2<2, arrays>(f, in, c, r, lo, hi, out);
  }
#else
  (void)avx2;
#endif
  switch (lanes / 2) {
    case 1: return render::FilterLanes<1, arrays>(f, in, c, r, lo, hi, out);
    case 2: return render::FilterLanes<2, arrays>(f, in, c, r, lo, hi, out);
    case 3: return render::FilterLanes<3, arrays>(f, in, c, r, lo, hi, out);
    default: return render::FilterLanes<4, arrays>(f, in, c, r, lo, hi, out);
  }
}

inline void Mix(bool avx2, const float* out, uint32_t n, double volL, double volR, float* bufL, float* bufR) {
#ifdef VSTKLM_AVX2_KERNELS
  if (avx2) return render::MixVoiceAvx2(out, n, volL, volR, bufL, bufR);
#else
  (void)avx2;
#endif
  render::MixVoice(out, n, volL, volR, bufL, bufR);
}

/// Renders a group of up to kMaxLanes voices over the whole block.
void RenderGroup(const TVoiceRef* refs, int count, uint32_t frames, TSynthEngine& e, uint32_t* lastT,
                 uint32_t* lastWait) {
  TVoiceRun runs[kMaxLanes];
#ifdef VSTKLM_AVX2_KERNELS
  const bool avx2 = render::HaveAvx2();
#else
  const bool avx2 = false;
#endif
  // One or two voices: the 128-bit filter has no idle lanes.
  const bool wideFilter = avx2 && count > 2;
  const int lanes = wideFilter ? (count + 3) / 4 * 4 : (count + 1) / 2 * 2;
  alignas(64) float in[kMaxLanes][kChunk];
  alignas(64) float cArr[kMaxLanes][kChunk];
  alignas(64) float rArr[kMaxLanes][kChunk];
  alignas(64) float out[kMaxLanes][kChunk];
  float *inOf[kMaxLanes], *cOf[kMaxLanes], *rOf[kMaxLanes], *outOf[kMaxLanes];
  TFilterLane filters[kMaxLanes];
  bool varies[kMaxLanes];
  for (int k = 0; k < count; ++k) BeginRun(runs[k], *refs[k].voice, refs[k].held, refs[k].t, refs[k].wait);
  for (int k = 0; k < lanes; ++k) {
    inOf[k] = in[k];
    cOf[k] = cArr[k];
    rOf[k] = rArr[k];
    outOf[k] = out[k];
  }
  for (int k = count; k < lanes; ++k) {  // unused lanes filter zeros
    filters[k] = TFilterLane{0.0f, 0.0f, 0.0f, 0.0f, 0.0};
    std::memset(in[k], 0, sizeof(in[k]));
    std::memset(cArr[k], 0, sizeof(cArr[k]));
    std::memset(rArr[k], 0, sizeof(rArr[k]));
  }

  for (uint32_t base = 0; base < frames; base += kChunk) {
    const uint32_t end = std::min(frames, base + kChunk);
    uint32_t commonLo = 0, commonHi = kChunk;
    bool any = false, later = false, anyVaries = false;
    for (int k = 0; k < count; ++k) {
      TVoiceRun& s = runs[k];
      const uint32_t from = std::max(base, refs[k].first);
      varies[k] = false;
      if (!s.sounding || from >= end) {
        s.lo = s.hi = base;
        commonHi = 0;
        later = later || (s.sounding && refs[k].first >= end);
        continue;
      }
      varies[k] = ProduceChunk(s, from, end, base, in[k], cArr[k], rArr[k]);
      anyVaries = anyVaries || varies[k];
      commonLo = std::max(commonLo, s.lo - base);
      commonHi = std::min(commonHi, s.hi - base);
      any = any || s.hi > s.lo;
    }
    if (!any) {
      if (!later) break;
      continue;
    }
    // Filters: side by side where all lanes run, one by one elsewhere,
    // each lane in time order.
    if (commonLo >= commonHi) commonLo = commonHi = 0;
    for (int k = 0; k < count; ++k) {
      TVoiceRun& s = runs[k];
      filters[k] = s.lane;
      if (anyVaries && !varies[k] && commonLo < commonHi) {
        for (uint32_t j = commonLo; j < commonHi; ++j) cArr[k][j] = s.lane.c, rArr[k][j] = s.lane.r;
      }
      const uint32_t lo = s.lo - base, hi = s.hi - base;
      render::FilterOne(filters[k], in[k], varies[k] ? cArr[k] : nullptr, varies[k] ? rArr[k] : nullptr, lo,
                        commonLo < commonHi ? commonLo : hi, out[k]);
    }
    if (commonLo < commonHi) {
      const uint32_t done =
          anyVaries ? FilterGroup<true>(wideFilter, lanes, filters, inOf, cOf, rOf, commonLo, commonHi, outOf)
                    : FilterGroup<false>(wideFilter, lanes, filters, inOf, cOf, rOf, commonLo, commonHi, outOf);
      for (int k = 0; k < count; ++k) {
        render::FilterOne(filters[k], in[k], varies[k] ? cArr[k] : nullptr, varies[k] ? rArr[k] : nullptr, done,
                          runs[k].hi - base, out[k]);
      }
    }
    for (int k = 0; k < count; ++k) {
      runs[k].lane.h0 = filters[k].h0;
      runs[k].lane.h1 = filters[k].h1;
    }
    // Mix in render order.
    for (int k = 0; k < count; ++k) {
      TVoiceRun& s = runs[k];
      if (s.hi <= s.lo) continue;
      const int ch = refs[k].slot->Chnl & 15;
      Mix(avx2, out[k] + (s.lo - base), s.hi - s.lo, s.v->WVolumeL, s.v->WVolumeR, e.chnlBufL[ch] + s.lo,
          e.chnlBufR[ch] + s.lo);
    }
  }
  for (int k = 0; k < count; ++k) {
    EndRun(runs[k]);
    lastT[k] = runs[k].t;
    lastWait[k] = runs[k].wait;
  }
}

}  // namespace

#ifdef VSTKLM_AVX2_KERNELS
namespace render {
namespace {
std::atomic<bool> gAvx2Allowed{true};
}
bool HaveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have && gAvx2Allowed.load(std::memory_order_relaxed);
}
void AllowAvx2Kernels(bool allowed) { gAvx2Allowed.store(allowed); }
}  // namespace render
#endif

void TSynthEngine::PlayNotes_Complete() {
  // The render buffers hold kMaxBlockFrames; a longer block is rendered
  // only up to that length here (the block driver splits longer blocks).
  const uint32_t frames = sample_Frames < kMaxBlockFrames ? sample_Frames : kMaxBlockFrames;
  for (int c = 0; c < kNumChannels; ++c) {
    std::memset(chnlBufL[c], 0, sizeof(float) * frames);
    std::memset(chnlBufR[c], 0, sizeof(float) * frames);
  }
  TVoiceRef group[kMaxLanes];
  uint32_t lastT[kMaxLanes], lastWait[kMaxLanes];
  int count = 0;
  auto flush = [&] {
    if (count == 0) return;
    RenderGroup(group, count, frames, *this, lastT, lastWait);
    // The slot keeps the note time and release wait of its last voice
    // rendered; voices of one slot are consecutive in render order.
    for (int k = 0; k < count; ++k) {
      group[k].slot->WCount = lastT[k];
      if (group[k].slot->WKeyState == KEY_UP) group[k].slot->StartOff = static_cast<uint16_t>(lastWait[k]);
    }
    count = 0;
  };
  for (int32_t s = 0; s < NumNoteEvents; ++s) {
    TNoteEvent& slot = NoteEvents[s];
    if (slot.nWTRz == 0 || slot.WKeyState == NO_KEY || !slot.WTRz) continue;
    const bool held = slot.WKeyState == KEY_DOWN || slot.WKeyState == KEY_HOLD;
    const uint32_t first = held ? slot.StartOn : 0;
    if (first >= frames) continue;  // renders nothing in this block
    // Read before any voice of the slot is rendered: a group flushed in
    // the middle of the slot's voices already stores its results.
    const uint32_t t0 = slot.WCount;
    const uint32_t wait0 = held ? 0u : slot.StartOff;
    for (int vi = 0; vi < slot.nWTRz; ++vi) {
      WNoteWaveRec& v = slot.WTRz[vi];
      if (!v.WHasSound) continue;
      group[count++] = TVoiceRef{&v, &slot, held, first, t0, wait0};
      if (count == kMaxLanes) flush();
    }
  }
  flush();
  for (int32_t s = 0; s < NumNoteEvents; ++s) {
    TNoteEvent& slot = NoteEvents[s];
    if (slot.nWTRz == 0 || slot.WKeyState == NO_KEY || !slot.WTRz) continue;
    slot.StartOn = 0;
    bool anySound = false;
    for (int vi = 0; vi < slot.nWTRz && !anySound; ++vi) anySound = slot.WTRz[vi].WHasSound;
    if (!anySound) {
      slot.WKeyState = NO_KEY;
      slot.nWTRz = 0;
    }
  }
}

float TSynthEngine::ApplyVoiceFilter(WNoteWaveRec& voice, float input) {
  LP_FILTER& f = voice.WlpFilter;
  f.history_0 = static_cast<float>(static_cast<double>(f.history_0) +
                                   (static_cast<double>(input) - f.history_1) * f.c);
  f.history_1 = static_cast<float>(static_cast<double>(f.history_1) + f.history_0);
  f.history_0 = static_cast<float>(static_cast<double>(f.history_0) * f.r);
  return static_cast<float>(static_cast<double>(f.Gain) * f.history_1);
}

}  // namespace vstklm
