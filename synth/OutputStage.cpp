// Block processing and the output stage: rendering a host block (in pieces
// when it is longer than the render buffers), the ramped channel gains and
// pan, the channel sum, reverb, loudness and the host outputs, and the
// activity report for the editor.
#include <algorithm>
#include <cmath>

#include "platform/FaultInjection.h"
#include "reverb/MVerb.h"
#include "reverb/NonFiniteSamples.h"
#include "synth/SynthEngine.h"
#include "synth/common/LookupTables.h"
#include "synth/common/ModuleState.h"

namespace vstklm {

namespace {

/// Ends the rendering mark of a block however the block is left.
class TRenderScope {
 public:
  explicit TRenderScope(TPresetExchange& exchange) : Exchange(exchange) { Exchange.BeginRender(); }
  ~TRenderScope() { Exchange.EndRender(); }
  TRenderScope(const TRenderScope&) = delete;
  TRenderScope& operator=(const TRenderScope&) = delete;

 private:
  TPresetExchange& Exchange;
};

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

void TSynthEngine::RenderBlock() {
  if (Suspended) return;
  FaultSitePoint(FaultSite::Render);
  if (ResetSynth) ResetNow();
  TRenderScope rendering(Exchange);

  float* outL = VSTOutputBufferArray ? VSTOutputBufferArray[0] : nullptr;
  float* outR = VSTOutputBufferArray ? VSTOutputBufferArray[1] : nullptr;
  POutBufferL[0] = outL;
  POutBufferR[0] = outR;

  const uint32_t total = sample_Frames;
  // A release whose note-off lay at or past the block's end (a host may
  // send such offsets) starts at the block's last frame: no release waits
  // into a later block, where a cut or a pedal could leave it waiting.
  if (total > 0) {
    for (int32_t s = 0; s < NumNoteEvents; ++s) {
      TNoteEvent& slot = NoteEvents[s];
      const bool released = slot.WKeyState == KEY_UP || slot.WKeyState == KEY_CUT;
      if (released && slot.StartOff >= total) slot.StartOff = static_cast<uint16_t>(total - 1);
    }
  }
  if (total > 0 && total <= static_cast<uint32_t>(kMaxBlockFrames)) {
    PlayNotes_Complete();
    MixAndOutput();
  } else if (total > 0) {
    // A block longer than the render buffers is rendered in pieces. The
    // renderer takes a note-on offset relative to its own block and clears
    // it after each block, so every piece gets the offsets that remain from
    // its start; release offsets the renderer counts down itself.
    const int32_t slots = NumNoteEvents;
    for (int32_t s = 0; s < slots; ++s) BlockStartOn[s] = NoteEvents[s].StartOn;
    for (uint32_t base = 0; base < total; base += kMaxBlockFrames) {
      const uint32_t frames = std::min<uint32_t>(total - base, kMaxBlockFrames);
      for (int32_t s = 0; s < slots; ++s)
        if (BlockStartOn[s] > base) NoteEvents[s].StartOn = static_cast<uint16_t>(BlockStartOn[s] - base);
      sample_Frames = frames;
      POutBufferL[0] = outL ? outL + base : nullptr;
      POutBufferR[0] = outR ? outR + base : nullptr;
      PlayNotes_Complete();
      MixAndOutput();
    }
    sample_Frames = total;
    POutBufferL[0] = outL;
    POutBufferR[0] = outR;
  }
  // A block of no frames renders nothing, so note-on offsets wait for the
  // next block instead of being cleared by the renderer.
  ReportTrackActivity();
}

void TSynthEngine::MixAndOutput() {
  const int frames = static_cast<int>(std::min<uint32_t>(sample_Frames, kMaxBlockFrames));
  if (frames <= 0) return;

  // Channel gains, stepped once per frame while a ramp runs.
  for (int c = 0; c < kNumChannels; ++c) {
    TCtrlRamp& vol = CVolume[c];
    TCtrlRamp& press = CChnlPress[c];
    TCtrlRamp& expr = CExpression[c];
    TPanRamp& pan = CPan[c];
    float* left = chnlBufL[c];
    float* right = chnlBufR[c];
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
    AddFrames(mixL, chnlBufL[c], frames);
    AddFrames(mixR, chnlBufR[c], frames);
  }

  TModuleState& module = Module();
  if (module.ReverbOn.load(std::memory_order_relaxed) && MainVerb) MainVerb->Process(mixL, mixR, frames);

  if (module.LoudnessOn.load(std::memory_order_relaxed)) {
    double k = 0.0;
    double k1 = 0.0;
    LoudnessDrive(module.Loudness.load(std::memory_order_relaxed), k, k1);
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
  if (POutBufferL[0]) OutputFrames(POutBufferL[0], mixL, OutputScale, frames, replace);
  if (POutBufferR[0]) OutputFrames(POutBufferR[0], mixR, OutputScale, frames, replace);
}

void TSynthEngine::ReportTrackActivity() {
  if (!TakeActivityRequest()) return;
  uint16_t counts[kNumChannels] = {};
  for (int32_t s = 0; s < NumNoteEvents; ++s) ++counts[NoteEvents[s].Chnl & 0x0F];
  for (int c = 0; c < kNumChannels; ++c) ShowTrackActivity(c, counts[c]);
}

}  // namespace vstklm
