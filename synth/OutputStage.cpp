#include "synth/OutputStage.h"

#include <algorithm>
#include <cmath>

#include "reverb/MVerb.h"
#include "reverb/NonFiniteSamples.h"
#include "synth/common/LookupTables.h"

namespace vstklm {

namespace {

/// One frame's step of a ramped channel gain.
inline void StepRamp(TCtrlRamp& r) {
  if (!r.Ramping) return;
  r.Value = r.Value - r.Step;
  if (r.Value < 0.0f) {
    r.Ramping = false;
    r.Value = 0.0f;
  } else if (r.StepIx == static_cast<uint16_t>(r.Steps)) {
    r.Ramping = false;
  } else {
    ++r.StepIx;
  }
}

/// One frame's step of a ramped pan; there is no floor at 0.
inline void StepPan(TPanRamp& p) {
  if (!p.Ramping) return;
  p.Value = p.Value - p.Step;
  p.Left = static_cast<float>(0.5 - p.Value);
  p.Right = static_cast<float>(1.0 - p.Left);
  if (p.StepIx == static_cast<uint16_t>(p.Steps))
    p.Ramping = false;
  else
    ++p.StepIx;
}

// Element-wise loops over frames, written as runs of eight with a constant
// trip count so that the compiler turns them into vector code at the
// optimisation level of the build; each element still gets exactly the
// same single operations, so results do not change.
constexpr int kRun = 8;

/// buf[i] := buf[i] × gain for frames from..to−1.
inline void ScaleFrames(float* buf, float gain, int from, int to) {
  int i = from;
  for (; i + kRun <= to; i += kRun)
    for (int j = 0; j < kRun; ++j) buf[i + j] = buf[i + j] * gain;
  for (; i < to; ++i) buf[i] = buf[i] * gain;
}

/// dst[i] := dst[i] + src[i].
inline void AddFrames(float* dst, const float* src, int frames) {
  int i = 0;
  for (; i + kRun <= frames; i += kRun)
    for (int j = 0; j < kRun; ++j) dst[i + j] = dst[i + j] + src[i + j];
  for (; i < frames; ++i) dst[i] = dst[i] + src[i];
}

/// out[i] := mix[i] × scale, or out[i] := out[i] + mix[i] × scale.
inline void OutputFrames(float* out, const float* mix, float scale, int frames, bool replace) {
  int i = 0;
  if (replace) {
    for (; i + kRun <= frames; i += kRun)
      for (int j = 0; j < kRun; ++j) out[i + j] = mix[i + j] * scale;
    for (; i < frames; ++i) out[i] = mix[i] * scale;
  } else {
    for (; i + kRun <= frames; i += kRun)
      for (int j = 0; j < kRun; ++j) out[i + j] = out[i + j] + mix[i + j] * scale;
    for (; i < frames; ++i) out[i] = out[i] + mix[i] * scale;
  }
}

/// The drive of the loudness curve for a level. Levels 1 to 7 follow
/// a = level / 10 + 0.2; from level 8 on the formula would divide by zero
/// (level 8) or turn the curve over (above 8, which a chunk can carry), so
/// those levels use a = 0.95, halfway between level 7 and the limit.
inline void LoudnessDrive(int level, double& k, double& k1) {
  double a = level / 10.0 + 0.2;
  if (level >= 8) a = 0.95;
  k = 2.0 * a / (1.0 - a);
  k1 = k + 1.0;
}

}  // namespace

void MixAndOutput(uint32_t blockFrames, TChannels& channels, TChannelBuffers& buffers, TMVerb* reverb,
                  const TOutputSettings& settings, float* outL, float* outR, bool replace) {
  const int frames = static_cast<int>(std::min<uint32_t>(blockFrames, kMaxBlockFrames));
  if (frames <= 0) return;

  // Channel gains, stepped once per frame while a ramp runs.
  for (int c = 0; c < kNumChannels; ++c) {
    TCtrlRamp& vol = channels[c].CVolume;
    TCtrlRamp& press = channels[c].CChnlPress;
    TCtrlRamp& expr = channels[c].CExpression;
    TPanRamp& pan = channels[c].CPan;
    float* left = buffers.chnlBufL[c];
    float* right = buffers.chnlBufR[c];
    int i = 0;
    while (i < frames && (vol.Ramping || press.Ramping || expr.Ramping || pan.Ramping)) {
      const float g = static_cast<float>(static_cast<double>(vol.Value) * press.Value * expr.Value);
      const float gL = g * pan.Left;
      const float gR = g * pan.Right;
      left[i] = left[i] * gL;
      right[i] = right[i] * gR;
      StepRamp(vol);
      StepRamp(press);
      StepRamp(expr);
      StepPan(pan);
      ++i;
    }
    if (i < frames) {
      // No ramp runs: the gains are the same for the rest of the block.
      const float g = static_cast<float>(static_cast<double>(vol.Value) * press.Value * expr.Value);
      ScaleFrames(left, g * pan.Left, i, frames);
      ScaleFrames(right, g * pan.Right, i, frames);
    }
  }

  // Channel sum, in channel order from 0.
  alignas(64) float mixL[kMaxBlockFrames];
  alignas(64) float mixR[kMaxBlockFrames];
  std::fill(mixL, mixL + frames, 0.0f);
  std::fill(mixR, mixR + frames, 0.0f);
  for (int c = 0; c < kNumChannels; ++c) {
    AddFrames(mixL, buffers.chnlBufL[c], frames);
    AddFrames(mixR, buffers.chnlBufR[c], frames);
  }

  if (settings.ReverbOn && reverb) reverb->Process(mixL, mixR, frames);

  if (settings.LoudnessOn) {
    double k = 0.0;
    double k1 = 0.0;
    LoudnessDrive(settings.Loudness, k, k1);
    for (int i = 0; i < frames; ++i) {
      const float xl = static_cast<float>(mixL[i] / 32767.0);
      mixL[i] = static_cast<float>(k1 * xl / (k * std::fabs(xl) + 1.0) * 32767.0);
      const float xr = static_cast<float>(mixR[i] / 32767.0);
      mixR[i] = static_cast<float>(k1 * xr / (k * std::fabs(xr) + 1.0) * 32767.0);
    }
  }

  // The host never gets a sample that is not a finite number.
  SilenceNonFinite(mixL, frames);
  SilenceNonFinite(mixR, frames);
  if (outL) OutputFrames(outL, mixL, OutputScale, frames, replace);
  if (outR) OutputFrames(outR, mixR, OutputScale, frames, replace);
}

}  // namespace vstklm
