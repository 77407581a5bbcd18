// The pitch factors a voice carries on top of its glide position.
#pragma once

#include <cmath>
#include <cstdint>

#include "soundfont/GeneratorLimits.h"
#include "synth/EngineMath.h"
#include "synth/common/VoiceRecords.h"

namespace vstklm {

/// A stored pitch factor; 0 (a freshly built voice) means none, i.e. 1.0.
inline double PitchFactor(float stored) { return stored == 0.0f ? 1.0 : stored; }

/// The voice's increment without bend and fine tune: its own increment when
/// it never glided, otherwise the current glide position (the renderer
/// advances only WShiftFactorPW, which always holds this position times the
/// applied factors).
inline double GlidePosition(const WNoteWaveRec& v) {
  if (v.WPortamentoShift == 0.0f) return v.WShiftFactor0;
  return v.WShiftFactorPW / (PitchFactor(v.WBendFactor) * PitchFactor(v.WTuneFactor));
}

/// Installs new bend and fine-tune factors. `bent` is the glide position
/// with the bend applied (the caller computes it, so that a bend evaluated
/// modulator by modulator keeps its own rounding); the fine tune is applied
/// on top. A glide still running is rescaled so that it ends at the note's
/// own increment times the new factors.
inline void SetPitchFactors(WNoteWaveRec& v, float bent, double bend, double tune) {
  const double before = PitchFactor(v.WBendFactor) * PitchFactor(v.WTuneFactor);
  v.WShiftFactorPW = tune == 1.0 ? bent : static_cast<float>(bent * tune);
  if (v.WPortamentoCount0 > 0 && v.WPortamentoShift != 0.0f)
    v.WPortamentoShift = static_cast<float>(v.WPortamentoShift * (bend * tune / before));
  v.WBendFactor = static_cast<float>(bend);
  v.WTuneFactor = static_cast<float>(tune);
}

/// The fine-tune factor of one controller-time evaluation: the product of
/// 2^(cents / 1200) over the evaluated amounts whose destination is fine
/// tune, each scaled by the channel's pitch-wheel factor.
inline double FineTuneFactor(const WNoteWaveRec& voice, const int32_t* amounts, int numMods,
                             float pitchWheelFactor) {
  double tune = 1.0;
  for (int k = 0; k < numMods; ++k) {
    if (amounts[k] == 0 || voice.CCModulators[k]->GenOp != sfgen::fineTune) continue;
    tune *= std::pow(kCent, static_cast<float>(amounts[k] * static_cast<double>(pitchWheelFactor)));
  }
  return tune;
}

}  // namespace vstklm
