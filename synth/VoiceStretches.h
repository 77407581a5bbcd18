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

namespace vstklm::render {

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
inline void EmitQuiet(TVoiceRun& s, const TQuiet& q, float* in, float* cArr, float* rArr, bool coefArrays) {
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
  render::InterpolateRun(s.wave, s.size, s.wf, s.cShift, n, s.looping ? s.eLoop : -1, s.sLoop, s.amp, in);
  s.wf += int64_t{s.cShift} * n;
}

/// n LFO steps: out[j] := the entry of step j; answers the last. Without a
/// period end inside, the phases are tick + j * factor.
#ifdef VSTKLM_AVX2_KERNELS
/// out[j] := table[((t0 + j * factor) >> 16) - base], eight at a time, for
/// phases that stay below 2^32 and entries inside the table (`size`
/// entries may be read); answers the entries done.
VSTKLM_TARGET_AVX2 inline uint32_t PhaseEntriesAvx2(const float* table, uint32_t size, uint32_t base, uint32_t t0,
                                                    uint32_t factor, uint32_t n, float* out) {
  __m256i phase = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(t0)),
                                   _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                                                      _mm256_set1_epi32(static_cast<int32_t>(factor))));
  const __m256i step8 = _mm256_set1_epi32(static_cast<int32_t>(8 * factor));
  const __m256i baseV = _mm256_set1_epi32(static_cast<int32_t>(base));
  uint32_t j = 0;
  if (factor < 65536) {
    // Below one entry a step, eight steps span at most eight neighbouring
    // entries: one load and a permutation in place of a gather.
    for (; j + 8 <= n; j += 8) {
      const __m256i idx = _mm256_sub_epi32(_mm256_srli_epi32(phase, 16), baseV);
      const uint32_t first = ((t0 + j * factor) >> 16) - base;
      if (first + 8 <= size) {
        const __m256i rel = _mm256_sub_epi32(idx, _mm256_set1_epi32(static_cast<int32_t>(first)));
        _mm256_storeu_ps(out + j, _mm256_permutevar8x32_ps(_mm256_loadu_ps(table + first), rel));
      } else {
        _mm256_storeu_ps(out + j, _mm256_i32gather_ps(table, idx, 4));
      }
      phase = _mm256_add_epi32(phase, step8);
    }
    return j;
  }
  for (; j + 8 <= n; j += 8) {
    _mm256_storeu_ps(out + j, _mm256_i32gather_ps(table, _mm256_sub_epi32(_mm256_srli_epi32(phase, 16), baseV), 4));
    phase = _mm256_add_epi32(phase, step8);
  }
  return j;
}
#endif

#ifdef VSTKLM_AVX2_KERNELS
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"  // (the compiler's 512-bit gathers)
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
/// PhaseEntriesAvx2 sixteen at a time and the last few under a mask, for
/// phases below one entry a step: answers n (0 for other phases).
VSTKLM_TARGET_AVX512 inline uint32_t PhaseEntriesAvx512(const float* table, uint32_t size, uint32_t base, uint32_t t0,
                                                        uint32_t factor, uint32_t n, float* out) {
  if (factor >= 65536) return 0;
  __m512i phase = _mm512_add_epi32(
      _mm512_set1_epi32(static_cast<int32_t>(t0)),
      _mm512_mullo_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                         _mm512_set1_epi32(static_cast<int32_t>(factor))));
  const __m512i step16 = _mm512_set1_epi32(static_cast<int32_t>(16 * factor));
  const __m512i baseV = _mm512_set1_epi32(static_cast<int32_t>(base));
  uint32_t j = 0;
  for (; j + 16 <= n; j += 16) {
    // Sixteen steps span at most sixteen neighbouring entries.
    const __m512i idx = _mm512_sub_epi32(_mm512_srli_epi32(phase, 16), baseV);
    const uint32_t first = ((t0 + j * factor) >> 16) - base;
    if (first + 16 <= size) {
      const __m512i rel = _mm512_sub_epi32(idx, _mm512_set1_epi32(static_cast<int32_t>(first)));
      _mm512_storeu_ps(out + j, _mm512_permutexvar_ps(rel, _mm512_loadu_ps(table + first)));
    } else {
      _mm512_storeu_ps(out + j, _mm512_i32gather_ps(idx, table, 4));
    }
    phase = _mm512_add_epi32(phase, step16);
  }
  if (j < n) {
    // The last few under a mask (their phases stay below 2^32 too: they
    // are phases of steps before n).
    const auto lanes = static_cast<__mmask16>((1u << (n - j)) - 1);
    const __m512i idx = _mm512_sub_epi32(_mm512_srli_epi32(phase, 16), baseV);
    const uint32_t first = ((t0 + j * factor) >> 16) - base;
    if (first + 16 <= size) {
      const __m512i rel = _mm512_sub_epi32(idx, _mm512_set1_epi32(static_cast<int32_t>(first)));
      _mm512_mask_storeu_ps(out + j, lanes, _mm512_permutexvar_ps(rel, _mm512_loadu_ps(table + first)));
    } else {
      _mm512_mask_storeu_ps(out + j, lanes, _mm512_mask_i32gather_ps(_mm512_setzero_ps(), lanes, idx, table, 4));
    }
    j = n;
  }
  return j;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

