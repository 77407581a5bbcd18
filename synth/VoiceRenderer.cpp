// Voice rendering: one block of every sounding voice into the channel buffers.
//
// The block is worked through in chunks of kChunk frames and the sounding
// voices in groups of up to kMaxLanes, in render order (slots in index
// order, voices in array order). For each group and chunk:
//   1. every voice runs its envelopes, LFOs, pitch, cutoff and playback
//      position and interpolates its sample, giving the filter input and
//      the filter coefficients of each frame (ChunkProducer.h: quiet runs
//      skip straight to the interpolation, stretches in one envelope phase
//      go through the rules stage by stage, anything else one sample at a
//      time through SampleRules.h);
//   2. the filters of the group run side by side, two, four or eight
//      voices per vector, so that their sample-to-sample dependency chains
//      overlap, over each stretch of frames in which the same voices run;
//   3. each voice, in render order, is added into its channel's buffers.
// Each step computes exactly what the sample-by-sample rules give; only
// the order of independent work differs. Per-voice state lives in a local
// record for the whole block and is written back at the end. The vector
// level of the kernels is taken once a block.
#include "synth/VoiceRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "synth/ChunkProducer.h"
#include "synth/RenderScratch.h"
#include "synth/VoiceRun.h"
#include "synth/simd/Kernels.h"

