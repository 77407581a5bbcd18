// Shortcuts of the voice rendering that compute exactly what the one-sample
// rules give, for many samples at once: quiet runs (nothing but counters,
// phases and the position move), planned stretches (one envelope phase:
// the samples go through the rules stage by stage) and the chunk driver
// that picks between them and single samples. Used by the voice renderer
// only.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "synth/VoiceRun.h"
#include "synth/simd/Kernels.h"

namespace vstklm::voiceloop {

using simd::kNoBound;
using simd::TKernels;
using simd::TValueSpan;

/// How the next samples of a quiet run change the envelope counters.
struct TQuiet {
  uint32_t n;        ///< samples in the run (0: none)
  bool volCount;     ///< the volume envelope counts CountStep down
  bool modCount;     ///< the modulation envelope counts CountStep down
};

/// Advances an LFO whose value nothing reads by n samples, exactly as n
/// single steps would, and answers the entry the last step read.
inline float LfoAdvance(uint32_t& tick, uint32_t factor, uint32_t n, float value) {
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

/// How many of the next samples (at most r, from note time t) leave the
/// volume level as it is, with only the curve counter (`counts`) and the
/// release wait moving. 0 where the next sample may change more.
inline uint32_t VolumeHoldLength(const TVoiceRun& s, uint32_t t, uint32_t r, bool& counts) {
  const TEnvelope& ve = s.v->WVolEnv;
  uint32_t k = 0;
  counts = false;
  if (s.held || s.wait > 0) {
    if (!s.held) r = std::min(r, s.wait);
    if (t < ve.Delay) {
      k = std::min(r, ve.Delay - t);
    } else if (t < ve.Attack) {
      counts = !s.attackLinear;
      if (counts) k = std::min(r, ve.Attack - t);
    } else if (t > ve.Attack) {
      if (!s.decayPending) {
        k = r;
      } else if (t <= ve.Hold) {
        k = std::min(r, ve.Hold - t + 1);
      } else if (!s.decayFast && s.env >= 0.001f && s.env > s.sustain) {
        counts = true;
        k = r;
      }
    }
    if (counts) k = s.countStep > 0 ? std::min(k, static_cast<uint32_t>(s.countStep)) : 0;
  } else if (!s.releaseFast && s.env >= 0.001f && s.countStep > 0) {
    counts = true;
    k = std::min(r, static_cast<uint32_t>(s.countStep));
  }
  return k;
}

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
  if (s.held || s.wait > 0) {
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
  } else if (s.modEnvOn) {
    return q;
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
inline void EmitQuiet(const TKernels& k, TVoiceRun& s, const TQuiet& q, float* in, float* cArr, float* rArr,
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
  k.InterpolateRun(s.wave, s.size, s.wf, s.cShift, n, s.looping ? s.eLoop : -1, s.sLoop, s.amp, in);
  s.wf += int64_t{s.cShift} * n;
}

/// n LFO steps: out[j] := the entry of step j; answers the last. Without a
/// period end inside, the phases are tick + j * factor.
inline float LfoRun(const TKernels& kernels, uint32_t& tick, uint32_t factor, uint32_t n, float* out) {
  constexpr uint32_t kEnd = static_cast<uint32_t>(kLfoSineSize) << 16;
  uint32_t j = 0;
  while (j < n) {
    if (tick >= kEnd) {  // the period's end: entry 0, and the phase starts again
      out[j++] = LfoSine[0];
      tick = 0;
      continue;
    }
    // The steps before the phase reaches the end: phases tick + i * factor.
    const uint64_t before = factor == 0 ? n - j : (uint64_t{kEnd - tick} + factor - 1) / factor;
    const auto k = static_cast<uint32_t>(std::min<uint64_t>(before, n - j));
    const uint32_t t0 = tick;
    kernels.PhaseEntries(LfoSine, kLfoSineSize, 0, t0, factor, k, out + j);
    tick = t0 + k * factor;
    j += k;
  }
  return out[n - 1];
}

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

/// Takes the next VolumeHoldLength samples: only the curve counter and the
/// release wait move. Answers how many.
inline uint32_t VolumeHolds(TVoiceRun& s, uint32_t t, uint32_t r) {
  bool counts = false;
  const uint32_t k = VolumeHoldLength(s, t, r, counts);
  if (!s.held && s.wait > 0) s.wait -= k;
  if (counts) s.countStep -= static_cast<int32_t>(k);
  return k;
}

/// The volume envelope over at most n samples from note time t0, in the
/// branch the voice is in: env[j] := the level of sample j. Answers the
/// samples before the one that ends the voice (`ends`), or n. Stretches
/// where the level holds skip the per-sample rules and leave env as it is
/// (`steady`: every sample has the level s.env).
inline uint32_t VolumeRun(TVoiceRun& s, uint32_t t0, uint32_t n, float* env, bool& ends, bool& steady) {
  const TEnvelope& ve = s.v->WVolEnv;
  const uint32_t last = t0 + n - 1;
  bool counts = false;
  steady = false;
  if (s.held || s.wait > 0) {
    // (Before the note-off the stretch never passes the end of the wait.)
    if (last < ve.Delay) {
      steady = true;
    } else if (t0 >= ve.Delay && last < ve.Attack) {
      steady = counts = !s.attackLinear && s.countStep >= static_cast<int32_t>(n);
    } else if (t0 > ve.Attack) {
      if (!s.decayPending || last <= ve.Hold) {
        steady = true;
      } else if (t0 > ve.Hold) {
        steady = counts = !s.decayFast && s.countStep >= static_cast<int32_t>(n) && s.env >= 0.001f &&
                          s.env > s.sustain;
      }
    }
    if (steady && !s.held) s.wait -= n;
  } else {
    steady = counts = !s.releaseFast && s.countStep >= static_cast<int32_t>(n) && s.env >= 0.001f;
  }
  if (steady) {
    if (counts) s.countStep -= static_cast<int32_t>(n);
    return n;
  }
  for (uint32_t j = 0; j < n;) {
    const uint32_t k = VolumeHolds(s, t0 + j, n - j);
    if (k > 0) {
      std::fill(env + j, env + j + k, s.env);
      j += k;
      continue;
    }
    if (!VolumeStep(s, t0 + j)) {
      ends = true;
      return j;
    }
    env[j] = s.env;
    ++j;
  }
  return n;
}

/// The steps e := e - dec (Single differences) while they stay inside the
/// binade [L, 2L) that holds e: there every Single is a multiple of the
/// same spacing u and every difference e - dec leaves the same remainder,
/// so each step takes off the same rounded amount D, unless the remainder
/// is exactly half the spacing (then the even neighbour wins, which
/// alternates). Writes the values after each step to out, all at once, and
/// answers how many steps it took (at most n; 0 where the rule does not
/// hold: e or dec not positive, e not above dec or `bound`, a tie, or e
/// below the normal range). Every step it takes has its input above dec,
/// above `bound` and above 0, so the envelope rules' other branches do not
/// apply to it.
inline uint32_t EvenSubtractions(float& e, float dec, float bound, uint32_t n, float* out) {
  if (!(dec > 0.0f) || !(e > dec) || !(e > bound) || !(e < std::numeric_limits<float>::infinity()) ||
      e < std::numeric_limits<float>::min())
    return 0;
  int exponent = 0;
  std::frexp(e, &exponent);  // e = m * 2^exponent with m in [0.5, 1)
  const double low = std::ldexp(1.0, exponent - 1), u = std::ldexp(1.0, exponent - 24);
  const float first = e - dec;
  const double d = static_cast<double>(e) - first;  // exact: both lie within a factor of 2
  if (std::fabs(d - static_cast<double>(dec)) == 0.5 * u) return 0;
  // Step i (from 0) leaves first - i * d; it is exact while that value is
  // at least one spacing above the binade's floor.
  const double above = (static_cast<double>(first) - low) / u;  // whole spacings
  if (above < 1.0) return 0;
  double count = n;
  if (d > 0.0) count = std::min(count, std::floor((above - 1.0) / (d / u)) + 1.0);
  // Every step's input above the bound: where the bound lies in the binade
  // (a whole number b of spacings above its bottom), the input of step
  // i >= 1, first - (i - 1) * d, stays above it for i up to
  // ceil((above - b) / d).
  if (static_cast<double>(bound) >= low) {
    const double b = (static_cast<double>(bound) - low) / u;
    if (!(above > b)) count = 1.0;
    else if (d > 0.0) count = std::min(count, std::ceil((above - b) / (d / u)) + 1.0);
  }
  const auto steps = static_cast<uint32_t>(count);
  // Every value first - i * d is a Single of the binade, and d is a
  // multiple of the spacing smaller than the binade's floor, so 8 d is a
  // Single too: eight lanes, each taking off 8 d per round in Single
  // subtractions, step exactly from one value to the next.
  const double f = first;
  uint32_t i = 0;
  if (steps >= 16) {
    float lane[8];
    for (int k = 0; k < 8; ++k) lane[k] = static_cast<float>(f - k * d);
    const auto d8 = static_cast<float>(8.0 * d);
    for (float* o = out; i + 8 <= steps; i += 8, o += 8) {
      for (int k = 0; k < 8; ++k) o[k] = lane[k];
      for (int k = 0; k < 8; ++k) lane[k] -= d8;
    }
  }
  for (; i < steps; ++i) out[i] = static_cast<float>(f - static_cast<double>(i) * d);
  e = out[steps - 1];
  return steps;
}

/// EvenSubtractions where it pays, for a loop that otherwise steps one
/// sample at a time: `left` samples remain, `singly` counts the single steps
/// still owed before the next attempt (16 after a run shorter than 16,
/// since such runs do not pay, else the one that crosses the binade).
/// Answers the steps taken at once; the caller then takes one step singly
/// unless none remain.
inline uint32_t EvenRun(float& e, float dec, float bound, uint32_t left, float* out, uint32_t& singly) {
  if (singly > 0) {
    --singly;
    return 0;
  }
  if (left < 32) return 0;
  const uint32_t k = EvenSubtractions(e, dec, bound, left, out);
  singly = (k < 16 ? 16 : 1) - 1;  // (the step that follows counts)
  return k;
}

/// The modulation envelope, on and acting, over at most n samples from
/// note time t0: modEnv[j] := its value in sample j; `moves` is set when a
/// value differs from the one before the stretch. Answers the samples up
/// to the one that switches it off, or n.
inline uint32_t ModEnvRun(TVoiceRun& s, uint32_t t0, uint32_t n, bool release, float* modEnv, bool& moves) {
  const TModEnvelope& me = s.v->WModEnv;
  const uint32_t last = t0 + n - 1;
  const float before = s.modEnv;
  if (!release) {
    // (Before the note-off the stretch starts after the envelope's delay.)
    if (t0 > me.Attack && (!s.modDecayPending || last <= me.Hold)) {
      std::fill(modEnv, modEnv + n, s.modEnv);
      return n;
    }
    if (last < me.Attack && !s.modAttackLinear && s.modCount >= static_cast<int32_t>(n)) {
      s.modCount -= static_cast<int32_t>(n);
      std::fill(modEnv, modEnv + n, s.modEnv);
      return n;
    }
    if (t0 > me.Hold && t0 > me.Attack) {  // the decay
      // The envelope steps by Single differences: a difference of two
      // Singles taken in double and rounded to Single is the Single
      // difference itself (double's 53 bits are more than twice 24 plus 2,
      // so rounding twice never shows), and without the conversions each
      // step of the chain takes one subtraction.
      const float sus = me.Sustain, dec = me.DecayDec;
      float e = s.modEnv;
      bool pending = s.modDecayPending;
      if (!pending) {
        std::fill(modEnv, modEnv + n, e);
        return n;
      }
      uint32_t singly = 0;  // steps still to take one by one before the next run
      for (uint32_t j = 0; j < n; ++j) {
        j += EvenRun(e, dec, sus, n - j, modEnv + j, singly);
        if (j == n) break;
        if (e > sus && e > dec) {
          e = e - dec;
          modEnv[j] = e;
        } else {
          // The decay is over: the rest of the stretch holds the level.
          pending = false;
          std::fill(modEnv + j, modEnv + n, e);
          break;
        }
      }
      s.modEnv = e;
      s.modDecayPending = pending;
      moves = moves || e != before;
      return n;
    }
  }
  if (release) {
    const float dec = me.ReleaseDec;
    float e = s.modEnv;
    uint32_t j = 0;
    uint32_t singly = 0;  // steps still to take one by one before the next run
    for (; j < n; ++j) {
      j += EvenRun(e, dec, 0.0f, n - j, modEnv + j, singly);
      if (j == n) break;
      bool off = false;
      if (e < 0.0f) {
        e = 0.0f;
        off = true;
      }
      if (e > dec) e = e - dec;  // (a Single difference, as in the decay)
      else off = true;
      modEnv[j] = e;
      if (off) {
        s.modEnvOn = false;
        ++j;
        break;
      }
    }
    s.modEnv = e;
    moves = moves || j > 0;  // taken as moving: the general cutoff path is exact either way
    return j;
  }
  uint32_t j = 0;
  if (!release && t0 < me.Attack) {
    // The samples of the attack, as the one-by-one rule takes them.
    const uint32_t k = std::min(n, me.Attack - t0);
    float e = s.modEnv;
    bool changed = false;
    if (s.modAttackLinear) {
      // Single sums: a sum of two Singles taken in double and rounded to
      // Single is the Single sum.
      const float step = me.AttackStepS;
      for (; j < k; ++j) {
        e = e + step;
        modEnv[j] = e;
        changed = changed || e != before;
      }
    } else {
      // Through the curve: each entry held while the count runs down.
      int32_t count = s.modCount;
      uint32_t ix = s.modIx;
      while (j < k) {
        if (count == 0) {
          if (ix < 499) e = AttackCurve[++ix];
          count = me.AttackStep;
          modEnv[j++] = e;
          changed = changed || e != before;
          continue;
        }
        // Samples that only count down (all that remain where the count is
        // below zero).
        const uint32_t hold = count > 0 ? std::min<uint32_t>(k - j, static_cast<uint32_t>(count)) : k - j;
        std::fill(modEnv + j, modEnv + j + hold, e);
        changed = changed || e != before;
        count -= static_cast<int32_t>(hold);
        j += hold;
      }
      s.modCount = count;
      s.modIx = ix;
    }
    s.modEnv = e;
    moves = moves || changed;
  }
  for (; j < n; ++j) {
    ModEnvStep(s, t0 + j, release);
    modEnv[j] = s.modEnv;
    moves = moves || s.modEnv != before;
    if (!s.modEnvOn) return j + 1;
  }
  return n;
}

/// Interpolates n samples of a looping voice from position wf with the
/// given steps (none above maxStep) and levels into in[], where the stretch
/// reaches the loop end or wraps, with the kernels' loop form (there is
/// one): short loops a vector of samples at a time, wraps included; long
/// ones in pieces below the loop end, with the samples at the loop end and
/// the wraps one by one. Answers the position after them.
inline int64_t InterpolateAcrossLoop(const TKernels& kernels, const TVoiceRun& s, int64_t wf, const uint32_t* step,
                                     const float* amp, uint32_t n, float* in, uint64_t maxStep) {
  const int64_t loopEnd = int64_t{s.eLoop} << 15;  // the first position at the loop end frame
  const bool shortLoop = s.eLoop - s.sLoop < 32767;
  uint32_t j = 0;
  while (j < n) {
    if (shortLoop) {
      j += kernels.InterpolateLoop(s.wave, s.size, wf, step + j, amp + j, n - j, s.sLoop, s.eLoop, in + j, maxStep);
      if (j == n) break;
    } else if (wf >= 32768 && wf < loopEnd) {
      // The samples from j below the loop end, and the position after them.
      int64_t p = wf;
      uint32_t k = j;
      while (k < n && p < loopEnd) p += step[k++];
      if (k - j >= 8 && p - wf < (int64_t{1} << 31)) {
        kernels.InterpolateSteps(s.wave, s.size, wf, step + j, amp + j, k - j, in + j, maxStep, p - wf);
        j = k;
        if (j == n) break;
      }
    }
    int32_t i0, i1;
    FramesAt(s, wf, i0, i1);  // (a looping voice always has its frames)
    in[j] = static_cast<float>(static_cast<double>(amp[j]) *
                               Interpolate(s.wave, i0, i1, static_cast<int32_t>(wf & 0x7FFF)));
    wf += step[j];
    ++j;
  }
  return wf;
}

/// All rules of a planned stretch, stage by stage: envelope and LFO values,
/// pitch (the powers two at a time), cutoff, level and position, then the
/// interpolation. Writes in[0..n) (and the coefficient arrays once they
/// vary); answers the samples done, or 0 without change when a one-shot
/// sample would run out inside.
inline uint32_t RunPlanned(const TKernels& kernels, TVoiceRun& s, const TPlan& p, TStretch& w, float* in, float* cArr,
                           float* rArr, bool& varies, int32_t fillFrom) {
  const WNoteWaveRec& v = *s.v;
  const TVoiceRun start = s;
  uint32_t n = p.n;
  // The modulation envelope; after the note-off the stretch ends with the
  // sample that switches it off.
  bool modEnvMoves = false;
  if (p.modActive) n = ModEnvRun(s, start.t, n, p.release, w.modEnv, modEnvMoves);
  // The volume envelope; the stretch ends before the sample that ends the
  // voice (that sample still runs the volume rules, not the others).
  bool ends = false, envSteady = false;
  const uint32_t m = VolumeRun(s, start.t, n, w.env, ends, envSteady);
  if (ends && m < n && p.modActive) {
    // The modulation envelope runs in the samples before only.
    s.modEnv = start.modEnv;
    s.modCount = start.modCount;
    s.modIx = start.modIx;
    s.modDecayPending = start.modDecayPending;
    s.modEnvOn = start.modEnvOn;
    ModEnvRun(s, start.t, m, p.release, w.modEnv, modEnvMoves);
  }
  n = m;
  if (n == 0) {
    s.sounding = false;
    return 0;
  }
  // LFO values, and where the modulation LFO takes a new value.
  uint32_t vibTick = s.vibTick, modTick = s.modTick;
  float vib = s.vibLfo, lfo = s.modLfo;
  // Pitch terms: one whose flag is off counts with depth 0 (its product is
  // then a zero that leaves the sum as it is).
  const double dEnv = p.envPitch ? v.WModEnvToPitch : 0.0;
  const double dVib = p.vibActive ? v.WVibLFOToPitch : 0.0;
  const double dLfo = p.lfoPitch ? v.WModLFOToPitch : 0.0;
  // Vibrato alone on the pitch, below one LFO entry a sample and without a
  // period end: one pitch factor per LFO entry the stretch passes.
  const uint32_t vibFactor = v.WVibLFOfactor, vibT0 = vibTick;
  constexpr uint32_t kLfoEnd = static_cast<uint32_t>(kLfoSineSize) << 16;
  const bool vibAlone = kernels.EntryRuns && p.vibRuns && dVib != 0.0 && dEnv == 0.0 && dLfo == 0.0 &&
                        vibFactor < 65536 && vibT0 < kLfoEnd &&
                        uint64_t{vibT0} + uint64_t{vibFactor} * (n - 1) < kLfoEnd;
  // Without pitch modulation every sample has the base increment; with
  // other than vibrato alone the pitch reads the values one by one.
  const bool noPitch = dEnv == 0.0 && dVib == 0.0 && dLfo == 0.0;
  const bool pitchValues = !vibAlone && !noPitch;
  // A modulation envelope that does not run holds its value, for the
  // pitch and the cutoff to read.
  if (!p.modActive && (pitchValues || (p.modRuns && s.lfoToCutoff))) std::fill(w.modEnv, w.modEnv + n, s.modEnv);
  if (vibAlone) {
    vibTick = vibT0 + n * vibFactor;
    vib = LfoSine[(vibT0 + (n - 1) * vibFactor) >> 16];
  } else if (p.vibRuns) {
    vib = pitchValues ? LfoRun(kernels, vibTick, vibFactor, n, w.vib) : LfoAdvance(vibTick, vibFactor, n, vib);
  } else if (pitchValues) {
    std::fill(w.vib, w.vib + n, vib);
  }
  // The modulation LFO: its values where the pitch, the cutoff or the
  // volume reads them one by one, where it first takes a new value, and
  // for the cutoff alone each sample where it does.
  const uint32_t modFactor = v.WModLFOfactor;
  const bool lfoCutoff = p.modRuns && s.lfoToCutoff;
  // Below one entry a sample and without a period end:
  const bool modByEntry = kernels.EntryRuns && modFactor < 65536 && s.modTick < kLfoEnd &&
                          uint64_t{s.modTick} + uint64_t{modFactor} * (n - 1) < kLfoEnd;
  // (Without them the LFO acts on the volume alone, by entry.)
  const bool lfoValues = pitchValues || p.envCutoff || lfoCutoff || (s.lfoToVolume && !modByEntry);
  uint32_t firstLfoChange = n;
  if (p.modRuns && lfoValues) {
    const float old = lfo;
    lfo = LfoRun(kernels, modTick, modFactor, n, w.lfo);
    firstLfoChange = kernels.LeadingEqual(w.lfo, n, old);
    if (lfoCutoff && !p.envCutoff) {
      w.lfoChanged[0] = w.lfo[0] != old;
      for (uint32_t j = 1; j < n; ++j) w.lfoChanged[j] = w.lfo[j] != w.lfo[j - 1];
    }
  } else if (p.modRuns) {
    // Only where it first changes counts: found from whole entries.
    const uint32_t t0 = modTick, first = t0 >> 16, last = (t0 + (n - 1) * modFactor) >> 16;
    uint32_t e = first;
    while (e <= last && LfoSine[e] == lfo) ++e;
    if (e == first) firstLfoChange = 0;
    else if (e <= last) firstLfoChange = (((e << 16) - t0) + modFactor - 1) / modFactor;  // (then the phase moves)
    modTick = t0 + n * modFactor;
    lfo = LfoSine[last];
  } else if (lfoValues) {
    std::fill(w.lfo, w.lfo + n, lfo);
  }
  // Pitch factors and fixed-point steps: the stored step until the
  // increment first differs from the last one taken, then each sample's own.
  float shiftOld = s.shiftOld;
  uint32_t cShift = s.cShift;
  uint64_t maxStep = kNoBound;  // the largest step, where known
  if (vibAlone) {
    // Factors and steps per LFO entry; the samples take their entry's.
    constexpr uint32_t kEntries = TStretch::kMax + 16;  // (sixteen may be read from any entry)
    alignas(32) float factors[kEntries];
    alignas(32) uint32_t entrySteps[kEntries];
    const uint32_t first = vibT0 >> 16, m = ((vibT0 + (n - 1) * vibFactor) >> 16) - first + 1;
    simd::ScaledRun(LfoSine + first, dVib, m, w.cents);
    kernels.CentsTimesEach(s.shiftPW, w.cents, m, factors, TValueSpan{});
    // The leading samples at the stored increment: whole entries.
    uint32_t e = 0;
    while (e < m && factors[e] == shiftOld) ++e;
    uint32_t j = n;
    if (e == 0) {
      j = 0;
    } else if (e < m) {  // (then the phase moves: factor > 0)
      const uint32_t ahead = ((first + e) << 16) - vibT0;
      j = std::min(n, (ahead + vibFactor - 1) / vibFactor);
    }
    std::fill(w.step, w.step + j, cShift);
    maxStep = j > 0 ? cShift : 0;
    if (j < n) {
      // (Every entry from e on is some sample's: the phase moves less than
      // an entry a sample.)
      maxStep = std::max<uint64_t>(maxStep, kernels.StepsRun(factors + e, m - e, entrySteps + e));
      // The entries' steps, moved as bit patterns.
      kernels.PhaseEntries(reinterpret_cast<const float*>(entrySteps), kEntries, first, vibT0 + j * vibFactor,
                           vibFactor, n - j, reinterpret_cast<float*>(w.step + j));
      cShift = w.step[n - 1];
      const float last = factors[m - 1];
      if (last != 0.0f && last == last) {
        shiftOld = last;  // equal nonzero Singles have equal bits
      } else {
        for (; e < m; ++e)
          if (factors[e] != shiftOld) shiftOld = factors[e];
      }
    }
  } else if (noPitch) {
    const float inc = s.shiftPW;
    if (inc != shiftOld) {
      cShift = RoundU32(static_cast<double>(inc) * 32768.0);
      shiftOld = inc;
    }
    // (The steps are all cShift; they are written out below only where a
    // path reads them one by one.)
  } else {
    TValueSpan span;
    simd::PitchCentsRun(kernels.PitchCents, w.modEnv, w.vib, w.lfo, dEnv, dVib, dLfo, n, w.cents, &span);
    simd::CentsTimesRun(kernels, s.shiftPW, w.cents, n, w.inc, span);
    uint32_t j = kernels.LeadingEqual(w.inc, n, shiftOld);
    std::fill(w.step, w.step + j, cShift);
    maxStep = j > 0 ? cShift : 0;
    if (j < n) {
      maxStep = std::max<uint64_t>(maxStep, kernels.StepsRun(w.inc + j, n - j, w.step + j));
      cShift = w.step[n - 1];
      const float last = w.inc[n - 1];
      if (last != 0.0f && last == last) {
        shiftOld = last;  // equal nonzero Singles have equal bits
      } else {
        for (; j < n; ++j)
          if (w.inc[j] != shiftOld) shiftOld = w.inc[j];
      }
    }
  }
  // LFO volume factors: the stored one until the LFO first changes.
  float lfoVolume = s.lfoVolume;
  const bool volMoves = s.lfoToVolume && firstLfoChange < n;
  const bool unitVib = s.vibVol == 1.0;
  bool levelsDone = false;  // w.amp holds the levels
  if (volMoves) {
    const uint32_t from = firstLfoChange;
    // One factor per LFO entry the rest of the stretch passes.
    if (modByEntry) {
      const uint32_t t1 = s.modTick + from * modFactor, first = t1 >> 16;
      const uint32_t m = ((s.modTick + (n - 1) * modFactor) >> 16) - first + 1;
      alignas(32) float gains[TStretch::kMax + 16];  // (sixteen may be read from any entry)
      kernels.CentibelPowerEach(LfoSine + first, v.WModLFOToVolume, m, gains);
      const float last = gains[m - 1];  // (the last sample's entry)
      float* factors = w.lfoVol;
      if (envSteady && unitVib) {
        // The levels are then the envelope's level times the factors, as
        // Single products: taken per entry and spread straight into them.
        const float envS = s.env;
        for (uint32_t e = 0; e < m; ++e) gains[e] = envS * gains[e];
        std::fill(w.amp, w.amp + from, envS * lfoVolume);
        factors = w.amp;
        levelsDone = true;
      } else {
        std::fill(w.lfoVol, w.lfoVol + from, lfoVolume);
      }
      kernels.PhaseEntries(gains, TStretch::kMax + 16, first, t1, modFactor, n - from, factors + from);
      lfoVolume = last;
    } else {
      std::fill(w.lfoVol, w.lfoVol + from, lfoVolume);
      simd::CentibelPowerRun(kernels, w.lfo + from, v.WModLFOToVolume, n - from, w.lfoVol + from);
      lfoVolume = w.lfoVol[n - 1];
    }
  }
  // Cutoffs.
  uint32_t fcNew = s.fcNew;
  bool defined = s.defined;
  float c = s.c, r = s.r;
  auto takeCutoff = [&](int32_t fc, uint32_t j) {
    if (static_cast<uint32_t>(fc) == fcNew) return;
    fcNew = static_cast<uint32_t>(fc);
    if (!defined) defined = fc < kFilterCutoffMax;
    if (!defined) return;
    c = v.WFilter_c[fc - kFilterCutoffMin];
    r = v.WFilter_r[fc - kFilterCutoffMin];
    if (!varies && (c != s.lane.c || r != s.lane.r)) {
      varies = true;
      for (int32_t x = fillFrom; x < static_cast<int32_t>(j); ++x) cArr[x] = s.lane.c, rArr[x] = s.lane.r;
    }
  };
  if (p.envCutoff && !lfoCutoff && !modEnvMoves) {
    // Steady inputs: every sample asks for the cutoff of the first.
    takeCutoff(CutoffOf(v, w.lfo[0], w.modEnv[0]), 0);
    if (varies) std::fill(cArr, cArr + n, c), std::fill(rArr, rArr + n, r);
  } else if (p.envCutoff || lfoCutoff) {
    const uint32_t changes = kernels.CutoffsRun(CutoffDepths(v), w.lfo, w.modEnv, n, w.fc);
    // Only the samples that take a cutoff other than the current one do
    // anything; the others keep the coefficients.
    const bool* asks = p.envCutoff ? nullptr : w.lfoChanged;
    uint32_t j = 0;
    if (!asks && defined && changes > n / 8) {
      // Many changes: from the first, every sample has its own cutoff's
      // coefficients (those of the current one are its coefficients too).
      const uint32_t k = kernels.NextNewCutoff(w.fc, nullptr, 0, n, fcNew);
      if (varies) std::fill(cArr, cArr + k, c), std::fill(rArr, rArr + k, r);
      if (k < n) {
        takeCutoff(w.fc[k], k);
        if (!varies) {
          varies = true;
          for (int32_t x = fillFrom; x < static_cast<int32_t>(k); ++x) cArr[x] = s.lane.c, rArr[x] = s.lane.r;
        }
        kernels.CoefficientsOf(v.WFilter_c, v.WFilter_r, w.fc + k, n - k, cArr + k, rArr + k);
        fcNew = static_cast<uint32_t>(w.fc[n - 1]);
        c = cArr[n - 1];
        r = rArr[n - 1];
      }
      j = n;
    }
    while (j < n) {
      const uint32_t k = kernels.NextNewCutoff(w.fc, asks, j, n, fcNew);
      if (varies) std::fill(cArr + j, cArr + k, c), std::fill(rArr + j, rArr + k, r);
      if (k == n) break;
      takeCutoff(w.fc[k], k);
      if (varies) cArr[k] = c, rArr[k] = r;
      j = k + 1;
    }
  } else if (varies) {
    std::fill(cArr, cArr + n, c), std::fill(rArr, rArr + n, r);
  }
  // Levels: env * lfoVol * vibVol in double, rounded to Single. All three
  // are Singles, and a product of two Singles is exact in double, so the
  // level is env times the one factor lfoVol * vibVol, rounded once; where
  // that factor is a Single, that is the Single product, and where it is 1,
  // the level is env itself.
  const float* levels = w.amp;
  bool levelHolds = false;  // every sample has the level `held` (not yet written out)
  float held = 0.0f;
  if (!levelsDone) {
    const double vibVol = s.vibVol;
    if (envSteady && volMoves) {
      const double env = s.env;
      if (unitVib) {
        const float envS = s.env;
        for (uint32_t j = 0; j < n; ++j) w.amp[j] = envS * w.lfoVol[j];
      } else {
        for (uint32_t j = 0; j < n; ++j) w.amp[j] = static_cast<float>(env * w.lfoVol[j] * vibVol);
      }
    } else if (envSteady) {
      levelHolds = true;
      held = static_cast<float>(static_cast<double>(s.env) * lfoVolume * vibVol);
    } else if (volMoves) {
      if (unitVib) {
        for (uint32_t j = 0; j < n; ++j) w.amp[j] = w.env[j] * w.lfoVol[j];
      } else {
        for (uint32_t j = 0; j < n; ++j)
          w.amp[j] = static_cast<float>(static_cast<double>(w.env[j]) * w.lfoVol[j] * vibVol);
      }
    } else {
      const double factor = static_cast<double>(lfoVolume) * vibVol;
      const auto single = static_cast<float>(factor);
      if (factor == 1.0) {
        levels = w.env;
      } else if (static_cast<double>(single) == factor) {
        for (uint32_t j = 0; j < n; ++j) w.amp[j] = w.env[j] * single;
      } else {
        for (uint32_t j = 0; j < n; ++j) w.amp[j] = static_cast<float>(static_cast<double>(w.env[j]) * factor);
      }
    }
  }
  // Positions.
  int64_t wf = s.wf;
  uint32_t interpolated = 0;  // samples already interpolated from the steps
  if (noPitch) {
    // One step for the whole stretch: without a loop wrap, a loop end or the
    // end of the data, the positions are wf + j * cShift.
    const int64_t last = wf + int64_t{cShift} * (n - 1);
    const int64_t limit = s.looping ? int64_t{s.eLoop} - 1 : s.size - 2;
    if ((last >> 15) <= limit) {
      const int32_t eLoop = s.looping ? s.eLoop : -1;
      if (levelHolds) kernels.InterpolateRun(s.wave, s.size, wf, cShift, n, eLoop, s.sLoop, held, in);
      else kernels.InterpolateRunLevels(s.wave, s.size, wf, cShift, n, eLoop, s.sLoop, levels, in);
      wf += int64_t{cShift} * n;
      interpolated = n;
    } else {
      std::fill(w.step, w.step + n, cShift);
    }
  }
  if (levelHolds && interpolated < n) std::fill(w.amp, w.amp + n, held);
  if (interpolated < n) {
    const int64_t limit = s.looping ? int64_t{s.eLoop} - 1 : s.size - 2;
    // Whether the last position, and how far all steps together reach:
    // bounded through the largest step, and summed only where the bound
    // does not settle it.
    if (maxStep == kNoBound) maxStep = kernels.MaxOf(w.step, n);
    bool inside = ((wf + static_cast<int64_t>(maxStep * (n - 1))) >> 15) <= limit;
    int64_t reach = static_cast<int64_t>(maxStep * n);
    if (!inside || reach >= (int64_t{1} << 31)) {
      reach = kernels.SumOf(w.step, n);
      inside = ((wf + reach - w.step[n - 1]) >> 15) <= limit;
    }
    if (inside) {
      // No loop wrap, no loop end and no end of the data in the stretch.
      kernels.InterpolateSteps(s.wave, s.size, wf, w.step, levels, n, in, maxStep, reach);
      interpolated = n;
    } else if (s.looping && kernels.InterpolateLoop) {
      wf = InterpolateAcrossLoop(kernels, s, wf, w.step, levels, n, in, maxStep);
      interpolated = n;
    } else {
      for (uint32_t j = 0; j < n; ++j) {
        int32_t i0, i1;
        if (!FramesAt(s, wf, i0, i1)) {
          s = start;  // the voice ends here: the caller steps one sample at a time
          return 0;
        }
        w.i0[j] = i0;
        w.i1[j] = i1;
        w.frac[j] = static_cast<int32_t>(wf & 0x7FFF);
        wf += w.step[j];
      }
    }
  }
  kernels.InterpolateAt(s.wave, w.i0 + interpolated, w.i1 + interpolated, w.frac + interpolated,
                        levels + interpolated, n - interpolated, in + interpolated);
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
  s.amp = levelHolds ? held : levels[n - 1];
  s.t = start.t + n;
  if (ends) s.sounding = false;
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
inline uint32_t RunStretch(const TKernels& kernels, TVoiceRun& s, uint32_t n, TStretch& w, float* in, float* cArr,
                           float* rArr, bool& varies,
                    int32_t fillFrom) {
  const TPlan plan = PlanStretch(s, n);
  if (plan.n > 0) {
    const bool wasVaried = varies;
    const uint32_t done = RunPlanned(kernels, s, plan, w, in, cArr, rArr, varies, fillFrom);
    if (done > 0 || !s.sounding) return done;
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
/// (answers whether they did). `w` is working space.
inline bool ProduceChunk(const TKernels& kernels, TVoiceRun& s, uint32_t from, uint32_t to, uint32_t base, float* in,
                         float* cArr, float* rArr,
                         TStretch& w) {
  s.lo = from;
  s.lane.c = s.c;
  s.lane.r = s.r;
  bool varies = false;
  uint32_t i = from;
  uint32_t singleUntil = 0;  // after a stretch gave up: one by one up to here
  while (i < to) {
    const uint32_t k = i - base;
    const TQuiet q = QuietLength(s, to - i);
    if (q.n > 0) {
      EmitQuiet(kernels, s, q, in + k, cArr + k, rArr + k, varies);
      i += q.n;
      continue;
    }
    if (i >= singleUntil && to - i >= 4) {
      const uint32_t n = std::min(to - i, TStretch::kMax);
      const uint32_t m = RunStretch(kernels, s, n, w, in + k, cArr + k, rArr + k, varies, static_cast<int32_t>(from - base) - static_cast<int32_t>(k));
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

}  // namespace vstklm::voiceloop
