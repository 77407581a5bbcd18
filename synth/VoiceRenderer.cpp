// Voice rendering: one block of every sounding voice into the channel buffers.
//
// The block is worked through in chunks of kChunk frames and the sounding
// voices in groups of up to kMaxLanes, in render order (slots in index
// order, voices in array order). For each group and chunk:
//   1. every voice runs its envelopes, LFOs, pitch, cutoff and playback
//      position and interpolates its sample, giving the filter input and
//      the filter coefficients of each frame (VoiceStretches.h: quiet runs
//      skip straight to the interpolation, stretches in one envelope phase
//      go through the rules stage by stage, anything else one sample at a
//      time, VoiceRun.h);
//   2. the filters of the group run side by side, two, four or eight
//      voices per vector, so that their sample-to-sample dependency chains
//      overlap, over each stretch of frames in which the same voices run;
//   3. each voice, in render order, is added into its channel's buffers.
// Each step computes exactly what the sample-by-sample rules give; only
// the order of independent work differs. Per-voice state lives in a local
// record for the whole block and is written back at the end.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "synth/RenderScratch.h"
#include "synth/SynthEngine.h"
#include "synth/VoiceKernels.h"
#include "synth/VoiceRun.h"
#include "synth/VoiceStretches.h"

namespace vstklm {

namespace {

using render::kChunk;
using render::kMaxLanes;
using render::TFilterLane;
using render::TVoiceRun;

/// One sounding voice to render and where its slot wants its results.
struct TVoiceRef {
  WNoteWaveRec* voice;
  TNoteEvent* slot;
  bool held;
  uint32_t first;  ///< first frame to render
  uint32_t t;      ///< note time at the block start
  uint32_t wait;   ///< release wait at the block start
};

/// Whether FilterGroup takes eight lanes a vector (and then reads the
/// coefficient arrays of the groups of eight in its mask only).
inline bool EightsFilter(bool avx2, int lanes) { return avx2 && render::HaveAvx512() && lanes % 8 == 0 && lanes >= 16; }

/// The filters of a group over the frames [lo, hi) its running lanes
/// produced: `lanes` lanes (a multiple of 4 with AVX2, of 2 otherwise);
/// with arrays, eight lanes a vector read those of the groups of eight in
/// `arrayEights` only. Answers the first frame not filtered.
template <bool arrays>
uint32_t FilterGroup(bool avx2, int lanes, TFilterLane* f, float* const* in, float* const* c, float* const* r,
                     uint32_t lo, uint32_t hi, float* const* out, uint32_t arrayEights) {
#ifdef VSTKLM_AVX2_KERNELS
  if (EightsFilter(avx2, lanes)) {
    // Eight lanes a vector, all frames of the range.
    switch (lanes / 8) {
      case 2: return render::FilterLanesAvx512<2, arrays>(f, in, c, r, lo, hi, out, arrayEights);
      case 3: return render::FilterLanesAvx512<3, arrays>(f, in, c, r, lo, hi, out, arrayEights);
      default: return render::FilterLanesAvx512<4, arrays>(f, in, c, r, lo, hi, out, arrayEights);
    }
  }
  if (avx2) {
    // Up to sixteen lanes at a time: more chains than that would not stay
    // in the 256-bit registers.
    uint32_t done = lo;
    for (int first = 0; first < lanes; first += 16) {
      TFilterLane* fl = f + first;
      float* const *i = in + first, *const *cl = c + first, *const *rl = r + first, *const *o = out + first;
      switch (std::min(16, lanes - first) / 4) {
        case 1: done = render::FilterLanesAvx2<1, arrays>(fl, i, cl, rl, lo, hi, o); break;
        case 2: done = render::FilterLanesAvx2<2, arrays>(fl, i, cl, rl, lo, hi, o); break;
        case 3: done = render::FilterLanesAvx2<3, arrays>(fl, i, cl, rl, lo, hi, o); break;
        default: done = render::FilterLanesAvx2<4, arrays>(fl, i, cl, rl, lo, hi, o); break;
      }
    }
    return done;
  }
#else
  (void)avx2;
#endif
  (void)arrayEights;
  // Up to eight lanes at a time: more chains than that would not stay in
  // the 128-bit registers.
  uint32_t done = lo;
  for (int first = 0; first < lanes; first += 8) {
    const int n = std::min(8, lanes - first);
    switch (n / 2) {
      case 1: done = render::FilterLanes<1, arrays>(f + first, in + first, c + first, r + first, lo, hi, out + first); break;
      case 2: done = render::FilterLanes<2, arrays>(f + first, in + first, c + first, r + first, lo, hi, out + first); break;
      case 3: done = render::FilterLanes<3, arrays>(f + first, in + first, c + first, r + first, lo, hi, out + first); break;
      default: done = render::FilterLanes<4, arrays>(f + first, in + first, c + first, r + first, lo, hi, out + first); break;
    }
  }
  return done;
}

/// Adds a voice's frames into its channel's buffers (which never hold -0).
inline void Mix(bool avx2, const float* out, uint32_t n, double volL, double volR, float* bufL, float* bufR) {
  // The two halves of a stereo sample have one gain of zero each.
  if (avx2 && (volL == 0.0 || volR == 0.0)) return render::MixVoiceOneSided(avx2, out, n, volL, volR, bufL, bufR);
#ifdef VSTKLM_AVX2_KERNELS
  if (avx2) return render::MixVoiceAvx2(out, n, volL, volR, bufL, bufR);
#else
  (void)avx2;
#endif
  render::MixVoice(out, n, volL, volR, bufL, bufR);
}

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
inline void MixInto(bool avx2, const float* out, uint32_t lo, uint32_t hi, double volL, double volR, float* bufL,
                    float* bufR, uint32_t& valid) {
  if (lo > valid) {
    ClearFrames(bufL, bufR, valid, lo);
    valid = lo;
  }
  if (valid > lo) {
    const uint32_t to = std::min(hi, valid);
    Mix(avx2, out, to - lo, volL, volR, bufL + lo, bufR + lo);
  }
  if (hi <= valid) return;
  uint32_t from = valid;  // (>= lo)
  valid = hi;
#ifdef VSTKLM_AVX2_KERNELS
  // (A zero gain takes the one-sided path, which leaves its side as it is.)
  if (avx2 && render::HaveAvx512() && volL != 0.0 && volR != 0.0)
    from += render::MixVoiceFreshAvx512(out + (from - lo), hi - from, volL, volR, bufL + from, bufR + from);
#endif
  if (from < hi) {
    ClearFrames(bufL, bufR, from, hi);
    Mix(avx2, out + (from - lo), hi - from, volL, volR, bufL + from, bufR + from);
  }
}

/// Renders a group of up to kMaxLanes voices over the whole block; the
/// channels' buffers hold sums up to valid[channel] (see MixInto).
void RenderGroup(const TVoiceRef* refs, int count, uint32_t frames, TSynthEngine& e, uint32_t* lastT,
                 uint32_t* lastWait, uint32_t* valid) {
  TVoiceRun runs[kMaxLanes];
#ifdef VSTKLM_AVX2_KERNELS
  const bool avx2 = render::HaveAvx2();
#else
  const bool avx2 = false;
#endif
  // One or two voices: the 128-bit filter has no idle lanes.
  const bool wideFilter = avx2 && count > 2;
  // Past sixteen voices the lanes come in eights: the 512-bit filters take
  // eight a vector (and the 256-bit ones four).
  const int lanes = wideFilter ? (count > 16 ? (count + 7) / 8 * 8 : (count + 3) / 4 * 4) : (count + 1) / 2 * 2;
  render::TRenderScratch& scratch = *e.RenderScratch;
  auto& in = scratch.in;
  auto& cArr = scratch.cArr;
  auto& rArr = scratch.rArr;
  auto& out = scratch.out;
  float *inOf[kMaxLanes], *cOf[kMaxLanes], *rOf[kMaxLanes], *outOf[kMaxLanes];
  TFilterLane filters[kMaxLanes];
  bool varies[kMaxLanes];
  for (int k = 0; k < count; ++k) render::BeginRun(runs[k], *refs[k].voice, refs[k].held, refs[k].t, refs[k].wait);
  for (int k = count; k < lanes; ++k) filters[k] = TFilterLane{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0};  // unused lanes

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
      varies[k] = render::ProduceChunk(s, from, end, base, in[k], cArr[k], rArr[k], scratch.stretch);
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
    const bool eights = EightsFilter(wideFilter, lanes);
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
      const uint32_t done =
          anyVaries ? FilterGroup<true>(wideFilter, lanes, filters, inOf, cOf, rOf, from, to, outOf, arrayEights)
                    : FilterGroup<false>(wideFilter, lanes, filters, inOf, cOf, rOf, from, to, outOf, arrayEights);
      for (int k = 0; k < lanes; ++k) {
        if (!on[k]) {
          filters[k] = kept[k];
          continue;
        }
        // A lane whose filter ran away in the side-by-side loop runs the
        // whole stretch again, one sample at a time under its limit.
        const uint32_t again = filters[k].away ? from : done;
        if (filters[k].away) filters[k] = kept[k];
        render::FilterOne(filters[k], in[k], varies[k] ? cArr[k] : nullptr, varies[k] ? rArr[k] : nullptr, again, to,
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
      MixInto(avx2, out[k] + (s.lo - base), s.lo, s.hi, s.v->WVolumeL, s.v->WVolumeR, e.chnlBufL[ch], e.chnlBufR[ch],
              valid[ch]);
    }
  }
  for (int k = 0; k < count; ++k) {
    render::EndRun(runs[k]);
    lastT[k] = runs[k].t;
    lastWait[k] = runs[k].wait;
  }
}

#ifdef VSTKLM_AVX2_KERNELS
/// RenderGroup with everything it calls compiled for AVX2, so that the
/// compiler's own vector loops are 256 bits wide too (same results).
VSTKLM_TARGET_AVX2 __attribute__((flatten)) void RenderGroupAvx2(const TVoiceRef* refs, int count, uint32_t frames,
                                                                 TSynthEngine& e, uint32_t* lastT, uint32_t* lastWait,
                                                                 uint32_t* valid) {
  RenderGroup(refs, count, frames, e, lastT, lastWait, valid);
}
#endif

}  // namespace

#ifdef VSTKLM_AVX2_KERNELS
namespace render {
namespace {
std::atomic<bool> gAvx2Allowed{true}, gAvx512Allowed{true};
/// What the processor and its operating system run: 0, 1 or 2 as the
/// vector level.
int SupportedLevel() {
  static const int level = [] {
    __builtin_cpu_init();  // harmless when the start-up code already ran it
    if (__builtin_cpu_supports("avx2") == 0) return 0;
    // Only processors that also have the later byte-manipulation
    // extension: the first AVX-512 generations lower the clock of the
    // whole core under 512-bit arithmetic, which would slow the host's
    // other work more than these loops gain. (Those later ones all have
    // the 16-bit dot products the interpolation uses.)
    const bool wide = __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
                      __builtin_cpu_supports("avx512vbmi2") != 0 && __builtin_cpu_supports("avx512vnni") != 0;
    return wide ? 2 : 1;
  }();
  return level;
}
}  // namespace
namespace detail {
std::atomic<int> gVectorLevel{-1};
int FindVectorLevel() {
  int level = SupportedLevel();
  if (!gAvx2Allowed.load()) level = 0;
  else if (!gAvx512Allowed.load()) level = std::min(level, 1);
  gVectorLevel.store(level);
  return level;
}
}  // namespace detail
void AllowAvx2Kernels(bool allowed) {
  gAvx2Allowed.store(allowed);
  detail::FindVectorLevel();
}
void AllowAvx512Kernels(bool allowed) {
  gAvx512Allowed.store(allowed);
  detail::FindVectorLevel();
}
}  // namespace render
#endif

void TSynthEngine::PlayNotes_Complete() {
  // The render buffers hold kMaxBlockFrames; a longer block is rendered
  // only up to that length here (the block driver splits longer blocks).
  const uint32_t frames = sample_Frames < kMaxBlockFrames ? sample_Frames : kMaxBlockFrames;
  // The channels' buffers start empty: the first voice of a channel writes
  // its frames, and what no voice reaches is cleared at the end.
  uint32_t valid[kNumChannels] = {};
  TVoiceRef group[kMaxLanes];
  uint32_t lastT[kMaxLanes], lastWait[kMaxLanes];
  int count = 0;
  auto flush = [&] {
    if (count == 0) return;
#ifdef VSTKLM_AVX2_KERNELS
    if (render::HaveAvx2()) RenderGroupAvx2(group, count, frames, *this, lastT, lastWait, valid);
    else RenderGroup(group, count, frames, *this, lastT, lastWait, valid);
#else
    RenderGroup(group, count, frames, *this, lastT, lastWait, valid);
#endif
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
  for (int c = 0; c < kNumChannels; ++c) ClearFrames(chnlBufL[c], chnlBufR[c], valid[c], frames);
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
  return render::FilterStep(f.history_0, f.history_1, input, f.c, f.r, f.Gain, FilterLimit(voice));
}

float TSynthEngine::FilterLimit(const WNoteWaveRec& voice) {
  return render::FilterLimit(voice.WlpFilter.Gain, voice.WVolumeL, voice.WVolumeR);
}

}  // namespace vstklm