/// PhaseEntriesAvx2 in the widest form.
inline uint32_t PhaseEntriesWide(const float* table, uint32_t size, uint32_t base, uint32_t t0, uint32_t factor,
                                 uint32_t n, float* out) {
  uint32_t j = 0;
  if (HaveAvx512()) j = PhaseEntriesAvx512(table, size, base, t0, factor, n, out);
  return j + PhaseEntriesAvx2(table, size, base, t0 + j * factor, factor, n - j, out + j);
}
#endif

inline float LfoRun(uint32_t& tick, uint32_t factor, uint32_t n, float* out) {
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
    uint32_t i = 0;
#ifdef VSTKLM_AVX2_KERNELS
    if (HaveAvx2()) i = PhaseEntriesWide(LfoSine, kLfoSineSize, 0, t0, factor, k, out + j);
#endif
    for (; i < k; ++i) out[j + i] = LfoSine[(t0 + i * factor) >> 16];
    tick = t0 + k * factor;
    j += k;
  }
  return out[n - 1];
}

#ifdef VSTKLM_AVX2_KERNELS
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"  // (the compiler's 512-bit conversions)
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
/// StepsRunAvx2 sixteen at a time with 512-bit vectors, the last few
/// under a mask, so that all n are done (the same answer).
VSTKLM_TARGET_AVX512 inline uint32_t StepsRunAvx512(const float* inc, uint32_t n, uint32_t* out, uint32_t& most) {
  const __m512 scale = _mm512_set1_ps(32768.0f), zero = _mm512_setzero_ps(), top = _mm512_set1_ps(2147483648.0f);
  __mmask16 outside = 0;
  __m512i largest = _mm512_setzero_si512();
  uint32_t j = 0;
  for (; j + 16 <= n; j += 16) {
    const __m512 x = _mm512_mul_ps(_mm512_loadu_ps(inc + j), scale);
    const __mmask16 inside = _mm512_cmp_ps_mask(x, zero, _CMP_GT_OQ) & _mm512_cmp_ps_mask(x, top, _CMP_LT_OQ);
    outside |= static_cast<__mmask16>(~inside);
    const __m512i steps = _mm512_cvtps_epi32(x);
    largest = _mm512_max_epu32(largest, steps);
    _mm512_storeu_si512(out + j, steps);
  }
  if (j < n) {
    const auto lanes = static_cast<__mmask16>((1u << (n - j)) - 1);
    const __m512 x = _mm512_mul_ps(_mm512_maskz_loadu_ps(lanes, inc + j), scale);
    const __mmask16 inside = _mm512_cmp_ps_mask(x, zero, _CMP_GT_OQ) & _mm512_cmp_ps_mask(x, top, _CMP_LT_OQ);
    outside |= static_cast<__mmask16>(~inside & lanes);
    const __m512i steps = _mm512_maskz_cvtps_epi32(lanes, x);
    largest = _mm512_max_epu32(largest, steps);
    _mm512_mask_storeu_epi32(out + j, lanes, steps);
  }
  most = _mm512_reduce_max_epu32(largest);
  return outside == 0 ? n : 0;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

/// StepsRun eight at a time (sixteen where AVX-512 runs), `most` the
/// largest step; answers the elements done, or 0 when one of them lies
/// outside the range the vector unit rounds (the caller then works one by
/// one).
///
/// A Single times 32768 is exact in Single (a power of two; out of range
/// only where it overflows), so the product and its rounding in the
/// current mode are those of the double product the rule asks for; below
/// 2^31 the vector unit's rounding to integers is the current mode's.
VSTKLM_TARGET_AVX2 inline uint32_t StepsRunAvx2(const float* inc, uint32_t n, uint32_t* out, uint32_t& most) {
  const __m256 scale = _mm256_set1_ps(32768.0f), zero = _mm256_setzero_ps(), top = _mm256_set1_ps(2147483648.0f);
  __m256 inRange = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
  __m256i largest = _mm256_setzero_si256();
  uint32_t j = 0;
  most = 0;
  if (HaveAvx512()) return StepsRunAvx512(inc, n, out, most);
  for (; j + 8 <= n; j += 8) {
    const __m256 x = _mm256_mul_ps(_mm256_loadu_ps(inc + j), scale);
    inRange =
        _mm256_and_ps(inRange, _mm256_and_ps(_mm256_cmp_ps(x, zero, _CMP_GT_OQ), _mm256_cmp_ps(x, top, _CMP_LT_OQ)));
    const __m256i steps = _mm256_cvtps_epi32(x);
    largest = _mm256_max_epu32(largest, steps);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), steps);
  }
  alignas(32) uint32_t parts[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(parts), largest);
  for (uint32_t k = 0; k < 8; ++k) most = std::max(most, parts[k]);
  return _mm256_movemask_ps(inRange) == 0xFF ? j : 0;
}
#endif

