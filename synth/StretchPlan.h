// How a stretch of a voice's samples goes through the rules stage by stage:
// the working arrays of a stretch, and the plan that says whether and how
// far the staged path applies.
#pragma once

#include <algorithm>
#include <cstdint>

#include "synth/SampleRules.h"

namespace vstklm::voiceloop {

/// Per-sample values of a stretch of samples run stage by stage.
struct TStretch {
  static constexpr uint32_t kMax = kChunk;
  TStepFlags flags[kMax];
  float env[kMax], modEnv[kMax], vib[kMax], lfo[kMax], base[kMax], cents[kMax], inc[kMax], amp[kMax], lfoVol[kMax];
  bool lfoChanged[kMax];
  uint32_t step[kMax];
  int32_t i0[kMax], i1[kMax], frac[kMax], fc[kMax];
};

/// How a stretch of samples runs stage by stage: in one branch of the
/// envelopes (before or after the note-off), without glide, with the
/// modulation envelope's and the LFOs' parts in pitch and cutoff unchanged.
struct TPlan {
  uint32_t n;     ///< samples of the stretch; 0: the case does not apply
  bool release;   ///< after the note-off: the release branch
  bool modActive; ///< the modulation envelope runs and acts
  bool vibRuns, modRuns;
  bool envPitch, envCutoff, vibActive, lfoPitch;
};

/// The plan for at most n samples from the voice's note time: as many as
/// stay in one branch of the envelopes and before the delays' ends.
inline TPlan PlanStretch(const TVoiceRun& s, uint32_t n) {
  TPlan p{};
  if (s.portaCount > 0) return p;
  const WNoteWaveRec& v = *s.v;
  const uint32_t t = s.t;
  p.release = !(s.held || s.wait > 0);
  if (!p.release && !s.held) n = std::min(n, s.wait);
  if (s.modEnvOn) {
    // Before the note-off the envelope acts from the end of its delay.
    if (!p.release && t < v.WModEnv.Delay) n = std::min(n, v.WModEnv.Delay - t);
    else p.modActive = true;
  }
  p.vibRuns = t >= v.WdelayVibLFO;
  if (!p.vibRuns) n = std::min(n, v.WdelayVibLFO - t);
  p.modRuns = s.modLfoOn && t >= v.WdelayModLFO;
  if (s.modLfoOn && !p.modRuns) n = std::min(n, v.WdelayModLFO - t);
  p.envPitch = p.modActive && s.envToPitch;
  p.envCutoff = p.modActive && s.envToCutoff;
  p.vibActive = p.vibRuns && s.vibToPitch;
  p.lfoPitch = p.modRuns && s.lfoToPitch;
  p.n = n;
  return p;
}

}  // namespace vstklm::voiceloop