namespace vstklm {

namespace {

using simd::TFilterLane;
using simd::TKernels;
using voiceloop::kChunk;
using voiceloop::kMaxLanes;
using voiceloop::TVoiceRun;

/// One sounding voice to render and where its slot wants its results.
struct TVoiceRef {
  WNoteWaveRec* voice;
  TNoteEvent* slot;
  bool held;
  uint32_t first;  ///< first frame to render
  uint32_t t;      ///< note time at the block start
  uint32_t wait;   ///< release wait at the block start
};

/// Clears frames [from, to) of a channel's buffers.
inline void ClearFrames(float* bufL, float* bufR, uint32_t from, uint32_t to) {
  std::memset(bufL + from, 0, sizeof(float) * (to - from));
  std::memset(bufR + from, 0, sizeof(float) * (to - from));
}

/// Mix over the block frames [lo, hi) of a channel whose buffers hold the
/// sums of the voices before from frame 0 up to `valid` and nothing yet
/// from there on: frames up to `valid` are added to, frames after it are
/// written as if they held +0, and frames between `valid` and lo are
/// cleared. Moves `valid` to hi (when it lay below).
inline void MixInto(const TKernels& kernels, const float* out, uint32_t lo, uint32_t hi, double volL, double volR,
                    float* bufL, float* bufR, uint32_t& valid) {
  if (lo > valid) {
    ClearFrames(bufL, bufR, valid, lo);
    valid = lo;
  }
  if (valid > lo) {
    const uint32_t to = std::min(hi, valid);
    simd::MixVoice(kernels.Mixing, out, to - lo, volL, volR, bufL + lo, bufR + lo);
  }
  if (hi <= valid) return;
  const uint32_t from = valid;  // (>= lo)
  valid = hi;
  simd::MixVoiceFresh(kernels.Mixing, out + (from - lo), hi - from, volL, volR, bufL + from, bufR + from);
}

/// Renders a group of up to kMaxLanes voices over the whole block; the
/// channels' buffers hold sums up to valid[channel] (see MixInto).
void RenderGroup(const TKernels& kernels, const TVoiceRef* refs, int count, uint32_t frames,
                 voiceloop::TRenderScratch& scratch, TChannelBuffers& buffers, uint32_t* lastT, uint32_t* lastWait,
                 uint32_t* valid) {
  TVoiceRun runs[kMaxLanes];
  const int lanes = simd::FilterLanesFor(kernels.Filter, count);
  auto& in = scratch.in;
  auto& cArr = scratch.cArr;
  auto& rArr = scratch.rArr;
  auto& out = scratch.out;
  float *inOf[kMaxLanes], *cOf[kMaxLanes], *rOf[kMaxLanes], *outOf[kMaxLanes];
  TFilterLane filters[kMaxLanes];
  bool varies[kMaxLanes];
  for (int v = 0; v < count; ++v) voiceloop::BeginRun(runs[v], *refs[v].voice, refs[v].held, refs[v].t, refs[v].wait);
  for (int v = count; v < lanes; ++v) filters[v] = TFilterLane{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0};  // unused lanes

  for (uint32_t base = 0; base < frames; base += kChunk) {
    const uint32_t end = std::min(frames, base + kChunk);
    bool any = false, later = false, anyVaries = false;
    for (int k = 0; k < count; ++k) {
      TVoiceRun& s = runs[k];
      const uint32_t from = std::max(base, refs[k].first);
      varies[k] = false;
      if (!s.sounding || from >= end) {
        s.lo = s.hi = base;
        later = later || (s.sounding && refs[k].first >= end);
        continue;
      }
      varies[k] = voiceloop::ProduceChunk(kernels, s, from, end, base, in[k], cArr[k], rArr[k], scratch.stretch);
      anyVaries = anyVaries || varies[k];
      any = any || s.hi > s.lo;
    }
    if (!any) {
      if (!later) break;
      continue;
    }
    // Filters: side by side over each stretch of frames in which the same
    // lanes run, each lane in time order. Lanes that do not run in a
    // stretch read zeros, write nowhere and keep their state.
    // With eight lanes a vector only the eights with a lane whose
    // coefficients vary read the arrays.
    const bool eights = simd::FilterByEights(kernels.Filter, lanes);
    uint32_t arrayEights = 0;
    for (int k = 0; k < count; ++k)
      if (varies[k]) arrayEights |= eights ? 1u << (k / 8) : ~0u;
    uint32_t bounds[2 * kMaxLanes];
    int nb = 0;
    for (int k = 0; k < count; ++k) {
      TVoiceRun& s = runs[k];
      filters[k] = s.lane;
      const uint32_t lo = s.lo - base, hi = s.hi - base;
      if (hi <= lo) continue;
      bounds[nb++] = lo;
      bounds[nb++] = hi;
      if ((arrayEights >> (k / 8) & 1) && !varies[k]) {
        for (uint32_t j = lo; j < hi; ++j) cArr[k][j] = s.lane.c, rArr[k][j] = s.lane.r;
      }
    }
    // Mostly every running lane covers the same frames: then there is one
    // stretch and nothing to sort.
    bool same = true;
    for (int b = 2; b < nb && same; b += 2) same = bounds[b] == bounds[0] && bounds[b + 1] == bounds[1];
    if (same) {
      nb = std::min(nb, 2);
    } else {
      std::sort(bounds, bounds + nb);
      nb = static_cast<int>(std::unique(bounds, bounds + nb) - bounds);
    }
    for (int b = 0; b + 1 < nb; ++b) {
      const uint32_t from = bounds[b], to = bounds[b + 1];
      bool on[kMaxLanes];
      TFilterLane kept[kMaxLanes];  // every lane's state before the stretch
      bool anyRuns = false;
      for (int k = 0; k < lanes; ++k) {
        on[k] = k < count && runs[k].lo - base <= from && runs[k].hi - base >= to;
        anyRuns = anyRuns || on[k];
        inOf[k] = on[k] ? in[k] : scratch.zeros;
        cOf[k] = on[k] ? cArr[k] : scratch.zeros;
        rOf[k] = on[k] ? rArr[k] : scratch.zeros;
        outOf[k] = on[k] ? out[k] : scratch.unused;
        filters[k].away = 0;
        kept[k] = filters[k];
      }
      if (!anyRuns) continue;
      simd::FilterGroup(kernels.Filter, filters, lanes, inOf, cOf, rOf, from, to, outOf, anyVaries, arrayEights);
      for (int k = 0; k < lanes; ++k) {
        if (!on[k]) {
          filters[k] = kept[k];
          continue;
        }
        // A lane whose filter ran away in the side-by-side loop runs the
        // whole stretch again, one sample at a time under its limit.
        if (!filters[k].away) continue;
        filters[k] = kept[k];
        simd::FilterOne(filters[k], in[k], varies[k] ? cArr[k] : nullptr, varies[k] ? rArr[k] : nullptr, from, to,
                        out[k]);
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
      MixInto(kernels, out[k] + (s.lo - base), s.lo, s.hi, s.v->WVolumeL, s.v->WVolumeR, buffers.chnlBufL[ch],
              buffers.chnlBufR[ch], valid[ch]);
    }
  }
  for (int k = 0; k < count; ++k) {
    voiceloop::EndRun(runs[k]);
    lastT[k] = runs[k].t;
    lastWait[k] = runs[k].wait;
  }
}

}  // namespace

TVoiceRenderer::TVoiceRenderer() : Scratch(new voiceloop::TRenderScratch()) {}

TVoiceRenderer::~TVoiceRenderer() = default;

void TVoiceRenderer::PlayNotes_Complete(TNoteSlots& slots, uint32_t frames, TChannelBuffers& buffers) {
  // The render buffers hold kMaxBlockFrames; a longer block is rendered
  // only up to that length here (the block driver splits longer blocks).
  frames = std::min<uint32_t>(frames, kMaxBlockFrames);
  // The channels' buffers start empty: the first voice of a channel writes
  // its frames, and what no voice reaches is cleared at the end.
  uint32_t valid[kNumChannels] = {};
  TVoiceRef group[kMaxLanes];
  uint32_t lastT[kMaxLanes], lastWait[kMaxLanes];
  int count = 0;
  // The vector level is taken once a block.
  const TKernels& kernels = simd::ActiveKernels();
  auto flush = [&] {
    if (count == 0) return;
    RenderGroup(kernels, group, count, frames, *Scratch, buffers, lastT, lastWait, valid);
    // The slot keeps the note time and release wait of its last voice
    // rendered; voices of one slot are consecutive in render order. A cut
    // keeps what is left of its wait as a note-off does: taken again from
    // the start of every block, the wait would hold the release back by
    // the same frames in each block, or for good in blocks no longer than
    // the wait.
    for (int k = 0; k < count; ++k) {
      TNoteEvent& slot = *group[k].slot;
      slot.WCount = lastT[k];
      if (slot.WKeyState == KEY_UP || slot.WKeyState == KEY_CUT) slot.StartOff = static_cast<uint16_t>(lastWait[k]);
    }
    count = 0;
  };
  for (int32_t s = 0; s < slots.NumNoteEvents; ++s) {
    TNoteEvent& slot = slots.NoteEvents[s];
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
  for (int c = 0; c < kNumChannels; ++c) ClearFrames(buffers.chnlBufL[c], buffers.chnlBufR[c], valid[c], frames);
  for (int32_t s = 0; s < slots.NumNoteEvents; ++s) {
    TNoteEvent& slot = slots.NoteEvents[s];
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

}  // namespace vstklm