#ifdef VSTKLM_AVX2_KERNELS
/// LeadingEqual eight at a time; answers where the first group with a
/// difference starts (the caller finishes one by one).
VSTKLM_TARGET_AVX2 inline uint32_t LeadingEqualAvx2(const float* x, uint32_t n, float value) {
  const __m256 v = _mm256_set1_ps(value);
  uint32_t j = 0;
  for (; j + 8 <= n; j += 8)
    if (_mm256_movemask_ps(_mm256_cmp_ps(_mm256_loadu_ps(x + j), v, _CMP_EQ_OQ)) != 0xFF) break;
  return j;
}
#endif

#ifdef VSTKLM_AVX2_KERNELS
/// SumOf eight at a time; moves j past the elements done.
VSTKLM_TARGET_AVX2 inline int64_t SumOfAvx2(const uint32_t* x, uint32_t n, uint32_t& j) {
  __m256i a = _mm256_setzero_si256(), b = _mm256_setzero_si256();
  for (; j + 8 <= n; j += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + j));
    a = _mm256_add_epi64(a, _mm256_cvtepu32_epi64(_mm256_castsi256_si128(v)));
    b = _mm256_add_epi64(b, _mm256_cvtepu32_epi64(_mm256_extracti128_si256(v, 1)));
  }
  alignas(32) int64_t parts[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(parts), _mm256_add_epi64(a, b));
  return parts[0] + parts[1] + parts[2] + parts[3];
}
#endif

#ifdef VSTKLM_AVX2_KERNELS
/// MaxOf sixteen at a time; moves j past the elements done.
VSTKLM_TARGET_AVX2 inline uint32_t MaxOfAvx2(const uint32_t* x, uint32_t n, uint32_t& j) {
  __m256i a = _mm256_setzero_si256(), b = _mm256_setzero_si256();
  for (; j + 16 <= n; j += 16) {
    a = _mm256_max_epu32(a, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + j)));
    b = _mm256_max_epu32(b, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + j + 8)));
  }
  alignas(32) uint32_t parts[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(parts), _mm256_max_epu32(a, b));
  return *std::max_element(parts, parts + 8);
}
#endif

/// The largest of x[0..n) (0 for none).
inline uint32_t MaxOf(const uint32_t* x, uint32_t n) {
  uint32_t most = 0, j = 0;
#ifdef VSTKLM_AVX2_KERNELS
  if (HaveAvx2()) most = MaxOfAvx2(x, n, j);
#endif
  for (; j < n; ++j) most = std::max(most, x[j]);
  return most;
}

/// The sum of x[0..n).
inline int64_t SumOf(const uint32_t* x, uint32_t n) {
  int64_t sum = 0;
  uint32_t j = 0;
#ifdef VSTKLM_AVX2_KERNELS
  if (HaveAvx2()) sum = SumOfAvx2(x, n, j);
#endif
  for (; j < n; ++j) sum += x[j];
  return sum;
}

/// How many of x[0..n) from the first are equal to `value`.
inline uint32_t LeadingEqual(const float* x, uint32_t n, float value) {
  uint32_t j = 0;
#ifdef VSTKLM_AVX2_KERNELS
  if (HaveAvx2()) j = LeadingEqualAvx2(x, n, value);
#endif
  while (j < n && x[j] == value) ++j;
  return j;
}

/// out[j] := RoundU32(inc[j] * 32768) for j < n: fixed-point steps.
/// Answers the largest (0 for none).
inline uint32_t StepsRun(const float* inc, uint32_t n, uint32_t* out) {
  uint32_t j = 0, most = 0;
#ifdef VSTKLM_AVX2_KERNELS
  // Steps between 0 and 2^31 round in the vector unit (current mode, as
  // RoundU32).
  if (HaveAvx2()) j = StepsRunAvx2(inc, n, out, most);
  if (j == 0) most = 0;
#endif
  for (; j < n; ++j) {
    out[j] = RoundU32(static_cast<double>(inc[j]) * 32768.0);
    most = std::max(most, out[j]);
  }
  return most;
}

