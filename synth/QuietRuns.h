// Quiet runs of a voice: the samples that repeat the last one's level,
// pitch and coefficients exactly, with only counters, phases and the
// position moving on; found from the rules' phases and emitted at once.
#pragma once

#include <algorithm>
#include <cstdint>

#include "synth/EnvelopeRuns.h"
#include "synth/LfoSteps.h"
#include "synth/SampleRules.h"
#include "synth/simd/Kernels.h"

namespace vstklm::voiceloop {

/// How the next samples of a quiet run change the envelope counters.
struct TQuiet {
  uint32_t n;        ///< samples in the run (0: none)
  bool volCount;     ///< the volume envelope counts CountStep down
  bool modCount;     ///< the modulation envelope counts CountStep down
};

/// How many of the next (at most maxN) samples repeat the last stepped
/// sample's level, pitch and coefficients exactly, with only counters,
/// phases and the position moving on.
inline TQuiet QuietLength(const TVoiceRun& s, uint32_t maxN) {
  TQuiet q{0, false, false};
  if (!s.stepped || s.portaCount > 0 || s.wf == 0 || maxN == 0) return q;
  const WNoteWaveRec& v = *s.v;
  const TModEnvelope& me = v.WModEnv;
  const uint32_t t = s.t;
  uint32_t n = VolumeHoldLength(s, t, maxN, q.volCount);
  if (n == 0) return q;
  if (s.modEnvOn) {
    // The samples of the modulation envelope's phase in which ModEnvStep
    // changes nothing but the counter.
    const TEnvPhase phase = ModEnvPhase(s, t, !BeforeRelease(s));
    if (phase != TEnvPhase::Delay && t == me.Delay) return q;  // its first sample: pitch and cutoff flags change
    switch (phase) {
      case TEnvPhase::Delay:
      case TEnvPhase::Hold:
        n = static_cast<uint32_t>(std::min<uint64_t>(n, HeldPhaseEnd(me, phase, t, s.modDecayPending) - t));
        break;
      case TEnvPhase::AttackCurve:
        if (s.modCount <= 0) return q;
        n = std::min({n, static_cast<uint32_t>(s.modCount), me.Attack - t});
        q.modCount = true;
        break;
      default:
        return q;  // the level moves
    }
  }
  // The pitch terms of the run must be those of the last sample.
  const bool envPitch = BeforeRelease(s) && s.modEnvOn && t >= me.Delay && s.envToPitch;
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
inline void EmitQuiet(const simd::TKernels& k, TVoiceRun& s, const TQuiet& q, float* in, float* cArr, float* rArr,
                      bool coefArrays) {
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
  simd::InterpolateEven(k.Interpolation, s.wave, s.size, s.wf, s.cShift, n, s.looping ? s.eLoop : -1, s.sLoop, &s.amp,
                        false, in);
  s.wf += int64_t{s.cShift} * n;
}

}  // namespace vstklm::voiceloop
