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
#include <cmath>
#include <cstring>

#include "synth/EngineMath.h"
#include "synth/FastPow.h"
#include "synth/SynthEngine.h"
#include "synth/common/LookupTables.h"

namespace vstklm {

namespace {

constexpr uint32_t kChunk = 64;
constexpr int kMaxLanes = 8;
constexpr uint32_t kLastCurveIx = kReleaseCurveSize - 1;

typedef double v2d __attribute__((vector_size(16)));
typedef float v2f __attribute__((vector_size(8)));
typedef float v4f __attribute__((vector_size(16)));
typedef int32_t v4i __attribute__((vector_size(16)));

/// The sample value at position (i0, frac) with i1 the frame after i0 (or
/// the loop start): the frame itself near whole positions, otherwise the
/// quadratic through frames i0 - 1, i0 and i1 in 32-bit integer arithmetic.
inline int32_t Interpolate(const int16_t* wave, int32_t i0, int32_t i1, int32_t frac) {
  if (frac <= 50) return wave[i0];
  if (frac >= 32718) return wave[i1];
  const int32_t q = (frac * frac) >> 15;
  const int32_t a = (q - frac) / 2;
  const int32_t b = (q + frac) / 2;
  const int32_t c = q - 32768;
  const int32_t prev = i0 == 0 ? wave[0] : wave[i0 - 1];
  return (a * prev - c * wave[i0] + b * wave[i1] + 16384) / 32768;
}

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
  float c, r;
  float h0, h1;
  int64_t wf;
  bool sounding;
  // The last sample stepped in full: its pitch flags and its level.
  bool stepped;
  bool lastEnvPitch, lastVib, lastLfoPitch;
  float amp;
  // Frames of the current chunk this voice produced: [lo, hi).
  uint32_t lo, hi;
  int lane;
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
  s.h0 = v.WlpFilter.history_0;
  s.h1 = v.WlpFilter.history_1;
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
  v.WlpFilter.history_0 = s.h0;
  v.WlpFilter.history_1 = s.h1;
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

/// Every rule of one sample, in order. Writes the filter input and the
/// coefficients of the sample; answers false when the voice ends.
bool StepSample(TVoiceRun& s, float& in, float& cOut, float& rOut) {
  WNoteWaveRec& v = *s.v;
  const TEnvelope& ve = v.WVolEnv;
  const TModEnvelope& me = v.WModEnv;
  const uint32_t t = s.t;
  bool cutoffChanged = false, envPitch = false, vibActive = false, lfoPitch = false;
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
      envPitch = s.envToPitch;
      cutoffChanged = s.envToCutoff;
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
      envPitch = s.envToPitch;
      cutoffChanged = s.envToCutoff;
    }
  }

  if (t >= v.WdelayVibLFO) {
    s.vibLfo = LfoStep(s.vibTick, v.WVibLFOfactor);
    vibActive = s.vibToPitch;
  }
  if (s.modLfoOn && t >= v.WdelayModLFO) {
    const float old = s.modLfo;
    s.modLfo = LfoStep(s.modTick, v.WModLFOfactor);
    lfoPitch = s.lfoToPitch;
    if (s.modLfo != old) {
      cutoffChanged = cutoffChanged || s.lfoToCutoff;
      if (s.lfoToVolume) s.lfoVolume = CentibelPower(static_cast<double>(s.modLfo) * v.WModLFOToVolume);
    }
  }

  float inc = s.shiftPW;
  if (s.portaCount > 0) {
    --s.portaCount;
    inc = static_cast<float>(static_cast<double>(inc) + v.WPortamentoShift);
    s.shiftPW = inc;
  }
  float cents = 0.0f;
  if (envPitch) cents = static_cast<float>(static_cast<double>(s.modEnv) * v.WModEnvToPitch);
  if (vibActive)
    cents = static_cast<float>(static_cast<double>(cents) + static_cast<double>(s.vibLfo) * v.WVibLFOToPitch);
  if (lfoPitch)
    cents = static_cast<float>(static_cast<double>(cents) + static_cast<double>(s.modLfo) * v.WModLFOToPitch);
  if (cents != 0.0f) inc = CentsTimes(inc, cents);
  if (inc != s.shiftOld) {
    s.cShift = RoundU32(static_cast<double>(inc) * 32768.0);
    s.shiftOld = inc;
  }
  s.lastEnvPitch = envPitch;
  s.lastVib = vibActive;
  s.lastLfoPitch = lfoPitch;