#ifdef VSTKLM_AVX2_KERNELS
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"  // (the compiler's 512-bit conversions)
#endif
/// CutoffsRunAvx2 sixteen at a time with 512-bit vectors. The depths are
/// whole cents, so both products are exact in double and their sum in one
/// fused step rounds as the separate sum does.
/// Also counts the changes from one element to the next among those done.
VSTKLM_TARGET_AVX512 inline uint32_t CutoffsRunAvx512(const WNoteWaveRec& v, const float* lfo, const float* modEnv,
                                                      uint32_t n, int32_t* out, uint32_t& changes) {
  const __m512d dl = _mm512_set1_pd(v.WModLFOToFilterFc), de = _mm512_set1_pd(v.WModEnvToFilterFc);
  const __m512i base = _mm512_set1_epi32(v.WFilterFc), lo = _mm512_set1_epi32(kFilterCutoffMin),
                hi = _mm512_set1_epi32(kFilterCutoffMax);
  __m512i before = _mm512_setzero_si512();
  __mmask16 counted = 0xFFFE;  // (the first element has none before it)
  uint32_t j = 0;
  for (; j + 16 <= n; j += 16) {
    const __m512d m0 = _mm512_fmadd_pd(_mm512_cvtps_pd(_mm256_loadu_ps(modEnv + j)), de,
                                       _mm512_mul_pd(_mm512_cvtps_pd(_mm256_loadu_ps(lfo + j)), dl));
    const __m512d m1 = _mm512_fmadd_pd(_mm512_cvtps_pd(_mm256_loadu_ps(modEnv + j + 8)), de,
                                       _mm512_mul_pd(_mm512_cvtps_pd(_mm256_loadu_ps(lfo + j + 8)), dl));
    const __m512i fc = _mm512_max_epi32(
        _mm512_min_epi32(_mm512_add_epi32(_mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtpd_epi32(m0)),
                                                             _mm512_cvtpd_epi32(m1), 1),
                                          base),
                         hi),
        lo);
    _mm512_storeu_si512(out + j, fc);
    // Each element against the one before: the last of the sixteen before
    // and the first fifteen of these.
    changes += static_cast<uint32_t>(
        std::popcount(static_cast<uint32_t>(_mm512_mask_cmpneq_epi32_mask(counted, fc, _mm512_alignr_epi32(fc, before, 15)))));
    before = fc;
    counted = 0xFFFF;
  }
  return j;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

/// CutoffsRun eight at a time (sixteen where AVX-512 runs); answers the
/// elements done.
VSTKLM_TARGET_AVX2 inline uint32_t CutoffsRunAvx2(const WNoteWaveRec& v, const float* lfo, const float* modEnv,
                                                  uint32_t n, int32_t* out, uint32_t j) {
  const __m256d dl = _mm256_set1_pd(v.WModLFOToFilterFc), de = _mm256_set1_pd(v.WModEnvToFilterFc);
  const __m256i base = _mm256_set1_epi32(v.WFilterFc), lo = _mm256_set1_epi32(kFilterCutoffMin),
                hi = _mm256_set1_epi32(kFilterCutoffMax);
  for (; j + 8 <= n; j += 8) {
    const __m256 l = _mm256_loadu_ps(lfo + j), e = _mm256_loadu_ps(modEnv + j);
    const __m256d m0 = _mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(l)), dl),
                                     _mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(e)), de));
    const __m256d m1 = _mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(l, 1)), dl),
                                     _mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(e, 1)), de));
    // Rounding in the current mode, as RoundI32 (the sums are far inside
    // the 32-bit range), then held in range.
    const __m256i fc = _mm256_add_epi32(_mm256_set_m128i(_mm256_cvtpd_epi32(m1), _mm256_cvtpd_epi32(m0)), base);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), _mm256_max_epi32(_mm256_min_epi32(fc, hi), lo));
  }
  return j;
}
#endif

#ifdef VSTKLM_AVX2_KERNELS
/// Counts the changes of CutoffChangesFrom eight at a time; moves j past
/// the elements done.
VSTKLM_TARGET_AVX2 inline uint32_t CutoffChangesAvx2(const int32_t* fc, uint32_t n, uint32_t& j) {
  uint32_t count = 0;
  for (; j + 8 <= n; j += 8) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(fc + j));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(fc + j - 1));
    count += 8 - static_cast<uint32_t>(__builtin_popcount(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(a, b)))));
  }
  return count;
}
#endif

/// How many of fc[j..n), j >= 1, differ from the element before.
inline uint32_t CutoffChangesFrom(const int32_t* fc, uint32_t j, uint32_t n) {
  uint32_t count = 0;
#ifdef VSTKLM_AVX2_KERNELS
  if (HaveAvx2()) count = CutoffChangesAvx2(fc, n, j);
#endif
  for (; j < n; ++j) count += fc[j] != fc[j - 1];
  return count;
}

