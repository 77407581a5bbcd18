#include "synth/StretchRun.h"

#include <algorithm>
#include <cstdint>

#include "synth/EnvelopeRuns.h"
#include "synth/LfoSteps.h"
#include "synth/SampleRules.h"

namespace vstklm::voiceloop {

namespace {

using simd::kNoBound;
using simd::TKernels;
using simd::TValueSpan;

/// The end of the LFO period in a phase.
constexpr uint32_t kLfoEnd = static_cast<uint32_t>(kLfoSineSize) << 16;

/// What the stages of a planned stretch hand on to each other: the voice's
/// state as the stages move it, kept apart from the voice until the last
/// stage, so that a stretch that cannot finish leaves the voice as it was.
struct TStaged {
  uint32_t n;  ///< samples of the stretch
  bool ends;   ///< the voice ends in the sample after them
  bool envSteady, modEnvMoves;
  // The LFOs.
  uint32_t vibTick, modTick;
  float vib, lfo;
  uint32_t firstLfoChange;  ///< the first sample where the modulation LFO takes a new value (n: none)
  bool vibAlone;            ///< vibrato alone on the pitch, one factor per LFO entry
  bool noPitch;             ///< every sample has the glide position as its increment
  bool pitchValues;         ///< the pitch reads the sources' values sample by sample
  bool modByEntry;          ///< the modulation LFO's volume factors one per LFO entry
  bool lfoCutoff;           ///< the modulation LFO acts on the cutoff
  double dEnv, dVib, dLfo;  ///< the pitch depths of the sources that act (0 for the others)
  // The pitch.
  float shiftOld;
  uint32_t cShift;
  uint64_t maxStep;  ///< the largest step, where known
  // The levels.
  float lfoVolume;
  bool volMoves;     ///< the LFO volume factor changes in the stretch
  bool levelsDone;   ///< w.amp holds the levels
  bool levelHolds;   ///< every sample has the level `held` (not yet written out)
  float held;
  const float* levels;
  // The cutoff.
  uint32_t fcNew;
  bool defined;
  float c, r;
  // The position.
  int64_t wf;
};

/// The envelopes: the modulation envelope (after the note-off the stretch
/// ends with the sample that switches it off), then the volume envelope
/// (the stretch ends before the sample that ends the voice; that sample
/// still runs the volume rules, not the others). Answers the samples.
uint32_t StageEnvelopes(TVoiceRun& s, const TVoiceRun& start, const TPlan& p, TStretch& w, TStaged& st) {
  uint32_t n = p.n;
  st.modEnvMoves = false;
  if (p.modActive) n = ModEnvRun(s, start.t, n, p.release, w.modEnv, st.modEnvMoves);
  st.ends = false;
  st.envSteady = false;
  const uint32_t m = VolumeRun(s, start.t, n, w.env, st.ends, st.envSteady);
  if (st.ends && m < n && p.modActive) {
    // The modulation envelope runs in the samples before only.
    s.modEnv = start.modEnv;
    s.modCount = start.modCount;
    s.modIx = start.modIx;
    s.modDecayPending = start.modDecayPending;
    s.modEnvOn = start.modEnvOn;
    ModEnvRun(s, start.t, m, p.release, w.modEnv, st.modEnvMoves);
  }
  return m;
}

/// The LFOs: their values where the pitch, the cutoff or the volume reads
/// them one by one, else only where they end; and where the modulation LFO
/// first takes a new value.
void StageLfos(const TKernels& kernels, const TVoiceRun& s, const TPlan& p, TStretch& w, TStaged& st) {
  const WNoteWaveRec& v = *s.v;
  const uint32_t n = st.n;
  st.vibTick = s.vibTick, st.modTick = s.modTick;
  st.vib = s.vibLfo, st.lfo = s.modLfo;
  // Pitch terms: one whose flag is off counts with depth 0 (its product is
  // then a zero that leaves the sum as it is).
  st.dEnv = p.envPitch ? v.WModEnvToPitch : 0.0;
  st.dVib = p.vibActive ? v.WVibLFOToPitch : 0.0;
  st.dLfo = p.lfoPitch ? v.WModLFOToPitch : 0.0;
  // Vibrato alone on the pitch, below one LFO entry a sample and without a
  // period end: one pitch factor per LFO entry the stretch passes.
  const uint32_t vibFactor = v.WVibLFOfactor, vibT0 = st.vibTick;
  st.vibAlone = kernels.EntryRuns && p.vibRuns && st.dVib != 0.0 && st.dEnv == 0.0 && st.dLfo == 0.0 &&
                vibFactor < 65536 && vibT0 < kLfoEnd && uint64_t{vibT0} + uint64_t{vibFactor} * (n - 1) < kLfoEnd;
  // Without pitch modulation every sample has the base increment; with
  // other than vibrato alone the pitch reads the values one by one.
  st.noPitch = st.dEnv == 0.0 && st.dVib == 0.0 && st.dLfo == 0.0;
  st.pitchValues = !st.vibAlone && !st.noPitch;
  // A modulation envelope that does not run holds its value, for the
  // pitch and the cutoff to read.
  if (!p.modActive && (st.pitchValues || (p.modRuns && s.lfoToCutoff))) std::fill(w.modEnv, w.modEnv + n, s.modEnv);
  if (st.vibAlone) {
    st.vibTick = vibT0 + n * vibFactor;
    st.vib = LfoSine[(vibT0 + (n - 1) * vibFactor) >> 16];
  } else if (p.vibRuns) {
    st.vib = st.pitchValues ? LfoRun(kernels, st.vibTick, vibFactor, n, w.vib)
                            : LfoAdvance(st.vibTick, vibFactor, n, st.vib);
  } else if (st.pitchValues) {
    std::fill(w.vib, w.vib + n, st.vib);
  }
  // The modulation LFO: its values where the pitch, the cutoff or the
  // volume reads them one by one, where it first takes a new value, and
  // for the cutoff alone each sample where it does.
  const uint32_t modFactor = v.WModLFOfactor;
  st.lfoCutoff = p.modRuns && s.lfoToCutoff;
  // Below one entry a sample and without a period end:
  st.modByEntry = kernels.EntryRuns && modFactor < 65536 && s.modTick < kLfoEnd &&
                  uint64_t{s.modTick} + uint64_t{modFactor} * (n - 1) < kLfoEnd;
  // (Without them the LFO acts on the volume alone, by entry.)
  const bool lfoValues = st.pitchValues || p.envCutoff || st.lfoCutoff || (s.lfoToVolume && !st.modByEntry);
  st.firstLfoChange = n;
  if (p.modRuns && lfoValues) {
    const float old = st.lfo;
    st.lfo = LfoRun(kernels, st.modTick, modFactor, n, w.lfo);
    st.firstLfoChange = kernels.Reductions.LeadingEqual(w.lfo, n, old);
    if (st.lfoCutoff && !p.envCutoff) {
      w.lfoChanged[0] = w.lfo[0] != old;
      for (uint32_t j = 1; j < n; ++j) w.lfoChanged[j] = w.lfo[j] != w.lfo[j - 1];
    }
  } else if (p.modRuns) {
    // Only where it first changes counts: found from whole entries.
    const uint32_t t0 = st.modTick, first = t0 >> 16, last = (t0 + (n - 1) * modFactor) >> 16;
    uint32_t e = first;
    while (e <= last && LfoSine[e] == st.lfo) ++e;
    if (e == first) st.firstLfoChange = 0;
    else if (e <= last) st.firstLfoChange = (((e << 16) - t0) + modFactor - 1) / modFactor;  // (then the phase moves)
    st.modTick = t0 + n * modFactor;
    st.lfo = LfoSine[last];
  } else if (lfoValues) {
    std::fill(w.lfo, w.lfo + n, st.lfo);
  }
}

/// The step after a run of increments from j on: the last one's, and the
/// last increment that differed from the stored one.
void TakeLastIncrement(const float* inc, uint32_t j, uint32_t n, TStaged& st) {
  const float last = inc[n - 1];
  if (last != 0.0f && last == last) {
    st.shiftOld = last;  // equal nonzero Singles have equal bits
  } else {
    for (; j < n; ++j)
      if (inc[j] != st.shiftOld) st.shiftOld = inc[j];
  }
}

/// The pitch factors and fixed-point steps (each sample's IncrementOf and
/// SetIncrement): the stored step until the increment first differs from
/// the last one taken, then each sample's own.
void StagePitch(const TKernels& kernels, const TVoiceRun& s, TStretch& w, TStaged& st) {
  const WNoteWaveRec& v = *s.v;
  const uint32_t n = st.n;
  st.shiftOld = s.shiftOld;
  st.cShift = s.cShift;
  st.maxStep = kNoBound;
  if (st.vibAlone) {
    // Factors and steps per LFO entry; the samples take their entry's.
    constexpr uint32_t kEntries = TStretch::kMax + 16;  // (sixteen may be read from any entry)
    alignas(32) float factors[kEntries];
    alignas(32) uint32_t entrySteps[kEntries];
    const uint32_t vibFactor = v.WVibLFOfactor, vibT0 = s.vibTick;
    const uint32_t first = vibT0 >> 16, m = ((vibT0 + (n - 1) * vibFactor) >> 16) - first + 1;
    simd::ScaledRun(LfoSine + first, st.dVib, m, w.cents);
    simd::CentsTimesEach(kernels.Powers, s.shiftPW, w.cents, m, factors, TValueSpan{});
    // The leading samples at the stored increment: whole entries.
    uint32_t e = 0;
    while (e < m && factors[e] == st.shiftOld) ++e;
    uint32_t j = n;
    if (e == 0) {
      j = 0;
    } else if (e < m) {  // (then the phase moves: factor > 0)
      const uint32_t ahead = ((first + e) << 16) - vibT0;
      j = std::min(n, (ahead + vibFactor - 1) / vibFactor);
    }
    std::fill(w.step, w.step + j, st.cShift);
    st.maxStep = j > 0 ? st.cShift : 0;
    if (j < n) {
      // (Every entry from e on is some sample's: the phase moves less than
      // an entry a sample.)
      st.maxStep = std::max<uint64_t>(st.maxStep, simd::StepsRun(kernels.Pitch, factors + e, m - e, entrySteps + e));
      // The entries' steps, moved as bit patterns.
      simd::PhaseEntries(kernels.Lfo, reinterpret_cast<const float*>(entrySteps), kEntries, first,
                         vibT0 + j * vibFactor, vibFactor, n - j, reinterpret_cast<float*>(w.step + j));
      st.cShift = w.step[n - 1];
      TakeLastIncrement(factors, e, m, st);
    }
  } else if (st.noPitch) {
    const float inc = s.shiftPW;
    if (inc != st.shiftOld) {
      st.cShift = RoundU32(static_cast<double>(inc) * 32768.0);
      st.shiftOld = inc;
    }
    // (The steps are all cShift; they are written out below only where a
    // path reads them one by one.)
  } else {
    // (PitchCentsOf and IncrementOf for every sample.)
    TValueSpan span;
    simd::PitchCentsRun(kernels.Pitch, w.modEnv, w.vib, w.lfo, st.dEnv, st.dVib, st.dLfo, n, w.cents, &span);
    simd::CentsTimesRun(kernels.Powers, s.shiftPW, w.cents, n, w.inc, span);
    const uint32_t j = kernels.Reductions.LeadingEqual(w.inc, n, st.shiftOld);
    std::fill(w.step, w.step + j, st.cShift);
    st.maxStep = j > 0 ? st.cShift : 0;
    if (j < n) {
      st.maxStep = std::max<uint64_t>(st.maxStep, simd::StepsRun(kernels.Pitch, w.inc + j, n - j, w.step + j));
      st.cShift = w.step[n - 1];
      TakeLastIncrement(w.inc, j, n, st);
    }
  }
}

/// The LFO volume factors (each sample's LfoVolumeOf where the LFO takes a
/// new value): the stored one until the LFO first changes.
void StageLfoVolume(const TKernels& kernels, const TVoiceRun& s, TStretch& w, TStaged& st) {
  const WNoteWaveRec& v = *s.v;
  const uint32_t n = st.n;
  st.lfoVolume = s.lfoVolume;
  st.volMoves = s.lfoToVolume && st.firstLfoChange < n;
  st.levelsDone = false;
  if (!st.volMoves) return;
  const uint32_t from = st.firstLfoChange;
  if (!st.modByEntry) {
    std::fill(w.lfoVol, w.lfoVol + from, st.lfoVolume);
    simd::CentibelPowerRun(kernels.Powers, w.lfo + from, v.WModLFOToVolume, n - from, w.lfoVol + from);
    st.lfoVolume = w.lfoVol[n - 1];
    return;
  }
  // One factor per LFO entry the rest of the stretch passes.
  const uint32_t modFactor = v.WModLFOfactor;
  const uint32_t t1 = s.modTick + from * modFactor, first = t1 >> 16;
  const uint32_t m = ((s.modTick + (n - 1) * modFactor) >> 16) - first + 1;
  alignas(32) float gains[TStretch::kMax + 16];  // (sixteen may be read from any entry)
  simd::CentibelPowerEach(kernels.Powers, LfoSine + first, v.WModLFOToVolume, m, gains);
  const float last = gains[m - 1];  // (the last sample's entry)
  float* factors = w.lfoVol;
  if (st.envSteady && s.vibVol == 1.0) {
    // The levels are then the envelope's level times the factors, as
    // Single products (LevelOf with a vibrato factor of 1): taken per entry
    // and spread straight into them.
    const float envS = s.env;
    for (uint32_t e = 0; e < m; ++e) gains[e] = envS * gains[e];
    std::fill(w.amp, w.amp + from, envS * st.lfoVolume);
    factors = w.amp;
    st.levelsDone = true;
  } else {
    std::fill(w.lfoVol, w.lfoVol + from, st.lfoVolume);
  }
  simd::PhaseEntries(kernels.Lfo, gains, TStretch::kMax + 16, first, t1, modFactor, n - from, factors + from);
  st.lfoVolume = last;
}

/// The cutoffs (each sample's CutoffStep where its modulation changed):
/// only the samples that take a cutoff other than the current one do
/// anything; the others keep the coefficients. Fills the coefficient arrays
/// once the coefficients vary.
void StageCutoffs(const TKernels& kernels, const TVoiceRun& s, const TPlan& p, TStretch& w, TStaged& st, float* cArr,
                  float* rArr, bool& varies, int32_t fillFrom) {
  const WNoteWaveRec& v = *s.v;
  const uint32_t n = st.n;
  st.fcNew = s.fcNew;
  st.defined = s.defined;
  st.c = s.c, st.r = s.r;
  auto takeCutoff = [&](int32_t fc, uint32_t j) {
    if (static_cast<uint32_t>(fc) == st.fcNew) return;
    st.fcNew = static_cast<uint32_t>(fc);
    if (!st.defined) st.defined = fc < kFilterCutoffMax;
    if (!st.defined) return;
    st.c = v.WFilter_c[fc - kFilterCutoffMin];
    st.r = v.WFilter_r[fc - kFilterCutoffMin];
    if (!varies && (st.c != s.lane.c || st.r != s.lane.r)) {
      varies = true;
      for (int32_t x = fillFrom; x < static_cast<int32_t>(j); ++x) cArr[x] = s.lane.c, rArr[x] = s.lane.r;
    }
  };
  if (p.envCutoff && !st.lfoCutoff && !st.modEnvMoves) {
    // Steady inputs: every sample asks for the cutoff of the first.
    takeCutoff(CutoffOf(v, w.lfo[0], w.modEnv[0]), 0);
    if (varies) std::fill(cArr, cArr + n, st.c), std::fill(rArr, rArr + n, st.r);
  } else if (p.envCutoff || st.lfoCutoff) {
    const uint32_t changes = simd::CutoffsRun(kernels.Cutoffs, CutoffDepths(v), w.lfo, w.modEnv, n, w.fc);
    const bool* asks = p.envCutoff ? nullptr : w.lfoChanged;
    uint32_t j = 0;
    if (!asks && st.defined && changes > n / 8) {
      // Many changes: from the first, every sample has its own cutoff's
      // coefficients (those of the current one are its coefficients too).
      const uint32_t k = simd::NextNewCutoff(kernels.Cutoffs, w.fc, nullptr, 0, n, st.fcNew);
      if (varies) std::fill(cArr, cArr + k, st.c), std::fill(rArr, rArr + k, st.r);
      if (k < n) {
        takeCutoff(w.fc[k], k);
        if (!varies) {
          varies = true;
          for (int32_t x = fillFrom; x < static_cast<int32_t>(k); ++x) cArr[x] = s.lane.c, rArr[x] = s.lane.r;
        }
        simd::CoefficientsOf(kernels.Cutoffs, v.WFilter_c, v.WFilter_r, w.fc + k, n - k, cArr + k, rArr + k);
        st.fcNew = static_cast<uint32_t>(w.fc[n - 1]);
        st.c = cArr[n - 1];
        st.r = rArr[n - 1];
      }
      j = n;
    }
    while (j < n) {
      const uint32_t k = simd::NextNewCutoff(kernels.Cutoffs, w.fc, asks, j, n, st.fcNew);
      if (varies) std::fill(cArr + j, cArr + k, st.c), std::fill(rArr + j, rArr + k, st.r);
      if (k == n) break;
      takeCutoff(w.fc[k], k);
      if (varies) cArr[k] = st.c, rArr[k] = st.r;
      j = k + 1;
    }
  } else if (varies) {
    std::fill(cArr, cArr + n, st.c), std::fill(rArr, rArr + n, st.r);
  }
}

/// The levels (each sample's LevelOf): env * lfoVol * vibVol in double,
/// rounded to Single. All three are Singles, and a product of two Singles
/// is exact in double, so the level is env times the one factor lfoVol *
/// vibVol, rounded once; where that factor is a Single, that is the Single
/// product, and where it is 1, the level is env itself.
void StageLevels(const TVoiceRun& s, TStretch& w, TStaged& st) {
  const uint32_t n = st.n;
  st.levels = w.amp;
  st.levelHolds = false;
  st.held = 0.0f;
  if (st.levelsDone) return;
  const bool unitVib = s.vibVol == 1.0;
  const double vibVol = s.vibVol;
  if (st.envSteady && st.volMoves) {
    const double env = s.env;
    if (unitVib) {
      const float envS = s.env;
      for (uint32_t j = 0; j < n; ++j) w.amp[j] = envS * w.lfoVol[j];
    } else {
      for (uint32_t j = 0; j < n; ++j) w.amp[j] = static_cast<float>(env * w.lfoVol[j] * vibVol);
    }
  } else if (st.envSteady) {
    st.levelHolds = true;
    st.held = LevelOf(s.env, st.lfoVolume, vibVol);
  } else if (st.volMoves) {
    if (unitVib) {
      for (uint32_t j = 0; j < n; ++j) w.amp[j] = w.env[j] * w.lfoVol[j];
    } else {
      for (uint32_t j = 0; j < n; ++j) w.amp[j] = LevelOf(w.env[j], w.lfoVol[j], vibVol);
    }
  } else {
    const double factor = static_cast<double>(st.lfoVolume) * vibVol;
    const auto single = static_cast<float>(factor);
    if (factor == 1.0) {
      st.levels = w.env;
    } else if (static_cast<double>(single) == factor) {
      for (uint32_t j = 0; j < n; ++j) w.amp[j] = w.env[j] * single;
    } else {
      for (uint32_t j = 0; j < n; ++j) w.amp[j] = static_cast<float>(static_cast<double>(w.env[j]) * factor);
    }
  }
}

/// Interpolates n samples of a looping voice from position wf with the
/// given steps (none above maxStep) and levels into in[], where the stretch
/// reaches the loop end or wraps, with the kernels' loop form (there is
/// one): short loops a vector of samples at a time, wraps included; long
/// ones in pieces below the loop end, with the samples at the loop end and
/// the wraps one by one (FramesAt and InputOf). Answers the position after
/// them.
int64_t InterpolateAcrossLoop(const TKernels& kernels, const TVoiceRun& s, int64_t wf, const uint32_t* step,
                              const float* amp, uint32_t n, float* in, uint64_t maxStep) {
  const int64_t loopEnd = int64_t{s.eLoop} << 15;  // the first position at the loop end frame
  const bool shortLoop = s.eLoop - s.sLoop < 32767;
  uint32_t j = 0;
  while (j < n) {
    if (shortLoop) {
      j += simd::InterpolateLoop(kernels.Interpolation, s.wave, s.size, wf, step + j, amp + j, n - j, s.sLoop, s.eLoop,
                                 in + j, maxStep);
      if (j == n) break;
    } else if (wf >= 32768 && wf < loopEnd) {
      // The samples from j below the loop end, and the position after them.
      int64_t p = wf;
      uint32_t k = j;
      while (k < n && p < loopEnd) p += step[k++];
      if (k - j >= 8 && p - wf < (int64_t{1} << 31)) {
        simd::InterpolateSteps(kernels.Interpolation, s.wave, s.size, wf, step + j, amp + j, k - j, in + j, maxStep,
                               p - wf);
        j = k;
        if (j == n) break;
      }
    }
    int32_t i0, i1;
    FramesAt(s, wf, i0, i1);  // (a looping voice always has its frames)
    in[j] = InputOf(s, amp[j], i0, i1, static_cast<int32_t>(wf & 0x7FFF));
    wf += step[j];
    ++j;
  }
  return wf;
}

/// The positions (each sample's PositionStep) and the interpolation
/// (InputOf) into in[0..n). Answers false when a one-shot sample runs out
/// inside (nothing is kept then).
bool StagePositions(const TKernels& kernels, const TVoiceRun& s, TStretch& w, TStaged& st, float* in) {
  const uint32_t n = st.n;
  int64_t wf = s.wf;
  uint32_t interpolated = 0;  // samples already interpolated
  if (st.noPitch) {
    // One step for the whole stretch: without a loop wrap, a loop end or the
    // end of the data, the positions are wf + j * cShift.
    const int64_t last = wf + int64_t{st.cShift} * (n - 1);
    const int64_t limit = s.looping ? int64_t{s.eLoop} - 1 : s.size - 2;
    if ((last >> 15) <= limit) {
      const int32_t eLoop = s.looping ? s.eLoop : -1;
      const float* levels = st.levelHolds ? &st.held : st.levels;
      simd::InterpolateEven(kernels.Interpolation, s.wave, s.size, wf, st.cShift, n, eLoop, s.sLoop, levels,
                            !st.levelHolds, in);
      wf += int64_t{st.cShift} * n;
      interpolated = n;
    } else {
      std::fill(w.step, w.step + n, st.cShift);
    }
  }
  if (st.levelHolds && interpolated < n) std::fill(w.amp, w.amp + n, st.held);
  if (interpolated < n) {
    const int64_t limit = s.looping ? int64_t{s.eLoop} - 1 : s.size - 2;
    // Whether the last position, and how far all steps together reach:
    // bounded through the largest step, and summed only where the bound
    // does not settle it.
    if (st.maxStep == kNoBound) st.maxStep = kernels.Reductions.MaxOf(w.step, n);
    bool inside = ((wf + static_cast<int64_t>(st.maxStep * (n - 1))) >> 15) <= limit;
    int64_t reach = static_cast<int64_t>(st.maxStep * n);
    if (!inside || reach >= (int64_t{1} << 31)) {
      reach = kernels.Reductions.SumOf(w.step, n);
      inside = ((wf + reach - w.step[n - 1]) >> 15) <= limit;
    }
    if (inside) {
      // No loop wrap, no loop end and no end of the data in the stretch.
      simd::InterpolateSteps(kernels.Interpolation, s.wave, s.size, wf, w.step, st.levels, n, in, st.maxStep, reach);
    } else if (s.looping && kernels.Interpolation.Loop[0]) {
      wf = InterpolateAcrossLoop(kernels, s, wf, w.step, st.levels, n, in, st.maxStep);
    } else {
      for (uint32_t j = 0; j < n; ++j) {
        int32_t i0, i1;
        if (!FramesAt(s, wf, i0, i1)) return false;  // the voice ends here
        w.i0[j] = i0;
        w.i1[j] = i1;
        w.frac[j] = static_cast<int32_t>(wf & 0x7FFF);
        wf += w.step[j];
      }
      simd::InterpolateAt(kernels.Interpolation, s.wave, w.i0, w.i1, w.frac, st.levels, n, in);
    }
  }
  st.wf = wf;
  return true;
}

/// All rules of a planned stretch, stage by stage. Writes in[0..n) (and
/// the coefficient arrays once they vary); answers the samples done, or 0
/// without change when a one-shot sample would run out inside.
uint32_t RunPlanned(const TKernels& kernels, TVoiceRun& s, const TPlan& p, TStretch& w, float* in, float* cArr,
                    float* rArr, bool& varies, int32_t fillFrom) {
  const TVoiceRun start = s;
  TStaged st;
  st.n = StageEnvelopes(s, start, p, w, st);
  if (st.n == 0) {
    s.sounding = false;
    return 0;
  }
  StageLfos(kernels, s, p, w, st);
  StagePitch(kernels, s, w, st);
  StageLfoVolume(kernels, s, w, st);
  StageCutoffs(kernels, s, p, w, st, cArr, rArr, varies, fillFrom);
  StageLevels(s, w, st);
  if (!StagePositions(kernels, s, w, st, in)) {
    s = start;  // the caller steps one sample at a time
    return 0;
  }
  const uint32_t n = st.n;
  s.vibTick = st.vibTick;
  s.modTick = st.modTick;
  s.vibLfo = st.vib;
  s.modLfo = st.lfo;
  s.lfoVolume = st.lfoVolume;
  s.shiftOld = st.shiftOld;
  s.cShift = st.cShift;
  s.fcNew = st.fcNew;
  s.defined = st.defined;
  s.c = st.c;
  s.r = st.r;
  s.wf = st.wf;
  s.amp = st.levelHolds ? st.held : st.levels[n - 1];
  s.t = start.t + n;
  if (st.ends) s.sounding = false;
  s.lastEnvPitch = p.envPitch;
  s.lastVib = p.vibActive;
  s.lastLfoPitch = p.lfoPitch;
  s.stepped = true;
  return n;
}

}  // namespace

uint32_t RunStretch(const TKernels& kernels, TVoiceRun& s, uint32_t n, TStretch& w, float* in, float* cArr,
                    float* rArr, bool& varies, int32_t fillFrom) {
  const TPlan plan = PlanStretch(s, n);
  if (plan.n > 0) {
    const bool wasVaried = varies;
    const uint32_t done = RunPlanned(kernels, s, plan, w, in, cArr, rArr, varies, fillFrom);
    if (done > 0 || !s.sounding) return done;
    varies = wasVaried;  // the coefficient arrays are rewritten below
  }
  // Any other stretch: the control rules sample by sample, then the others
  // stage by stage.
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
  for (uint32_t j = 0; j < m; ++j)
    w.inc[j] = IncrementOf(w.base[j], PitchCentsOf(v, w.flags[j], w.modEnv[j], w.vib[j], w.lfo[j]));
  for (uint32_t j = 0; j < m; ++j) {
    const TStepFlags& f = w.flags[j];
    SetIncrement(s, w.inc[j]);
    w.step[j] = s.cShift;
    if (f.lfoVolume) s.lfoVolume = LfoVolumeOf(v, w.lfo[j]);
    if (f.cutoffChanged) {
      CutoffStep(s, w.lfo[j], w.modEnv[j]);
      if (!varies && (s.c != s.lane.c || s.r != s.lane.r)) {
        varies = true;
        for (int32_t x = fillFrom; x < static_cast<int32_t>(j); ++x) cArr[x] = s.lane.c, rArr[x] = s.lane.r;
      }
    }
    if (varies) cArr[j] = s.c, rArr[j] = s.r;
    w.amp[j] = LevelOf(w.env[j], s.lfoVolume, s.vibVol);
  }
  for (uint32_t j = 0; j < m; ++j) {
    if (!PositionStep(s, w.i0[j], w.i1[j])) {
      s = start;
      return 0;
    }
    w.frac[j] = static_cast<int32_t>(s.wf & 0x7FFF);
    s.wf += w.step[j];
  }
  for (uint32_t j = 0; j < m; ++j) in[j] = InputOf(s, w.amp[j], w.i0[j], w.i1[j], w.frac[j]);
  if (m > 0) {
    s.amp = w.amp[m - 1];
    s.stepped = true;
  }
  if (ended) s.sounding = false;
  return m;
}

}  // namespace vstklm::voiceloop