  if (cutoffChanged) {
    const double m = static_cast<double>(s.modLfo) * v.WModLFOToFilterFc +
                     static_cast<double>(s.modEnv) * v.WModEnvToFilterFc;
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

  int32_t i0, i1;
  if (s.wf == 0) {
    i0 = 0;
    i1 = 1;
  } else {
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
    } else if (int64_t{i0} >= s.size || int64_t{i1} >= s.size) {
      return false;
    }
  }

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

/// Emits a quiet run of q.n samples into in/c/r (stride `stride`).
void EmitQuiet(TVoiceRun& s, const TQuiet& q, float* in, float* cArr, float* rArr, uint32_t stride) {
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

  const double amp = s.amp;
  const float c = s.c, r = s.r;
  const int16_t* wave = s.wave;
  const int32_t eLoop = s.looping ? s.eLoop : -1;
  const int32_t sLoop = s.sLoop;
  int64_t wf = s.wf;
  const int64_t step = s.cShift;
  for (uint32_t j = 0; j < n; ++j) {
    const int32_t i0 = static_cast<int32_t>(wf >> 15);
    const int32_t i1 = i0 == eLoop ? sLoop : i0 + 1;
    const int32_t x = Interpolate(wave, i0, i1, static_cast<int32_t>(wf & 0x7FFF));
    in[j * stride] = static_cast<float>(amp * x);
    cArr[j * stride] = c;
    rArr[j * stride] = r;
    wf += step;
  }
  s.wf = wf;
}

/// Produces frames [from, to) of the chunk starting at frame `base` into
/// the lane's interleaved slots; sets lo/hi to the frames produced.
void ProduceChunk(TVoiceRun& s, uint32_t from, uint32_t to, uint32_t base, float* in, float* cArr,
                  float* rArr, uint32_t stride) {
  s.lo = from;
  uint32_t i = from;
  while (i < to) {
    const uint32_t k = (i - base) * stride;
    const TQuiet q = QuietLength(s, to - i);
    if (q.n > 0) {
      EmitQuiet(s, q, in + k, cArr + k, rArr + k, stride);
      i += q.n;
      continue;
    }
    if (!StepSample(s, in[k], cArr[k], rArr[k])) {
      s.sounding = false;
      break;
    }
    ++i;
  }
  s.hi = i;
}

inline v2d ToSingle(v2d x) { return __builtin_convertvector(__builtin_convertvector(x, v2f), v2d); }

/// The filters of `pairs` pairs of lanes over frames [from, to) of a chunk
/// (interleaved input with stride 2 * pairs); outputs per lane.
template <int pairs>
void FilterLanes(TVoiceRun* const* runs, const float* in, const float* cArr, const float* rArr,
                 uint32_t from, uint32_t to, float* const* out) {
  constexpr int lanes = 2 * pairs;
  v2d h0[pairs], h1[pairs], gain[pairs];
  for (int p = 0; p < pairs; ++p) {
    h0[p] = v2d{runs[2 * p]->h0, runs[2 * p + 1]->h0};
    h1[p] = v2d{runs[2 * p]->h1, runs[2 * p + 1]->h1};
    gain[p] = v2d{static_cast<double>(runs[2 * p]->v->WlpFilter.Gain),
                  static_cast<double>(runs[2 * p + 1]->v->WlpFilter.Gain)};
  }
  for (uint32_t i = from; i < to; ++i) {
    const uint32_t k = i * lanes;
    for (int p = 0; p < pairs; ++p) {
      v2f xf, cf, rf;
      std::memcpy(&xf, in + k + 2 * p, sizeof(xf));
      std::memcpy(&cf, cArr + k + 2 * p, sizeof(cf));
      std::memcpy(&rf, rArr + k + 2 * p, sizeof(rf));
      const v2d x = __builtin_convertvector(xf, v2d);
      const v2d c = __builtin_convertvector(cf, v2d);
      const v2d r = __builtin_convertvector(rf, v2d);
      v2d a = ToSingle(h0[p] + (x - h1[p]) * c);
      h1[p] = ToSingle(h1[p] + a);
      h0[p] = ToSingle(a * r);
      const v2f o = __builtin_convertvector(gain[p] * h1[p], v2f);
      out[2 * p][i] = o[0];
      out[2 * p + 1][i] = o[1];
    }
  }
  for (int p = 0; p < pairs; ++p) {
    runs[2 * p]->h0 = static_cast<float>(h0[p][0]);
    runs[2 * p + 1]->h0 = static_cast<float>(h0[p][1]);
    runs[2 * p]->h1 = static_cast<float>(h1[p][0]);
    runs[2 * p + 1]->h1 = static_cast<float>(h1[p][1]);
  }
}

/// One lane's filter over frames [from, to), one sample at a time.
void FilterOne(TVoiceRun& s, const float* in, const float* cArr, const float* rArr, uint32_t lanes,
               uint32_t from, uint32_t to, float* out) {
  float h0 = s.h0, h1 = s.h1;
  const double gain = s.v->WlpFilter.Gain;
  for (uint32_t i = from; i < to; ++i) {
    const uint32_t k = i * lanes + static_cast<uint32_t>(s.lane);
    h0 = static_cast<float>(static_cast<double>(h0) + (static_cast<double>(in[k]) - h1) * cArr[k]);
    h1 = static_cast<float>(static_cast<double>(h1) + h0);
    h0 = static_cast<float>(static_cast<double>(h0) * rArr[k]);
    out[i] = static_cast<float>(gain * h1);
  }
  s.h0 = h0;
  s.h1 = h1;
}

/// Adds `to` output frames of one voice into its channel buffers; a frame
/// whose output is exactly 0 leaves the buffers untouched.
void MixVoice(const float* out, uint32_t to, double volL, double volR, float* bufL, float* bufR) {
  uint32_t i = 0;
  const v2d vl = {volL, volL}, vr = {volR, volR};
  for (; i + 4 <= to; i += 4) {
    v4f o, l, r;
    std::memcpy(&o, out + i, sizeof(o));
    std::memcpy(&l, bufL + i, sizeof(l));
    std::memcpy(&r, bufR + i, sizeof(r));
    const v2d o0 = __builtin_convertvector(v2f{o[0], o[1]}, v2d);
    const v2d o1 = __builtin_convertvector(v2f{o[2], o[3]}, v2d);
    const v2f l0 = __builtin_convertvector(__builtin_convertvector(v2f{l[0], l[1]}, v2d) + vl * o0, v2f);
    const v2f l1 = __builtin_convertvector(__builtin_convertvector(v2f{l[2], l[3]}, v2d) + vl * o1, v2f);
    const v2f r0 = __builtin_convertvector(__builtin_convertvector(v2f{r[0], r[1]}, v2d) + vr * o0, v2f);
    const v2f r1 = __builtin_convertvector(__builtin_convertvector(v2f{r[2], r[3]}, v2d) + vr * o1, v2f);
    const v4f nl = {l0[0], l0[1], l1[0], l1[1]};
    const v4f nr = {r0[0], r0[1], r1[0], r1[1]};
    const v4i keep = o == v4f{0.0f, 0.0f, 0.0f, 0.0f};
    const v4f ml = keep ? l : nl;
    const v4f mr = keep ? r : nr;
    std::memcpy(bufL + i, &ml, sizeof(ml));
    std::memcpy(bufR + i, &mr, sizeof(mr));
  }
  for (; i < to; ++i) {
    const float o = out[i];
    if (o != 0.0f) {
      bufL[i] = static_cast<float>(static_cast<double>(bufL[i]) + volL * o);
      bufR[i] = static_cast<float>(static_cast<double>(bufR[i]) + volR * o);
    }
  }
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

/// Renders a group of up to kMaxLanes voices over the whole block.
void RenderGroup(const TVoiceRef* refs, int count, uint32_t frames, TSynthEngine& e, uint32_t* lastT,
                 uint32_t* lastWait) {
  TVoiceRun runs[kMaxLanes];
  TVoiceRun* lanesOf[kMaxLanes];
  const int pairs = (count + 1) / 2;
  const uint32_t lanes = static_cast<uint32_t>(2 * pairs);
  static_assert(kMaxLanes % 2 == 0);
  alignas(64) float in[kChunk * kMaxLanes];
  alignas(64) float cArr[kChunk * kMaxLanes];
  alignas(64) float rArr[kChunk * kMaxLanes];
  alignas(64) float out[kMaxLanes][kChunk];
  float* outOf[kMaxLanes];
  TVoiceRun dummy;
  std::memset(static_cast<void*>(&dummy), 0, sizeof(dummy));
  WNoteWaveRec dummyVoice;
  std::memset(static_cast<void*>(&dummyVoice), 0, sizeof(dummyVoice));
  dummy.v = &dummyVoice;
  for (int k = 0; k < count; ++k) {
    BeginRun(runs[k], *refs[k].voice, refs[k].held, refs[k].t, refs[k].wait);
    runs[k].lane = k;
    lanesOf[k] = &runs[k];
  }
  for (int k = count; k < static_cast<int>(lanes); ++k) lanesOf[k] = &dummy;
  for (uint32_t k = 0; k < lanes; ++k) outOf[k] = out[k];
  // Unused lanes read zeros.
  std::memset(in, 0, sizeof(in));
  std::memset(cArr, 0, sizeof(cArr));
  std::memset(rArr, 0, sizeof(rArr));

  for (uint32_t base = 0; base < frames; base += kChunk) {
    const uint32_t end = std::min(frames, base + kChunk);
    uint32_t commonLo = 0, commonHi = kChunk;
    bool any = false;
    for (int k = 0; k < count; ++k) {
      TVoiceRun& s = runs[k];
      const uint32_t from = std::max(base, refs[k].first);
      if (!s.sounding || from >= end) {
        s.lo = s.hi = base;
        commonHi = 0;
        continue;
      }
      ProduceChunk(s, from, end, base, in + k, cArr + k, rArr + k, lanes);
      commonLo = std::max(commonLo, s.lo - base);
      commonHi = std::min(commonHi, s.hi - base);
      any = any || s.hi > s.lo;
    }
    if (!any) {
      bool later = false;
      for (int k = 0; k < count; ++k) later = later || (runs[k].sounding && refs[k].first >= end);
      if (!later) break;
      continue;
    }
    // Filters: side by side where all lanes run, one by one elsewhere.
    if (commonLo >= commonHi) commonLo = commonHi = 0;
    for (int k = 0; k < count; ++k) {
      TVoiceRun& s = runs[k];
      const uint32_t lo = s.lo - base, hi = s.hi - base;
      if (commonLo < commonHi) {
        FilterOne(s, in, cArr, rArr, lanes, lo, commonLo, out[k]);
      } else {
        FilterOne(s, in, cArr, rArr, lanes, lo, hi, out[k]);
      }
    }
    if (commonLo < commonHi) {
      switch (pairs) {
        case 1: FilterLanes<1>(lanesOf, in, cArr, rArr, commonLo, commonHi, outOf); break;
        case 2: FilterLanes<2>(lanesOf, in, cArr, rArr, commonLo, commonHi, outOf); break;
        case 3: FilterLanes<3>(lanesOf, in, cArr, rArr, commonLo, commonHi, outOf); break;
        default: FilterLanes<4>(lanesOf, in, cArr, rArr, commonLo, commonHi, outOf); break;
      }
      for (int k = 0; k < count; ++k) {
        TVoiceRun& s = runs[k];
        FilterOne(s, in, cArr, rArr, lanes, commonHi, s.hi - base, out[k]);
      }
    }
    // Mix in render order.
    for (int k = 0; k < count; ++k) {
      TVoiceRun& s = runs[k];
      if (s.hi <= s.lo) continue;
      const int ch = refs[k].slot->Chnl & 15;
      MixVoice(out[k] + (s.lo - base), s.hi - s.lo, s.v->WVolumeL, s.v->WVolumeR, e.chnlBufL[ch] + s.lo,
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