/// out[j] := the held cutoff of LFO value lfo[j] and envelope value
/// modEnv[j] for j < n (CutoffOf for each). Answers how many of out[1..n)
/// differ from the element before.
inline uint32_t CutoffsRun(const WNoteWaveRec& v, const float* lfo, const float* modEnv, uint32_t n, int32_t* out) {
  const double dLfoCut = v.WModLFOToFilterFc, dEnvCut = v.WModEnvToFilterFc;
  uint32_t j = 0, changes = 0;
#ifdef VSTKLM_AVX2_KERNELS
  if (HaveAvx512()) j = CutoffsRunAvx512(v, lfo, modEnv, n, out, changes);
  const uint32_t counted = j;
  if (HaveAvx2()) j = CutoffsRunAvx2(v, lfo, modEnv, n, out, j);
#else
  const uint32_t counted = 0;
#endif
#ifdef VSTKLM_SSE2
  const __m128d dl = _mm_set1_pd(dLfoCut), de = _mm_set1_pd(dEnvCut);
  const __m128i base = _mm_set1_epi32(v.WFilterFc), lo = _mm_set1_epi32(kFilterCutoffMin),
                hi = _mm_set1_epi32(kFilterCutoffMax);
  for (; j + 4 <= n; j += 4) {
    const __m128 l4 = _mm_loadu_ps(lfo + j), e4 = _mm_loadu_ps(modEnv + j);
    const __m128d m0 = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(l4), dl), _mm_mul_pd(_mm_cvtps_pd(e4), de));
    const __m128d m1 = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(l4, l4)), dl),
                                  _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(e4, e4)), de));
    // Rounding in the current mode, as RoundI32 (the sums are far inside
    // the 32-bit range).
    __m128i fc = _mm_add_epi32(_mm_unpacklo_epi64(_mm_cvtpd_epi32(m0), _mm_cvtpd_epi32(m1)), base);
    const __m128i below = _mm_cmplt_epi32(fc, lo), above = _mm_cmpgt_epi32(fc, hi);
    fc = _mm_or_si128(_mm_andnot_si128(_mm_or_si128(below, above), fc),
                      _mm_or_si128(_mm_and_si128(below, lo), _mm_and_si128(above, hi)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), fc);
  }
#endif
  for (; j < n; ++j) out[j] = CutoffOf(v, lfo[j], modEnv[j]);
  return changes + CutoffChangesFrom(out, std::max<uint32_t>(counted, 1), n);
}

#ifdef VSTKLM_AVX2_KERNELS
/// NextNewCutoff eight at a time; answers where the first group with a
/// sample that takes a new cutoff starts (the caller finishes one by one).
VSTKLM_TARGET_AVX2 inline uint32_t NextNewCutoffAvx2(const int32_t* fc, const bool* asks, uint32_t j, uint32_t n,
                                                     uint32_t current) {
  const __m256i cur = _mm256_set1_epi32(static_cast<int32_t>(current));
  for (; j + 8 <= n; j += 8) {
    __m256i takes = _mm256_xor_si256(
        _mm256_cmpeq_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(fc + j)), cur), _mm256_set1_epi32(-1));
    if (asks) {
      int64_t bytes;
      std::memcpy(&bytes, asks + j, 8);
      const __m256i a = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(bytes));
      takes = _mm256_andnot_si256(_mm256_cmpeq_epi32(a, _mm256_setzero_si256()), takes);
    }
    if (!_mm256_testz_si256(takes, takes)) break;
  }
  return j;
}
#endif

#ifdef VSTKLM_AVX2_KERNELS
/// CoefficientsOf sixteen at a time with 512-bit vectors, the last few
/// under a mask; answers the elements done (all). A modulated cutoff moves
/// by a few cents from sample to sample, so sixteen samples' entries mostly
/// lie within 16 of the first:
/// two loads of the 32 entries around it and a permutation take the place
/// of the gathers, which wait for each entry on its own.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"  // (the compiler's 512-bit gathers and extracts)
#endif
VSTKLM_TARGET_AVX512 inline uint32_t CoefficientsOfAvx512(const float* tc, const float* tr, const int32_t* fc,
                                                          uint32_t n, float* c, float* r) {
  const __m512i lo = _mm512_set1_epi32(kFilterCutoffMin), k31 = _mm512_set1_epi32(31);
  uint32_t j = 0;
  for (; j + 16 <= n; j += 16) {
    const __m512i ix = _mm512_sub_epi32(_mm512_loadu_si512(fc + j), lo);
    const int32_t from = _mm_cvtsi128_si32(_mm512_castsi512_si128(ix)) - 16;
    const __m512i o = _mm512_sub_epi32(ix, _mm512_set1_epi32(from));
    if (from >= 0 && from + 32 <= kFilterColumns && _mm512_cmpgt_epu32_mask(o, k31) == 0) {
      _mm512_storeu_ps(c + j, _mm512_permutex2var_ps(_mm512_loadu_ps(tc + from), o, _mm512_loadu_ps(tc + from + 16)));
      _mm512_storeu_ps(r + j, _mm512_permutex2var_ps(_mm512_loadu_ps(tr + from), o, _mm512_loadu_ps(tr + from + 16)));
    } else {
      _mm512_storeu_ps(c + j, _mm512_i32gather_ps(ix, tc, 4));
      _mm512_storeu_ps(r + j, _mm512_i32gather_ps(ix, tr, 4));
    }
  }
  if (j < n) {
    // The last few under a mask; the lanes past n take the first one's
    // cutoff, so that the window test holds for them too.
    const auto lanes = static_cast<__mmask16>((1u << (n - j)) - 1);
    const __m512i ix = _mm512_sub_epi32(_mm512_mask_loadu_epi32(_mm512_set1_epi32(fc[j]), lanes, fc + j), lo);
    const int32_t from = _mm_cvtsi128_si32(_mm512_castsi512_si128(ix)) - 16;
    const __m512i o = _mm512_sub_epi32(ix, _mm512_set1_epi32(from));
    if (from >= 0 && from + 32 <= kFilterColumns && _mm512_cmpgt_epu32_mask(o, k31) == 0) {
      _mm512_mask_storeu_ps(c + j, lanes,
                            _mm512_permutex2var_ps(_mm512_loadu_ps(tc + from), o, _mm512_loadu_ps(tc + from + 16)));
      _mm512_mask_storeu_ps(r + j, lanes,
                            _mm512_permutex2var_ps(_mm512_loadu_ps(tr + from), o, _mm512_loadu_ps(tr + from + 16)));
    } else {
      _mm512_mask_storeu_ps(c + j, lanes, _mm512_mask_i32gather_ps(_mm512_setzero_ps(), lanes, ix, tc, 4));
      _mm512_mask_storeu_ps(r + j, lanes, _mm512_mask_i32gather_ps(_mm512_setzero_ps(), lanes, ix, tr, 4));
    }
    j = n;
  }
  return j;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

/// CoefficientsOf eight at a time (sixteen where AVX-512 runs); answers the
/// elements done.
VSTKLM_TARGET_AVX2 inline uint32_t CoefficientsOfAvx2(const float* tc, const float* tr, const int32_t* fc, uint32_t n,
                                                      float* c, float* r) {
  const __m256i lo = _mm256_set1_epi32(kFilterCutoffMin);
  uint32_t j = HaveAvx512() ? CoefficientsOfAvx512(tc, tr, fc, n, c, r) : 0;
  for (; j + 8 <= n; j += 8) {
    const __m256i ix = _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(fc + j)), lo);
    _mm256_storeu_ps(c + j, _mm256_i32gather_ps(tc, ix, 4));
    _mm256_storeu_ps(r + j, _mm256_i32gather_ps(tr, ix, 4));
  }
  return j;
}
#endif

/// The first sample from j (or n) that takes a cutoff other than `current`:
/// every sample asks for its cutoff fc[k], or only those where asks[k].
inline uint32_t NextNewCutoff(const int32_t* fc, const bool* asks, uint32_t j, uint32_t n, uint32_t current) {
#ifdef VSTKLM_AVX2_KERNELS
  if (HaveAvx2()) j = NextNewCutoffAvx2(fc, asks, j, n, current);
#endif
  for (; j < n; ++j)
    if ((!asks || asks[j]) && static_cast<uint32_t>(fc[j]) != current) break;
  return j;
}

/// c[j], r[j] := the coefficients of cutoff fc[j] from the rows tc, tr,
/// for j < n.
inline void CoefficientsOf(const float* tc, const float* tr, const int32_t* fc, uint32_t n, float* c, float* r) {
  uint32_t j = 0;
#ifdef VSTKLM_AVX2_KERNELS
  if (HaveAvx2()) j = CoefficientsOfAvx2(tc, tr, fc, n, c, r);
#endif
  for (; j < n; ++j) {
    c[j] = tc[fc[j] - kFilterCutoffMin];
    r[j] = tr[fc[j] - kFilterCutoffMin];
  }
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

#ifdef VSTKLM_AVX2_KERNELS
/// Interpolates n samples of a looping voice from position wf with the
/// given steps (none above maxStep) and levels into in[], where the stretch
/// reaches the loop end or wraps: short loops eight samples at a time,
/// wraps included; long ones in pieces below the loop end eight at a time,
/// with the samples at the loop end and the wraps one by one. Answers the
/// position after them.
VSTKLM_TARGET_AVX2 inline int64_t InterpolateAcrossLoopAvx2(const TVoiceRun& s, int64_t wf, const uint32_t* step,
                                                            const float* amp, uint32_t n, float* in,
                                                            uint64_t maxStep) {
  const int64_t loopEnd = int64_t{s.eLoop} << 15;  // the first position at the loop end frame
  const bool shortLoop = s.eLoop - s.sLoop < 32767;
  uint32_t j = 0;
  while (j < n) {
    if (shortLoop) {
      j += InterpolateLoopWide(s.wave, s.size, wf, step + j, amp + j, n - j, s.sLoop, s.eLoop, in + j, maxStep);
      if (j == n) break;
    } else if (wf >= 32768 && wf < loopEnd) {
      // The samples from j below the loop end, and the position after them.
      int64_t p = wf;
      uint32_t k = j;
      while (k < n && p < loopEnd) p += step[k++];
      if (k - j >= 8 && p - wf < (int64_t{1} << 31)) {
        j += InterpolateStepsWide(s.wave, s.size, wf, step + j, amp + j, k - j, in + j, maxStep);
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
#endif

/// All rules of a planned stretch, stage by stage: envelope and LFO values,
/// pitch (the powers two at a time), cutoff, level and position, then the
/// interpolation. Writes in[0..n) (and the coefficient arrays once they
/// vary); answers the samples done, or 0 without change when a one-shot
/// sample would run out inside.
inline uint32_t RunPlanned(TVoiceRun& s, const TPlan& p, TStretch& w, float* in, float* cArr, float* rArr, bool& varies,
                    int32_t fillFrom) {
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
  bool vibAlone = false;
#ifdef VSTKLM_AVX2_KERNELS
  constexpr uint32_t kLfoEnd = static_cast<uint32_t>(kLfoSineSize) << 16;
  vibAlone = HaveAvx2() && p.vibRuns && dVib != 0.0 && dEnv == 0.0 && dLfo == 0.0 && vibFactor < 65536 &&
             vibT0 < kLfoEnd && uint64_t{vibT0} + uint64_t{vibFactor} * (n - 1) < kLfoEnd;
#endif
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
    vib = pitchValues ? LfoRun(vibTick, vibFactor, n, w.vib) : LfoAdvance(vibTick, vibFactor, n, vib);
  } else if (pitchValues) {
    std::fill(w.vib, w.vib + n, vib);
  }
  // The modulation LFO: its values where the pitch, the cutoff or the
  // volume reads them one by one, where it first takes a new value, and
  // for the cutoff alone each sample where it does.
  const uint32_t modFactor = v.WModLFOfactor;
  const bool lfoCutoff = p.modRuns && s.lfoToCutoff;
  bool modByEntry = false;  // below one entry a sample and without a period end
#ifdef VSTKLM_AVX2_KERNELS
  modByEntry = HaveAvx2() && modFactor < 65536 && s.modTick < kLfoEnd &&
               uint64_t{s.modTick} + uint64_t{modFactor} * (n - 1) < kLfoEnd;
#endif
  // (Without them the LFO acts on the volume alone, by entry.)
  const bool lfoValues = pitchValues || p.envCutoff || lfoCutoff || (s.lfoToVolume && !modByEntry);
  uint32_t firstLfoChange = n;
  if (p.modRuns && lfoValues) {
    const float old = lfo;
    lfo = LfoRun(modTick, modFactor, n, w.lfo);
    firstLfoChange = LeadingEqual(w.lfo, n, old);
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
#ifdef VSTKLM_AVX2_KERNELS
  if (vibAlone) {
    // Factors and steps per LFO entry; the samples take their entry's.
    constexpr uint32_t kEntries = TStretch::kMax + 16;  // (sixteen may be read from any entry)
    alignas(32) float factors[kEntries];
    alignas(32) uint32_t entrySteps[kEntries];
    const uint32_t first = vibT0 >> 16, m = ((vibT0 + (n - 1) * vibFactor) >> 16) - first + 1;
    ScaledRun(LfoSine + first, dVib, m, w.cents);
    CentsTimesEach(s.shiftPW, w.cents, m, factors);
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
      maxStep = std::max<uint64_t>(maxStep, StepsRun(factors + e, m - e, entrySteps + e));
      // The entries' steps, moved as bit patterns.
      uint32_t k = j + PhaseEntriesWide(reinterpret_cast<const float*>(entrySteps), kEntries, first,
                                        vibT0 + j * vibFactor, vibFactor, n - j, reinterpret_cast<float*>(w.step + j));
      for (; k < n; ++k) w.step[k] = entrySteps[((vibT0 + k * vibFactor) >> 16) - first];
      cShift = w.step[n - 1];
      const float last = factors[m - 1];
      if (last != 0.0f && last == last) {
        shiftOld = last;  // equal nonzero Singles have equal bits
      } else {
        for (; e < m; ++e)
          if (factors[e] != shiftOld) shiftOld = factors[e];
      }
    }
  } else
#endif
  if (noPitch) {
    const float inc = s.shiftPW;
    if (inc != shiftOld) {
      cShift = RoundU32(static_cast<double>(inc) * 32768.0);
      shiftOld = inc;
    }
    // (The steps are all cShift; they are written out below only where a
    // path reads them one by one.)
  } else {
    TValueSpan span;
    PitchCentsRun(w.modEnv, w.vib, w.lfo, dEnv, dVib, dLfo, n, w.cents, &span);
    CentsTimesRun(s.shiftPW, w.cents, n, w.inc, span);
    uint32_t j = LeadingEqual(w.inc, n, shiftOld);
    std::fill(w.step, w.step + j, cShift);
    maxStep = j > 0 ? cShift : 0;
    if (j < n) {
      maxStep = std::max<uint64_t>(maxStep, StepsRun(w.inc + j, n - j, w.step + j));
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
#ifdef VSTKLM_AVX2_KERNELS
    // One factor per LFO entry the rest of the stretch passes.
    if (modByEntry) {
      const uint32_t t1 = s.modTick + from * modFactor, first = t1 >> 16;
      const uint32_t m = ((s.modTick + (n - 1) * modFactor) >> 16) - first + 1;
      alignas(32) float gains[TStretch::kMax + 16];  // (sixteen may be read from any entry)
      CentibelPowerEach(LfoSine + first, v.WModLFOToVolume, m, gains);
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
      uint32_t j = from + PhaseEntriesWide(gains, TStretch::kMax + 16, first, t1, modFactor, n - from, factors + from);
      for (; j < n; ++j) factors[j] = gains[((s.modTick + j * modFactor) >> 16) - first];
      lfoVolume = last;
    }
#endif
    if (!modByEntry) {
      std::fill(w.lfoVol, w.lfoVol + from, lfoVolume);
      CentibelPowerRun(w.lfo + from, v.WModLFOToVolume, n - from, w.lfoVol + from);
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
    const uint32_t changes = CutoffsRun(v, w.lfo, w.modEnv, n, w.fc);
    // Only the samples that take a cutoff other than the current one do
    // anything; the others keep the coefficients.
    const bool* asks = p.envCutoff ? nullptr : w.lfoChanged;
    uint32_t j = 0;
    if (!asks && defined && changes > n / 8) {
      // Many changes: from the first, every sample has its own cutoff's
      // coefficients (those of the current one are its coefficients too).
      const uint32_t k = NextNewCutoff(w.fc, nullptr, 0, n, fcNew);
      if (varies) std::fill(cArr, cArr + k, c), std::fill(rArr, rArr + k, r);
      if (k < n) {
        takeCutoff(w.fc[k], k);
        if (!varies) {
          varies = true;
          for (int32_t x = fillFrom; x < static_cast<int32_t>(k); ++x) cArr[x] = s.lane.c, rArr[x] = s.lane.r;
        }
        CoefficientsOf(v.WFilter_c, v.WFilter_r, w.fc + k, n - k, cArr + k, rArr + k);
        fcNew = static_cast<uint32_t>(w.fc[n - 1]);
        c = cArr[n - 1];
        r = rArr[n - 1];
      }
      j = n;
    }
    while (j < n) {
      const uint32_t k = NextNewCutoff(w.fc, asks, j, n, fcNew);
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
      if (levelHolds) render::InterpolateRun(s.wave, s.size, wf, cShift, n, eLoop, s.sLoop, held, in);
      else render::InterpolateRunLevels(s.wave, s.size, wf, cShift, n, eLoop, s.sLoop, levels, in);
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
    if (maxStep == kNoBound) maxStep = MaxOf(w.step, n);
    bool inside = ((wf + static_cast<int64_t>(maxStep * (n - 1))) >> 15) <= limit;
    int64_t reach = static_cast<int64_t>(maxStep * n);
    if (!inside || reach >= (int64_t{1} << 31)) {
      reach = SumOf(w.step, n);
      inside = ((wf + reach - w.step[n - 1]) >> 15) <= limit;
    }
    if (inside) {
      // No loop wrap, no loop end and no end of the data in the stretch.
#ifdef VSTKLM_AVX2_KERNELS
      if (HaveAvx2() && wf >= 32768 && reach < (int64_t{1} << 31))
        interpolated = InterpolateStepsWide(s.wave, s.size, wf, w.step, levels, n, in, maxStep);
#endif
      for (uint32_t j = interpolated; j < n; ++j) {
        const int32_t i0 = static_cast<int32_t>(wf >> 15);
        w.i0[j] = i0;
        w.i1[j] = i0 + 1;
        w.frac[j] = static_cast<int32_t>(wf & 0x7FFF);
        wf += w.step[j];
      }
    }
#ifdef VSTKLM_AVX2_KERNELS
    else if (s.looping && HaveAvx2()) {
      wf = InterpolateAcrossLoopAvx2(s, wf, w.step, levels, n, in, maxStep);
      interpolated = n;
    }
#endif
    else {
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
  render::InterpolateAt(s.wave, w.i0 + interpolated, w.i1 + interpolated, w.frac + interpolated,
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
inline uint32_t RunStretch(TVoiceRun& s, uint32_t n, TStretch& w, float* in, float* cArr, float* rArr, bool& varies,
                    int32_t fillFrom) {
  const TPlan plan = PlanStretch(s, n);
  if (plan.n > 0) {
    const bool wasVaried = varies;
    const uint32_t done = RunPlanned(s, plan, w, in, cArr, rArr, varies, fillFrom);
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
inline bool ProduceChunk(TVoiceRun& s, uint32_t from, uint32_t to, uint32_t base, float* in, float* cArr, float* rArr,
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
      EmitQuiet(s, q, in + k, cArr + k, rArr + k, varies);
      i += q.n;
      continue;
    }
    if (i >= singleUntil && to - i >= 4) {
      const uint32_t n = std::min(to - i, TStretch::kMax);
      const uint32_t m = RunStretch(s, n, w, in + k, cArr + k, rArr + k, varies, static_cast<int32_t>(from - base) - static_cast<int32_t>(k));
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

}  // namespace vstklm::render
