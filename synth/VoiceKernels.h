// The sample loops of voice rendering: interpolating a stretch of sample
// positions, running voice filters side by side, and adding a voice into
// its channel buffers. Each computes exactly what the one-sample rules
// give; the vector forms only do independent work together. Used by the
// voice renderer only.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "synth/ValueSpan.h"
#include "synth/VectorLevel.h"

namespace vstklm::render {

/// Whether d is a Single value: then its product with a Single is exact in
/// double.
inline bool IsSingle(double d) { return static_cast<double>(static_cast<float>(d)) == d; }

/// A step bound a caller does not know (the kernel finds it).
constexpr uint64_t kNoBound = ~uint64_t{0};

/// The sample value at position (i0, frac), with i1 the frame after i0 (or
/// the loop start): the frame itself near whole positions, otherwise the
/// quadratic through frames i0 - 1, i0 and i1 in 32-bit integer arithmetic.
inline int32_t Interpolate(const int16_t* wave, int32_t i0, int32_t i1, int32_t frac) {
  if (frac <= 50) return wave[i0];
  if (frac >= 32718) return wave[i1];
  const int32_t q = (frac * frac) >> 15;
  const int32_t a = (q - frac) / 2;
  const int32_t b = (q + frac) / 2;
  const int32_t c = q - 32768;
  const int32_t prev = i0 == 0 ? wave[0] : wave[i0 - 1];
  return (a * prev - c * wave[i0] + b * wave[i1] + 16384) / 32768;
}

#ifdef VSTKLM_SSE2
/// Interpolate for four lanes, from the pairs (prev, w0), the successor
/// values w1 and the fractions: the products of the quadratic through
/// 16-bit values in 32-bit integer arithmetic. With
/// d = a * prev - c * w0 + b * w1 and c = Q - 32768 it is
/// (a * prev - Q * w0) + b * w1 + 32768 * w0, every factor a 16-bit value;
/// the frame itself near whole positions.
inline __m128i QuadraticSse2(__m128i pw, __m128i w1, __m128i f) {
  const __m128i k51 = _mm_set1_epi32(51), k32717 = _mm_set1_epi32(32717);
  const __m128i k16384 = _mm_set1_epi32(16384), k32767 = _mm_set1_epi32(32767);
  const __m128i kLow16 = _mm_set1_epi32(0xFFFF);
  const __m128i w0 = _mm_srai_epi32(pw, 16);
  const __m128i q = _mm_srai_epi32(_mm_madd_epi16(f, f), 15);
  const __m128i d = _mm_sub_epi32(q, f);
  const __m128i a = _mm_srai_epi32(_mm_add_epi32(d, _mm_srli_epi32(d, 31)), 1);  // (q - f) / 2
  const __m128i b = _mm_srai_epi32(_mm_add_epi32(q, f), 1);
  const __m128i aq = _mm_or_si128(_mm_and_si128(a, kLow16), _mm_slli_epi32(_mm_sub_epi32(_mm_setzero_si128(), q), 16));
  __m128i sum = _mm_add_epi32(_mm_madd_epi16(pw, aq), _mm_madd_epi16(w1, b));
  sum = _mm_add_epi32(_mm_add_epi32(sum, _mm_slli_epi32(w0, 15)), k16384);
  // Division by 32768 toward zero.
  const __m128i x = _mm_srai_epi32(_mm_add_epi32(sum, _mm_and_si128(_mm_srai_epi32(sum, 31), k32767)), 15);
  const __m128i lo = _mm_cmpgt_epi32(k51, f), hi = _mm_cmpgt_epi32(f, k32717);
  return _mm_or_si128(_mm_andnot_si128(_mm_or_si128(lo, hi), x),
                      _mm_or_si128(_mm_and_si128(lo, w0), _mm_and_si128(hi, w1)));
}
#endif

#ifdef VSTKLM_AVX2_KERNELS
/// QuadraticSse2 for eight lanes, from the pairs (prev, w0) and (., w1).
/// The weight 32768 - Q of w0 is split between the two pairs as 1 - Q and
/// 32767, so that two products of pairs give the whole sum.
VSTKLM_TARGET_AVX2 inline __m256i QuadraticAvx2(__m256i pw, __m256i nw, __m256i f) {
  const __m256i k51 = _mm256_set1_epi32(51), k32717 = _mm256_set1_epi32(32717);
  const __m256i k16384 = _mm256_set1_epi32(16384), k32767 = _mm256_set1_epi32(32767);
  const __m256i kLow16 = _mm256_set1_epi32(0xFFFF), one = _mm256_set1_epi32(1);
  const __m256i w0 = _mm256_srai_epi32(pw, 16);
  const __m256i w1 = _mm256_srai_epi32(nw, 16);
  const __m256i q = _mm256_srai_epi32(_mm256_madd_epi16(f, f), 15);
  // (q - f) / 2 toward zero: q - f is never positive.
  const __m256i a = _mm256_srai_epi32(_mm256_add_epi32(_mm256_sub_epi32(q, f), one), 1);
  const __m256i b = _mm256_srai_epi32(_mm256_add_epi32(q, f), 1);
  const __m256i aq = _mm256_or_si256(_mm256_and_si256(a, kLow16), _mm256_slli_epi32(_mm256_sub_epi32(one, q), 16));
  const __m256i bw = _mm256_or_si256(_mm256_slli_epi32(b, 16), k32767);
  __m256i acc = _mm256_add_epi32(_mm256_madd_epi16(pw, aq), _mm256_madd_epi16(nw, bw));
  acc = _mm256_add_epi32(acc, k16384);
  // Division by 32768 toward zero.
  const __m256i x =
      _mm256_srai_epi32(_mm256_add_epi32(acc, _mm256_and_si256(_mm256_srai_epi32(acc, 31), k32767)), 15);
  const __m256i lo = _mm256_cmpgt_epi32(k51, f), hi = _mm256_cmpgt_epi32(f, k32717);
  return _mm256_blendv_epi8(_mm256_blendv_epi8(x, w0, lo), w1, hi);
}
#endif

#ifdef VSTKLM_AVX2_KERNELS
/// The running sums of eight lanes: lane k := v[0] + ... + v[k].
VSTKLM_TARGET_AVX2 inline __m256i RunningSumAvx2(__m256i v) {
  __m256i sum = _mm256_add_epi32(v, _mm256_slli_si256(v, 4));
  sum = _mm256_add_epi32(sum, _mm256_slli_si256(sum, 8));
  return _mm256_add_epi32(sum, _mm256_shuffle_epi32(_mm256_permute2x128_si256(sum, sum, 0x08), 0xFF));
}

/// The pairs (w0, w1) from (prev, w0) and (., w1), where the successor is
/// not the next frame.
VSTKLM_TARGET_AVX2 inline __m256i WithW0(__m256i pw, __m256i xw) {
  return _mm256_blend_epi16(xw, _mm256_srli_epi32(pw, 16), 0x55);
}

/// (prev, w0) and (w0, w1): the 16-bit pairs at frames ix - 1 and ix of
/// eight lanes with nondecreasing ix >= 1, frames below `size` readable.
/// Where the lanes lie within 14 frames of each other and the 16 frames
/// from the first stay readable (a playback ratio below about 1.7), two
/// loads and permutations take the place of two gathers.
VSTKLM_TARGET_AVX2 inline void PairsAvx2(const int16_t* wave, int64_t size, __m256i ix, __m256i& pw, __m256i& nw) {
  const int32_t first = _mm256_cvtsi256_si32(ix);
  const int32_t lastIx = _mm256_extract_epi32(ix, 7);
  if (lastIx - first <= 13 && int64_t{first} + 15 < size) {
    const int16_t* s = wave + first - 1;
    // Pairs at even offsets from s, and at odd ones.
    const __m256 even = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)));
    const __m256 odd = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 1)));
    const __m256i o = _mm256_sub_epi32(ix, _mm256_set1_epi32(first));  // offset of frame ix - 1
    const __m256i k = _mm256_srli_epi32(o, 1);
    const __m256 isOdd = _mm256_castsi256_ps(_mm256_slli_epi32(o, 31));
    const __m256 ek = _mm256_permutevar8x32_ps(even, k), ok = _mm256_permutevar8x32_ps(odd, k);
    const __m256 ek1 = _mm256_permutevar8x32_ps(even, _mm256_add_epi32(k, _mm256_set1_epi32(1)));
    pw = _mm256_castps_si256(_mm256_blendv_ps(ek, ok, isOdd));
    nw = _mm256_castps_si256(_mm256_blendv_ps(ok, ek1, isOdd));
    return;
  }
  const int* words = reinterpret_cast<const int*>(wave);  // 32-bit reads at 16-bit steps
  const __m256i ones = _mm256_set1_epi32(-1);
  pw = _mm256_mask_i32gather_epi32(ones, words, _mm256_add_epi32(ix, ones), ones, 2);
  nw = _mm256_mask_i32gather_epi32(ones, words, ix, ones, 2);
}
#endif

#ifdef VSTKLM_AVX2_KERNELS
/// The four-sample interpolation of InterpolateRun eight at a time, for
/// 8 * octs samples from relative position `pos` (none at the first frame
/// or the loop end).
template <bool kEach>
VSTKLM_TARGET_AVX2 inline void InterpolateOctsAvx2(const int16_t* wave, int64_t size, int32_t baseIx, uint32_t pos,
                                                   uint32_t inc, const float* amp, uint32_t octs, float* in) {
  const __m256i kFrac = _mm256_set1_epi32(0x7FFF);
  const __m256i base = _mm256_set1_epi32(baseIx);
  const __m256i step8 = _mm256_set1_epi32(static_cast<int32_t>(8 * inc));
  const __m256 ampV = _mm256_set1_ps(*amp);
  __m256i pv = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(pos)),
                                _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                                                   _mm256_set1_epi32(static_cast<int32_t>(inc))));
  for (uint32_t o = 0; o < octs; ++o) {
    const __m256i ix = _mm256_add_epi32(base, _mm256_srli_epi32(pv, 15));
    const __m256i f = _mm256_and_si256(pv, kFrac);
    // (prev, w0) at frame i0 - 1 and (w0, w1) at frame i0.
    __m256i pw, nw;
    PairsAvx2(wave, size, ix, pw, nw);
    const __m256i x = QuadraticAvx2(pw, nw, f);
    const __m256 a = kEach ? _mm256_loadu_ps(amp + 8 * o) : ampV;
    _mm256_storeu_ps(in + 8 * o, _mm256_mul_ps(a, _mm256_cvtepi32_ps(x)));
    pv = _mm256_add_epi32(pv, step8);
  }
}
#endif

#ifdef VSTKLM_AVX2_KERNELS
/// Interpolates samples at positions wf, wf + step[0], wf + step[0] +
/// step[1], ..., each scaled by amp[j], into in[], eight at a time, for
/// at most n samples; answers the samples done. For stretches that start
/// after frame 0 and reach no loop end and no end of the data (frames below
/// `size` may be read), with all steps together below 2^31 (the caller
/// checks). Moves wf past the samples done.
VSTKLM_TARGET_AVX2 inline uint32_t InterpolateStepsAvx2(const int16_t* wave, int64_t size, int64_t& wf,
                                                        const uint32_t* step, const float* amp, uint32_t n, float* in) {
  const __m256i kFrac = _mm256_set1_epi32(0x7FFF);
  const __m256i last = _mm256_set1_epi32(7);
  const int32_t baseIx = static_cast<int32_t>(wf >> 15);
  const __m256i base = _mm256_set1_epi32(baseIx);
  __m256i start = _mm256_set1_epi32(static_cast<int32_t>(wf & 0x7FFF));  // the group's first position
  uint32_t j = 0;
  for (; j + 8 <= n; j += 8) {
    // Positions: the running sum of the steps before each sample.
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(step + j));
    const __m256i sum = RunningSumAvx2(v);
    const __m256i pv = _mm256_add_epi32(start, _mm256_sub_epi32(sum, v));
    start = _mm256_add_epi32(start, _mm256_permutevar8x32_epi32(sum, last));
    const __m256i ix = _mm256_add_epi32(base, _mm256_srli_epi32(pv, 15));
    const __m256i f = _mm256_and_si256(pv, kFrac);
    // (prev, w0) at frame i0 - 1 and (w0, w1) at frame i0.
    __m256i pw, nw;
    PairsAvx2(wave, size, ix, pw, nw);
    const __m256i x = QuadraticAvx2(pw, nw, f);
    _mm256_storeu_ps(in + j, _mm256_mul_ps(_mm256_loadu_ps(amp + j), _mm256_cvtepi32_ps(x)));
  }
  wf = (int64_t{baseIx} << 15) + static_cast<uint32_t>(_mm256_cvtsi256_si32(start));
  return j;
}
#endif

#ifdef VSTKLM_AVX2_KERNELS
/// Interpolates samples of a looping voice at positions wf, wf + step[0],
/// ..., as the loop moves them (a position past the loop end goes back by
/// the loop's length; the loop end's successor is the loop start), each
/// scaled by amp[j], into in[], eight at a time, for at most n samples;
/// answers the samples done and moves wf past them. Stops before a group
/// that wraps twice, reads frame 0 or has a step of 2^26 or more (the
/// caller goes on one by one). For loops shorter than 32767 frames, with
/// the loop end below `size` and wf within 2^15 frames of the loop start.
VSTKLM_TARGET_AVX2 inline uint32_t InterpolateLoopAvx2(const int16_t* wave, int64_t size, int64_t& wf,
                                                       const uint32_t* step, const float* amp, uint32_t n,
                                                       int32_t sLoop, int32_t eLoop, float* in) {
  const int64_t rel = wf - (int64_t{sLoop} << 15);  // positions relative to the loop start
  if (rel <= -(int64_t{1} << 30) || rel >= (int64_t{1} << 30)) return 0;
  const __m256i kFrac = _mm256_set1_epi32(0x7FFF), last = _mm256_set1_epi32(7), one = _mm256_set1_epi32(1);
  const __m256i ones = _mm256_set1_epi32(-1), bigStep = _mm256_set1_epi32(~((1 << 26) - 1));
  const __m256i endV = _mm256_set1_epi32(eLoop - sLoop), startV = _mm256_set1_epi32(sLoop);
  const __m256i back = _mm256_set1_epi32((eLoop - sLoop + 1) << 15);
  const int* words = reinterpret_cast<const int*>(wave);  // 32-bit reads at 16-bit steps
  __m256i start = _mm256_set1_epi32(static_cast<int32_t>(rel));  // the group's first position
  uint32_t j = 0;
  for (; j + 8 <= n; j += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(step + j));
    if (!_mm256_testz_si256(v, bigStep)) break;
    const __m256i sum = RunningSumAvx2(v);
    __m256i pv = _mm256_add_epi32(start, _mm256_sub_epi32(sum, v));
    __m256i fr = _mm256_srai_epi32(pv, 15);
    // Past the loop end: this sample and all after it go back once.
    const __m256i over = _mm256_cmpgt_epi32(fr, endV);
    const bool wraps = !_mm256_testz_si256(over, over);
    if (wraps) {
      pv = _mm256_sub_epi32(pv, _mm256_and_si256(over, back));
      fr = _mm256_srai_epi32(pv, 15);
      if (!_mm256_testz_si256(_mm256_cmpgt_epi32(fr, endV), ones)) break;
    }
    const __m256i ix = _mm256_add_epi32(fr, startV);
    const __m256i atEnd = _mm256_cmpeq_epi32(fr, endV);
    const __m256i i1 = _mm256_blendv_epi8(_mm256_add_epi32(ix, one), startV, atEnd);
    if (!_mm256_testz_si256(_mm256_cmpgt_epi32(one, _mm256_min_epi32(ix, i1)), ones)) break;
    __m256i pw, nw;
    if (!wraps && _mm256_testz_si256(atEnd, atEnd)) {
      PairsAvx2(wave, size, ix, pw, nw);
    } else {
      // (prev, w0) at frame i0 - 1, and w1 from the pair at frame i1 - 1.
      pw = _mm256_mask_i32gather_epi32(ones, words, _mm256_sub_epi32(ix, one), ones, 2);
      nw = WithW0(pw, _mm256_mask_i32gather_epi32(ones, words, _mm256_sub_epi32(i1, one), ones, 2));
    }
    const __m256i x = QuadraticAvx2(pw, nw, _mm256_and_si256(pv, kFrac));
    _mm256_storeu_ps(in + j, _mm256_mul_ps(_mm256_loadu_ps(amp + j), _mm256_cvtepi32_ps(x)));
    start = _mm256_add_epi32(_mm256_permutevar8x32_epi32(pv, last), _mm256_permutevar8x32_epi32(v, last));
  }
  wf = (int64_t{sLoop} << 15) + _mm256_cvtsi256_si32(start);
  return j;
}
#endif

#ifdef VSTKLM_AVX2_KERNELS
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"  // (the compiler's 512-bit conversions and gathers)
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
/// RunningSumAvx2 for sixteen lanes: within each 128-bit part, then adding
/// the last sum of the part before and of the one two before.
VSTKLM_TARGET_AVX512 inline __m512i RunningSumAvx512(__m512i v) {
  const __m512i before1 = _mm512_setr_epi32(0, 0, 0, 0, 3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11);
  const __m512i before2 = _mm512_setr_epi32(0, 0, 0, 0, 0, 0, 0, 0, 3, 3, 3, 3, 7, 7, 7, 7);
  __m512i sum = _mm512_add_epi32(v, _mm512_bslli_epi128(v, 4));
  sum = _mm512_add_epi32(sum, _mm512_bslli_epi128(sum, 8));
  sum = _mm512_add_epi32(sum, _mm512_maskz_permutexvar_epi32(0xFFF0, before1, sum));
  return _mm512_add_epi32(sum, _mm512_maskz_permutexvar_epi32(0xFF00, before2, sum));
}

/// QuadraticAvx2 for sixteen lanes, with the 512-bit unit's dot products
/// and masked operations: the 16-bit halves of one pair blended, the
/// division's correction for negative sums added under a mask, and the
/// frames near whole positions shifted out of their pairs under a mask.
VSTKLM_TARGET_AVX512 inline __m512i QuadraticAvx512(__m512i pw, __m512i nw, __m512i f) {
  const __m512i k51 = _mm512_set1_epi32(51), k32717 = _mm512_set1_epi32(32717);
  const __m512i k16384 = _mm512_set1_epi32(16384), k32767 = _mm512_set1_epi32(32767), one = _mm512_set1_epi32(1);
  const __m512i q = _mm512_srai_epi32(_mm512_madd_epi16(f, f), 15);
  const __m512i a = _mm512_srai_epi32(_mm512_add_epi32(_mm512_sub_epi32(q, f), one), 1);
  const __m512i b = _mm512_srai_epi32(_mm512_add_epi32(q, f), 1);
  // (a, 1 - q) and (32767, b) as 16-bit pairs.
  const __m512i aq = _mm512_mask_blend_epi16(0xAAAAAAAA, a, _mm512_slli_epi32(_mm512_sub_epi32(one, q), 16));
  const __m512i bw = _mm512_or_si512(_mm512_slli_epi32(b, 16), k32767);
  // 16384 + the products, in the 16-bit dot products' wrapping sums.
  const __m512i acc = _mm512_dpwssd_epi32(_mm512_dpwssd_epi32(k16384, pw, aq), nw, bw);
  // Division by 32768 toward zero.
  const __mmask16 negative = _mm512_cmplt_epi32_mask(acc, _mm512_setzero_si512());
  const __m512i x = _mm512_srai_epi32(_mm512_mask_add_epi32(acc, negative, acc, k32767), 15);
  const __m512i r = _mm512_mask_srai_epi32(x, _mm512_cmpgt_epi32_mask(k51, f), pw, 16);  // w0
  return _mm512_mask_srai_epi32(r, _mm512_cmpgt_epi32_mask(f, k32717), nw, 16);       // w1
}

/// The pairs of PairsAvx512 for sixteen lanes known to lie within 30
/// frames from `first`, the first lane's frame, with the 32 frames from
/// first - 1 readable: one load and two permutations.
VSTKLM_TARGET_AVX512 inline void PairsInWindowAvx512(const int16_t* wave, int32_t first, __m512i ix, __m512i& pw,
                                                     __m512i& nw) {
  // (prev, w0) at word offset o = ix - first of the frames from first - 1,
  // and (w0, w1) at o + 1.
  const __m512i frames = _mm512_loadu_si512(wave + first - 1);
  const __m512i o = _mm512_sub_epi32(ix, _mm512_set1_epi32(first));
  const __m512i at = _mm512_add_epi32(_mm512_or_si512(o, _mm512_slli_epi32(o, 16)), _mm512_set1_epi32(0x10000));
  pw = _mm512_permutexvar_epi16(at, frames);
  nw = _mm512_permutexvar_epi16(_mm512_add_epi32(at, _mm512_set1_epi32(0x10001)), frames);
}

/// PairsAvx2 for sixteen lanes. Where they lie within 30 frames of each
/// other (a playback ratio below about 1.9) and the 32 frames from the one
/// before the first stay readable, one load and two permutations of 16-bit
/// frames take the place of gathers.
VSTKLM_TARGET_AVX512 inline void PairsAvx512(const int16_t* wave, int64_t size, __m512i ix, __m512i& pw,
                                             __m512i& nw) {
  const int32_t first = _mm_cvtsi128_si32(_mm512_castsi512_si128(ix));
  const int32_t lastIx = _mm_extract_epi32(_mm512_extracti32x4_epi32(ix, 3), 3);
  if (lastIx - first <= 29 && int64_t{first} + 31 <= size) return PairsInWindowAvx512(wave, first, ix, pw, nw);
  const int* words = reinterpret_cast<const int*>(wave);  // 32-bit reads at 16-bit steps
  pw = _mm512_i32gather_epi32(_mm512_sub_epi32(ix, _mm512_set1_epi32(1)), words, 2);
  nw = _mm512_i32gather_epi32(ix, words, 2);
}

/// InterpolateOctsAvx2 sixteen at a time, for 16 * count samples.
template <bool kEach>
VSTKLM_TARGET_AVX512 inline void InterpolateSixteensAvx512(const int16_t* wave, int64_t size, int32_t baseIx,
                                                           uint32_t pos, uint32_t inc, const float* amp,
                                                           uint32_t count, float* in) {
  const __m512i kFrac = _mm512_set1_epi32(0x7FFF);
  const __m512i base = _mm512_set1_epi32(baseIx);
  const __m512i step16 = _mm512_set1_epi32(static_cast<int32_t>(16 * inc));
  const __m512 ampV = _mm512_set1_ps(*amp);
  __m512i pv = _mm512_add_epi32(
      _mm512_set1_epi32(static_cast<int32_t>(pos)),
      _mm512_mullo_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                         _mm512_set1_epi32(static_cast<int32_t>(inc))));
  // Sixteen samples span at most (15 inc + 32767) / 32768 frames, and the
  // last one's frame bounds every first one: where the span stays below 30
  // and the frames up to 31 past that bound are readable, every group reads
  // its pairs from one window without checking.
  const int64_t lastIx = int64_t{baseIx} + static_cast<int64_t>((uint64_t{pos} + (16 * uint64_t{count} - 1) * inc) >> 15);
  const bool window = count > 0 && uint64_t{inc} * 15 + 32767 < 30 * 32768 && lastIx + 31 <= size;
  for (uint32_t o = 0; o < count; ++o) {
    __m512i pw, nw;
    const __m512i ix = _mm512_add_epi32(base, _mm512_srli_epi32(pv, 15));
    if (window) PairsInWindowAvx512(wave, _mm_cvtsi128_si32(_mm512_castsi512_si128(ix)), ix, pw, nw);
    else PairsAvx512(wave, size, ix, pw, nw);
    const __m512i x = QuadraticAvx512(pw, nw, _mm512_and_si512(pv, kFrac));
    const __m512 a = kEach ? _mm512_loadu_ps(amp + 16 * o) : ampV;
    _mm512_storeu_ps(in + 16 * o, _mm512_mul_ps(a, _mm512_cvtepi32_ps(x)));
    pv = _mm512_add_epi32(pv, step16);
  }
}

/// The largest of the steps of the whole groups of sixteen in step[0..n).
VSTKLM_TARGET_AVX512 inline uint64_t LargestStepAvx512(const uint32_t* step, uint32_t n) {
  __m512i most = _mm512_setzero_si512();
  for (uint32_t g = 0; g + 16 <= n; g += 16) most = _mm512_max_epu32(most, _mm512_loadu_si512(step + g));
  return _mm512_reduce_max_epu32(most);
}

/// InterpolateStepsAvx2 sixteen at a time; answers the samples done and
/// moves wf past them. `maxStep`, when given, bounds every step.
VSTKLM_TARGET_AVX512 inline uint32_t InterpolateStepsAvx512(const int16_t* wave, int64_t size, int64_t& wf,
                                                           const uint32_t* step, const float* amp, uint32_t n,
                                                           float* in, uint64_t maxStep = kNoBound) {
  const __m512i kFrac = _mm512_set1_epi32(0x7FFF);
  const __m512i last = _mm512_set1_epi32(15);
  const int32_t baseIx = static_cast<int32_t>(wf >> 15);
  const __m512i base = _mm512_set1_epi32(baseIx);
  __m512i start = _mm512_set1_epi32(static_cast<int32_t>(wf & 0x7FFF));
  const uint32_t groups = n / 16;
  // As in InterpolateSixteensAvx512, with the largest step: where sixteen
  // samples at it stay within the window and the frames past the last
  // position it bounds are readable, no group checks.
  if (maxStep == kNoBound) maxStep = LargestStepAvx512(step, n);
  const int64_t lastIx = int64_t{baseIx} + static_cast<int64_t>((uint64_t{static_cast<uint32_t>(wf & 0x7FFF)} +
                                                                  16 * uint64_t{groups} * maxStep) >> 15);
  const bool window = groups > 0 && maxStep * 15 + 32767 < 30 * 32768 && lastIx + 31 <= size;
  uint32_t j = 0;
  for (; j + 16 <= n; j += 16) {
    // Positions: the running sum of the steps before each sample.
    const __m512i v = _mm512_loadu_si512(step + j);
    const __m512i sum = RunningSumAvx512(v);
    const __m512i pv = _mm512_add_epi32(start, _mm512_sub_epi32(sum, v));
    start = _mm512_add_epi32(start, _mm512_permutexvar_epi32(last, sum));
    const __m512i ix = _mm512_add_epi32(base, _mm512_srli_epi32(pv, 15));
    const __m512i f = _mm512_and_si512(pv, kFrac);
    __m512i pw, nw;
    if (window) PairsInWindowAvx512(wave, _mm_cvtsi128_si32(_mm512_castsi512_si128(ix)), ix, pw, nw);
    else PairsAvx512(wave, size, ix, pw, nw);
    const __m512i x = QuadraticAvx512(pw, nw, f);
    _mm512_storeu_ps(in + j, _mm512_mul_ps(_mm512_loadu_ps(amp + j), _mm512_cvtepi32_ps(x)));
  }
  wf = (int64_t{baseIx} << 15) + static_cast<uint32_t>(_mm_cvtsi128_si32(_mm512_castsi512_si128(start)));
  return j;
}

/// InterpolateLoopAvx2 sixteen at a time (the same conditions). `maxStep`,
/// when given, bounds every step.
VSTKLM_TARGET_AVX512 inline uint32_t InterpolateLoopAvx512(const int16_t* wave, int64_t size, int64_t& wf,
                                                          const uint32_t* step, const float* amp, uint32_t n,
                                                          int32_t sLoop, int32_t eLoop, float* in,
                                                          uint64_t maxStep = kNoBound) {
  const int64_t rel = wf - (int64_t{sLoop} << 15);  // positions relative to the loop start
  if (rel <= -(int64_t{1} << 30) || rel >= (int64_t{1} << 30)) return 0;
  const __m512i kFrac = _mm512_set1_epi32(0x7FFF), last = _mm512_set1_epi32(15), one = _mm512_set1_epi32(1);
  const __m512i bigStep = _mm512_set1_epi32(~((1 << 26) - 1));
  const __m512i endV = _mm512_set1_epi32(eLoop - sLoop), startV = _mm512_set1_epi32(sLoop);
  const __m512i back = _mm512_set1_epi32((eLoop - sLoop + 1) << 15);
  const int* words = reinterpret_cast<const int*>(wave);  // 32-bit reads at 16-bit steps
  __m512i start = _mm512_set1_epi32(static_cast<int32_t>(rel));  // the group's first position
  // With the largest step known, the groups need not test their steps, and
  // where sixteen steps stay within a window and the frames up to 31 past
  // the loop end are readable, the groups that do not wrap read their
  // frames from one window without checking.
  if (maxStep == kNoBound) maxStep = LargestStepAvx512(step, n);
  const bool smallSteps = maxStep < (uint64_t{1} << 26);
  const bool window = maxStep * 15 + 32767 < 30 * 32768 && int64_t{eLoop} + 31 <= size;
  uint32_t j = 0;
  for (; j + 16 <= n; j += 16) {
    const __m512i v = _mm512_loadu_si512(step + j);
    if (!smallSteps && _mm512_test_epi32_mask(v, bigStep) != 0) break;
    const __m512i sum = RunningSumAvx512(v);
    __m512i pv = _mm512_add_epi32(start, _mm512_sub_epi32(sum, v));
    __m512i fr = _mm512_srai_epi32(pv, 15);
    // Past the loop end: this sample and all after it go back once.
    const __mmask16 over = _mm512_cmpgt_epi32_mask(fr, endV);
    if (over != 0) {
      pv = _mm512_mask_sub_epi32(pv, over, pv, back);
      fr = _mm512_srai_epi32(pv, 15);
      if (_mm512_cmpgt_epi32_mask(fr, endV) != 0) break;
    }
    const __m512i ix = _mm512_add_epi32(fr, startV);
    const __mmask16 atEnd = _mm512_cmpeq_epi32_mask(fr, endV);
    const __m512i i1 = _mm512_mask_blend_epi32(atEnd, _mm512_add_epi32(ix, one), startV);
    if (_mm512_cmpgt_epi32_mask(one, _mm512_min_epi32(ix, i1)) != 0) break;
    __m512i pw, nw;
    if (over == 0 && atEnd == 0) {
      if (window) PairsInWindowAvx512(wave, _mm_cvtsi128_si32(_mm512_castsi512_si128(ix)), ix, pw, nw);
      else PairsAvx512(wave, size, ix, pw, nw);
    } else {
      // (prev, w0) at frame i0 - 1, and w1 from the pair at frame i1 - 1.
      pw = _mm512_i32gather_epi32(_mm512_sub_epi32(ix, one), words, 2);
      nw = _mm512_mask_blend_epi16(0x55555555, _mm512_i32gather_epi32(_mm512_sub_epi32(i1, one), words, 2),
                                   _mm512_srli_epi32(pw, 16));
    }
    const __m512i x = QuadraticAvx512(pw, nw, _mm512_and_si512(pv, kFrac));
    _mm512_storeu_ps(in + j, _mm512_mul_ps(_mm512_loadu_ps(amp + j), _mm512_cvtepi32_ps(x)));
    start = _mm512_add_epi32(_mm512_permutexvar_epi32(last, pv), _mm512_permutexvar_epi32(last, v));
  }
  wf = (int64_t{sLoop} << 15) + _mm_cvtsi128_si32(_mm512_castsi512_si128(start));
  return j;
}

/// The loop interpolation in the widest form: sixteen at a time where
/// AVX-512 runs, then eight; answers the samples done and moves wf.
/// `maxStep`, when given, bounds every step.
inline uint32_t InterpolateLoopWide(const int16_t* wave, int64_t size, int64_t& wf, const uint32_t* step,
                                    const float* amp, uint32_t n, int32_t sLoop, int32_t eLoop, float* in,
                                    uint64_t maxStep = kNoBound) {
  uint32_t j = 0;
  if (HaveAvx512()) j = InterpolateLoopAvx512(wave, size, wf, step, amp, n, sLoop, eLoop, in, maxStep);
  return j + InterpolateLoopAvx2(wave, size, wf, step + j, amp + j, n - j, sLoop, eLoop, in + j);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

/// The stepped interpolation in the widest form: sixteen at a time where
/// AVX-512 runs, then eight; answers the samples done (a multiple of 8)
/// and moves wf past them. `maxStep`, when given, bounds every step.
inline uint32_t InterpolateStepsWide(const int16_t* wave, int64_t size, int64_t& wf, const uint32_t* step,
                                     const float* amp, uint32_t n, float* in, uint64_t maxStep = kNoBound) {
  uint32_t j = 0;
  if (HaveAvx512()) j = InterpolateStepsAvx512(wave, size, wf, step, amp, n, in, maxStep);
  return j + InterpolateStepsAvx2(wave, size, wf, step + j, amp + j, n - j, in + j);
}
#endif

/// Interpolates n samples at positions wf, wf + step, ... (none of them
/// past the loop end, where i1 becomes sLoop, or past the end of a one-shot
/// sample), each scaled by its level (amp[j] with kEach, else amp[0]), into
/// in[0..n); frames below `size` may be read.
template <bool kEach>
inline void InterpolateEven(const int16_t* wave, int64_t size, int64_t wf, int64_t step, uint32_t n, int32_t eLoop,
                            int32_t sLoop, const float* amp, float* in) {
  const auto ampAt = [amp](uint32_t j) { return static_cast<double>(kEach ? amp[j] : amp[0]); };
  if (n == 0) return;
  // The vector forms count positions from the run's first frame in 32 bits.
  if (step < 0 || step >= (int64_t{1} << 24) || static_cast<uint64_t>(step) * (n - 1) + 32767 > 0xFFFFFFFFu) {
    for (uint32_t j = 0; j < n; ++j) {
      const int32_t i0 = static_cast<int32_t>(wf >> 15);
      const int32_t i1 = i0 == eLoop ? sLoop : i0 + 1;
      in[j] = static_cast<float>(ampAt(j) * Interpolate(wave, i0, i1, static_cast<int32_t>(wf & 0x7FFF)));
      wf += step;
    }
    return;
  }
  // Positions relative to the stretch start fit 32 bits.
  const int32_t baseIx = static_cast<int32_t>(wf >> 15);
  const uint32_t inc = static_cast<uint32_t>(step);
  uint32_t pos = static_cast<uint32_t>(wf & 0x7FFF);
  uint32_t j = 0;
#ifdef VSTKLM_SSE2
  // Four (or eight) samples at a time. (Amp times a sample value is exact
  // in double, so the Single product is the correctly rounded one.)
  // Samples whose frame is the first (no predecessor) or the loop end
  // (successor: the loop start) are left to the one-by-one loop below.
  const uint32_t lastIx = static_cast<uint32_t>(baseIx) + ((pos + (n - 1) * inc) >> 15);
  int64_t safe = n;  // leading samples the vector forms may take
  if (eLoop >= 0 && lastIx >= static_cast<uint32_t>(eLoop)) {
    // Only the samples before the first one at the loop end.
    const int64_t x = (int64_t{eLoop - baseIx} << 15) - pos;
    safe = x <= 0 ? 0 : (inc == 0 ? int64_t{n} : std::min<int64_t>(n, (x + inc - 1) / inc));
  }
  if (baseIx <= 0) safe = 0;
#ifdef VSTKLM_AVX2_KERNELS
  if (safe >= 16 && HaveAvx512()) {
    const uint32_t count = static_cast<uint32_t>(safe / 16);
    InterpolateSixteensAvx512<kEach>(wave, size, baseIx, pos, inc, amp, count, in);
    j = 16 * count;
    pos += j * inc;
  }
  if (safe - j >= 8 && HaveAvx2()) {
    const uint32_t octs = static_cast<uint32_t>((safe - j) / 8);
    InterpolateOctsAvx2<kEach>(wave, size, baseIx, pos, inc, kEach ? amp + j : amp, octs, in + j);
    j += 8 * octs;
    pos += 8 * octs * inc;
  }
#endif
  const uint32_t quads = static_cast<uint32_t>((safe - j) / 4);
  if (quads > 0) {
    const __m128i kFrac = _mm_set1_epi32(0x7FFF);
    const __m128i base = _mm_set1_epi32(baseIx);
    const __m128i step4 = _mm_set1_epi32(static_cast<int32_t>(4 * inc));
    const __m128 ampV = _mm_set1_ps(*amp);
    __m128i pv = _mm_set_epi32(static_cast<int32_t>(pos + 3 * inc), static_cast<int32_t>(pos + 2 * inc),
                               static_cast<int32_t>(pos + inc), static_cast<int32_t>(pos));
    const uint32_t start = j;
    for (uint32_t qd = 0; qd < quads; ++qd, j += 4) {
      const __m128i ix = _mm_add_epi32(base, _mm_srli_epi32(pv, 15));
      const __m128i f = _mm_and_si128(pv, kFrac);
      const int32_t a0 = _mm_cvtsi128_si32(ix);
      const int32_t a1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(ix, 1));
      const int32_t a2 = _mm_cvtsi128_si32(_mm_shuffle_epi32(ix, 2));
      const int32_t a3 = _mm_cvtsi128_si32(_mm_shuffle_epi32(ix, 3));
      int32_t p0, p1, p2, p3, n0, n1, n2, n3;
      std::memcpy(&p0, wave + a0 - 1, 4);  // (prev, w0)
      std::memcpy(&p1, wave + a1 - 1, 4);
      std::memcpy(&p2, wave + a2 - 1, 4);
      std::memcpy(&p3, wave + a3 - 1, 4);
      std::memcpy(&n0, wave + a0, 4);  // (w0, w1)
      std::memcpy(&n1, wave + a1, 4);
      std::memcpy(&n2, wave + a2, 4);
      std::memcpy(&n3, wave + a3, 4);
      const __m128i pw = _mm_unpacklo_epi64(_mm_unpacklo_epi32(_mm_cvtsi32_si128(p0), _mm_cvtsi32_si128(p1)),
                                            _mm_unpacklo_epi32(_mm_cvtsi32_si128(p2), _mm_cvtsi32_si128(p3)));
      const __m128i nw = _mm_unpacklo_epi64(_mm_unpacklo_epi32(_mm_cvtsi32_si128(n0), _mm_cvtsi32_si128(n1)),
                                            _mm_unpacklo_epi32(_mm_cvtsi32_si128(n2), _mm_cvtsi32_si128(n3)));
      const __m128i x = QuadraticSse2(pw, _mm_srai_epi32(nw, 16), f);
      _mm_storeu_ps(in + j, _mm_mul_ps(kEach ? _mm_loadu_ps(amp + j) : ampV, _mm_cvtepi32_ps(x)));
      pv = _mm_add_epi32(pv, step4);
    }
    pos += (j - start) * inc;
  }
#endif
  for (; j < n; ++j) {
    const int32_t i0 = baseIx + static_cast<int32_t>(pos >> 15);
    const int32_t i1 = i0 == eLoop ? sLoop : i0 + 1;
    in[j] = static_cast<float>(ampAt(j) * Interpolate(wave, i0, i1, static_cast<int32_t>(pos & 0x7FFF)));
    pos += inc;
  }
}

/// InterpolateEven at one level for the whole run.
inline void InterpolateRun(const int16_t* wave, int64_t size, int64_t wf, int64_t step, uint32_t n, int32_t eLoop,
                           int32_t sLoop, float amp, float* in) {
  InterpolateEven<false>(wave, size, wf, step, n, eLoop, sLoop, &amp, in);
}

/// InterpolateEven with each sample's own level amp[j].
inline void InterpolateRunLevels(const int16_t* wave, int64_t size, int64_t wf, int64_t step, uint32_t n,
                                 int32_t eLoop, int32_t sLoop, const float* amp, float* in) {
  InterpolateEven<true>(wave, size, wf, step, n, eLoop, sLoop, amp, in);
}

#ifdef VSTKLM_AVX2_KERNELS
/// The vector part of InterpolateAt eight at a time; answers the samples
/// done (the rest is for the caller).
VSTKLM_TARGET_AVX2 inline uint32_t InterpolateAtAvx2(const int16_t* wave, const int32_t* i0, const int32_t* i1,
                                                     const int32_t* frac, const float* amp, uint32_t n, float* in) {
  const __m256i one = _mm256_set1_epi32(1), ones = _mm256_set1_epi32(-1);
  const int* words = reinterpret_cast<const int*>(wave);  // 32-bit reads at 16-bit steps
  uint32_t j = 0;
  for (; j + 8 <= n; j += 8) {
    const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(i0 + j));
    const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(i1 + j));
    // Frame 0 as i0 (no frame before it) or as i1 (a loop from the start):
    // one by one.
    if (!_mm256_testz_si256(_mm256_cmpgt_epi32(one, _mm256_min_epi32(a0, a1)), ones)) {
      for (uint32_t k = j; k < j + 8; ++k)
        in[k] = static_cast<float>(static_cast<double>(amp[k]) * Interpolate(wave, i0[k], i1[k], frac[k]));
      continue;
    }
    // (prev, w0) at frame i0 - 1, and w1 from the pair at frame i1 - 1.
    const __m256i pw = _mm256_mask_i32gather_epi32(ones, words, _mm256_sub_epi32(a0, one), ones, 2);
    const __m256i nw = WithW0(pw, _mm256_mask_i32gather_epi32(ones, words, _mm256_sub_epi32(a1, one), ones, 2));
    const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(frac + j));
    const __m256i x = QuadraticAvx2(pw, nw, f);
    _mm256_storeu_ps(in + j, _mm256_mul_ps(_mm256_loadu_ps(amp + j), _mm256_cvtepi32_ps(x)));
  }
  return j;
}
#endif

/// in[j] := Single(amp[j] * the sample value at (i0[j], frac[j]) with
/// successor i1[j]) for j < n: the same as Interpolate one by one.
inline void InterpolateAt(const int16_t* wave, const int32_t* i0, const int32_t* i1, const int32_t* frac,
                          const float* amp, uint32_t n, float* in) {
  uint32_t j = 0;
#ifdef VSTKLM_AVX2_KERNELS
  if (HaveAvx2()) j = InterpolateAtAvx2(wave, i0, i1, frac, amp, n, in);
#endif
#ifdef VSTKLM_SSE2
  for (; j + 4 <= n; j += 4) {
    const int32_t a0 = i0[j], a1 = i0[j + 1], a2 = i0[j + 2], a3 = i0[j + 3];
    if (a0 <= 0 || a1 <= 0 || a2 <= 0 || a3 <= 0) {
      for (uint32_t k = j; k < j + 4; ++k)
        in[k] = static_cast<float>(static_cast<double>(amp[k]) * Interpolate(wave, i0[k], i1[k], frac[k]));
      continue;
    }
    int32_t p0, p1, p2, p3;
    std::memcpy(&p0, wave + a0 - 1, 4);  // (prev, w0)
    std::memcpy(&p1, wave + a1 - 1, 4);
    std::memcpy(&p2, wave + a2 - 1, 4);
    std::memcpy(&p3, wave + a3 - 1, 4);
    const __m128i pw = _mm_unpacklo_epi64(_mm_unpacklo_epi32(_mm_cvtsi32_si128(p0), _mm_cvtsi32_si128(p1)),
                                          _mm_unpacklo_epi32(_mm_cvtsi32_si128(p2), _mm_cvtsi32_si128(p3)));
    const __m128i w1 = _mm_setr_epi32(wave[i1[j]], wave[i1[j + 1]], wave[i1[j + 2]], wave[i1[j + 3]]);
    const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frac + j));
    const __m128i x = QuadraticSse2(pw, w1, f);
    _mm_storeu_ps(in + j, _mm_mul_ps(_mm_loadu_ps(amp + j), _mm_cvtepi32_ps(x)));
  }
#endif
  for (; j < n; ++j)
    in[j] = static_cast<float>(static_cast<double>(amp[j]) * Interpolate(wave, i0[j], i1[j], frac[j]));
}

/// cents[j] := Single(Single(Single(e[j] * de) + v[j] * dv) + l[j] * dl)
/// for j < n (up to the sign of a zero): the pitch modulation of n samples
/// from the modulation envelope, vibrato and modulation LFO values and
/// their depths.
#ifdef VSTKLM_AVX2_KERNELS
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"  // (the compiler's 512-bit conversions)
#endif
/// Eight cents of Single depths (envelope depth `fde` as a Single).
VSTKLM_TARGET_AVX512 inline __m256 PitchCentsEightAvx512(__m256 e, __m256 v, __m256 l, __m256 fde, __m512d dv,
                                                        __m512d dl) {
  const __m512d c1 = _mm512_cvtps_pd(_mm256_mul_ps(e, fde));
  const __m512d c2 = _mm512_cvtps_pd(_mm512_cvtpd_ps(_mm512_fmadd_pd(_mm512_cvtps_pd(v), dv, c1)));
  return _mm512_cvtpd_ps(_mm512_fmadd_pd(_mm512_cvtps_pd(l), dl, c2));
}

/// PitchCentsRun eight at a time with 512-bit vectors; answers the
/// elements done: with Single depths all of them, and then `span`, where
/// given, takes their least and largest.
VSTKLM_TARGET_AVX512 inline uint32_t PitchCentsRunAvx512(const float* e, const float* v, const float* l, double de,
                                                         double dv, double dl, uint32_t n, float* cents,
                                                         TValueSpan* span = nullptr) {
  const __m512d vde = _mm512_set1_pd(de), vdv = _mm512_set1_pd(dv), vdl = _mm512_set1_pd(dl);
  uint32_t j = 0;
  if (IsSingle(de) && IsSingle(dv) && IsSingle(dl)) {
    // Single depths (every whole-cent depth): the product of two Singles is
    // exact in double, so rounding it to Single is the Single product, and
    // a fused multiply-add rounds the sum exactly as the product and the
    // sum taken one after the other. All n are done, the last few under a
    // mask, and the least and largest result are taken on the way.
    const __m256 fde = _mm256_set1_ps(static_cast<float>(de));
    constexpr float kInf = std::numeric_limits<float>::infinity();
    __m256 lo = _mm256_set1_ps(kInf), hi = _mm256_set1_ps(-kInf);
    __m256 nan = _mm256_setzero_ps();
    for (; j + 8 <= n; j += 8) {
      const __m256 c =
          PitchCentsEightAvx512(_mm256_loadu_ps(e + j), _mm256_loadu_ps(v + j), _mm256_loadu_ps(l + j), fde, vdv, vdl);
      _mm256_storeu_ps(cents + j, c);
      lo = _mm256_min_ps(lo, c);
      hi = _mm256_max_ps(hi, c);
      nan = _mm256_or_ps(nan, _mm256_cmp_ps(c, c, _CMP_UNORD_Q));
    }
    if (j < n) {
      const auto lanes = static_cast<__mmask16>((1u << (n - j)) - 1);
      const __m256 ev = _mm512_castps512_ps256(_mm512_maskz_loadu_ps(lanes, e + j));
      const __m256 vv = _mm512_castps512_ps256(_mm512_maskz_loadu_ps(lanes, v + j));
      const __m256 lv = _mm512_castps512_ps256(_mm512_maskz_loadu_ps(lanes, l + j));
      _mm512_mask_storeu_ps(cents + j, lanes, _mm512_castps256_ps512(PitchCentsEightAvx512(ev, vv, lv, fde, vdv, vdl)));
    }
    if (span != nullptr) {
      alignas(32) float l8[8], h8[8];
      _mm256_store_ps(l8, lo);
      _mm256_store_ps(h8, hi);
      float least = l8[0], most = h8[0];
      for (int k = 1; k < 8; ++k) least = std::min(least, l8[k]), most = std::max(most, h8[k]);
      bool known = _mm256_movemask_ps(nan) == 0;
      for (uint32_t k = j; k < n; ++k) {
        known = known && cents[k] == cents[k];
        least = std::min(least, cents[k]), most = std::max(most, cents[k]);
      }
      *span = TValueSpan{least, most, known && n > 0};
    }
    return n;
  }
  if (IsSingle(de)) {
    // A Single envelope depth.
    const __m256 fde = _mm256_set1_ps(static_cast<float>(de));
    for (; j + 8 <= n; j += 8) {
      const __m512d c1 = _mm512_cvtps_pd(_mm256_mul_ps(_mm256_loadu_ps(e + j), fde));
      const __m512d c2 = _mm512_cvtps_pd(
          _mm512_cvtpd_ps(_mm512_add_pd(c1, _mm512_mul_pd(_mm512_cvtps_pd(_mm256_loadu_ps(v + j)), vdv))));
      _mm256_storeu_ps(cents + j,
                       _mm512_cvtpd_ps(_mm512_add_pd(c2, _mm512_mul_pd(_mm512_cvtps_pd(_mm256_loadu_ps(l + j)), vdl))));
    }
    return j;
  }
  for (; j + 8 <= n; j += 8) {
    const __m512d c1 = _mm512_cvtps_pd(_mm512_cvtpd_ps(_mm512_mul_pd(_mm512_cvtps_pd(_mm256_loadu_ps(e + j)), vde)));
    const __m512d c2 = _mm512_cvtps_pd(
        _mm512_cvtpd_ps(_mm512_add_pd(c1, _mm512_mul_pd(_mm512_cvtps_pd(_mm256_loadu_ps(v + j)), vdv))));
    _mm256_storeu_ps(cents + j,
                     _mm512_cvtpd_ps(_mm512_add_pd(c2, _mm512_mul_pd(_mm512_cvtps_pd(_mm256_loadu_ps(l + j)), vdl))));
  }
  return j;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

/// PitchCentsRun four at a time (eight where AVX-512 runs); answers the
/// elements done.
VSTKLM_TARGET_AVX2 inline uint32_t PitchCentsRunAvx2(const float* e, const float* v, const float* l, double de,
                                                     double dv, double dl, uint32_t n, float* cents,
                                                     TValueSpan* span = nullptr) {
  const __m256d vde = _mm256_set1_pd(de), vdv = _mm256_set1_pd(dv), vdl = _mm256_set1_pd(dl);
  uint32_t j = HaveAvx512() ? PitchCentsRunAvx512(e, v, l, de, dv, dl, n, cents, span) : 0;
  for (; j + 4 <= n; j += 4) {
    const __m256d c1 = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(e + j)), vde)));
    const __m256d c2 = _mm256_cvtps_pd(
        _mm256_cvtpd_ps(_mm256_add_pd(c1, _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(v + j)), vdv))));
    _mm_storeu_ps(cents + j,
                  _mm256_cvtpd_ps(_mm256_add_pd(c2, _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(l + j)), vdl))));
  }
  return j;
}
#endif

/// cents[j] := Single(x[j] * d) for j < n.
inline void ScaledRun(const float* x, double d, uint32_t n, float* cents) {
  const auto single = static_cast<float>(d);
  if (static_cast<double>(single) == d) {
    // A Single depth: the product of two Singles is exact in double, so
    // rounding it to Single is the Single product (no conversions).
    for (uint32_t j = 0; j < n; ++j) cents[j] = x[j] * single;
    return;
  }
  for (uint32_t j = 0; j < n; ++j) cents[j] = static_cast<float>(static_cast<double>(x[j]) * d);
}

inline void PitchCentsRun(const float* e, const float* v, const float* l, double de, double dv, double dl,
                          uint32_t n, float* cents, TValueSpan* span = nullptr) {
  if (span != nullptr) *span = TValueSpan{};  // (unless a loop below takes it)
  // With one depth alone the other terms are zeros (the values are finite),
  // which leave the sum as it is but for the sign of a zero, and a zero of
  // either sign gives the same pitch factor.
  const int terms = (de != 0.0) + (dv != 0.0) + (dl != 0.0);
  if (terms <= 1) {
    if (de != 0.0) return ScaledRun(e, de, n, cents);
    if (dl != 0.0) return ScaledRun(l, dl, n, cents);
    return ScaledRun(v, dv, n, cents);
  }
  uint32_t j = 0;
#ifdef VSTKLM_AVX2_KERNELS
  if (HaveAvx2()) j = PitchCentsRunAvx2(e, v, l, de, dv, dl, n, cents, span);
#endif
#ifdef VSTKLM_SSE2
  const __m128d vde = _mm_set1_pd(de), vdv = _mm_set1_pd(dv), vdl = _mm_set1_pd(dl);
  for (; j + 2 <= n; j += 2) {
    const __m128d ed = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(e + j))));
    const __m128d vd = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + j))));
    const __m128d ld = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(l + j))));
    const __m128d c1 = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_mul_pd(ed, vde)));
    const __m128d c2 = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_add_pd(c1, _mm_mul_pd(vd, vdv))));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(cents + j),
                     _mm_castps_si128(_mm_cvtpd_ps(_mm_add_pd(c2, _mm_mul_pd(ld, vdl)))));
  }
#endif
  for (; j < n; ++j) {
    const float c1 = static_cast<float>(static_cast<double>(e[j]) * de);
    const float c2 = static_cast<float>(static_cast<double>(c1) + static_cast<double>(v[j]) * dv);
    cents[j] = static_cast<float>(static_cast<double>(c2) + static_cast<double>(l[j]) * dl);
  }
}

/// The most a voice hands to the mix, in 16-bit sample units: 8 times
/// full scale (+18 dBFS), far above what any voice of a sane render reaches.
constexpr double kVoiceLevelBound = 262144.0;
/// The largest filter position of a voice whose gains are zero or tiny
/// (2^40): it keeps the state finite when the level bound cannot.
constexpr double kFilterPositionCap = 1099511627776.0;

/// The largest filter position of a voice with filter gain `gain` and mix
/// gains volL and volR: the position at which the voice would hand more
/// than kVoiceLevelBound to the mix.
///
/// The resonator's coefficients change from one sample to the next when
/// its cutoff moves, and its state does not follow: a jump from a high
/// cutoff to a low one turns the state's fast swing into a slow one up to
/// a thousand times larger. At high resonance little of that decays
/// before the next jump (at the lowest cutoffs the damping rounds to
/// none), so a cutoff jumping back and forth makes the state grow without
/// end. Sane voices stay far below the limit; a runaway reaches it.
inline float FilterLimit(float gain, float volL, float volR) {
  const double g = static_cast<double>(std::fabs(gain)) * std::max(std::fabs(volL), std::fabs(volR));
  const double limit = g > kVoiceLevelBound / kFilterPositionCap ? kVoiceLevelBound / g : kFilterPositionCap;
  return static_cast<float>(limit);
}

/// One sample of the voice filter: velocity h0 and position h1 follow the
/// input x with the coefficients c and r; answers the output. A position
/// that leaves [-limit, limit] (or is not a number) has run away: the
/// filter starts again from rest and the sample is 0.
inline float FilterStep(float& h0, float& h1, float x, double c, double r, float gain, float limit) {
  const float t = static_cast<float>(static_cast<double>(h0) + (static_cast<double>(x) - h1) * c);
  const float p = static_cast<float>(static_cast<double>(h1) + t);
  if (std::fabs(p) <= limit) {
    h1 = p;
    h0 = static_cast<float>(static_cast<double>(t) * r);
  } else {
    h0 = 0.0f;
    h1 = 0.0f;
  }
  return gain * h1;
}

/// A voice filter's state as the filter loops see it.
///
/// The side-by-side loops run the filter without its limit, which would
/// lengthen every lane's dependency chain; beside it they only note in
/// `away` whether a lane's position passed the limit. Until it does, their
/// results are the rule's. A lane marked away is run again from its state
/// before the loop with FilterOne, which keeps the limit.
struct TFilterLane {
  float h0, h1;  ///< velocity and position states
  float c, r;    ///< coefficients when they are constant over the frames
  float gain;
  float limit;    ///< the voice's FilterLimit
  uint32_t away;  ///< set by the side-by-side loops: the position passed the limit
};

/// One lane's filter over frames [from, to), one sample at a time, with
/// coefficient arrays (or, when they are null, the lane's own).
inline void FilterOne(TFilterLane& l, const float* in, const float* cArr, const float* rArr, uint32_t from,
                      uint32_t to, float* out) {
  float h0 = l.h0, h1 = l.h1;
  for (uint32_t i = from; i < to; ++i) {
    const double c = cArr ? cArr[i] : l.c;
    const double r = rArr ? rArr[i] : l.r;
    out[i] = FilterStep(h0, h1, in[i], c, r, l.gain, l.limit);
  }
  l.h0 = h0;
  l.h1 = h1;
}

#ifdef VSTKLM_SSE2
/// Frames 0..3 of two lanes as four (lane a, lane b) pairs: doubles, or
/// Singles in the low half.
inline void Pairs(const float* a, const float* b, __m128d* out) {
  const __m128 va = _mm_loadu_ps(a), vb = _mm_loadu_ps(b);
  const __m128 lo = _mm_unpacklo_ps(va, vb), hi = _mm_unpackhi_ps(va, vb);
  out[0] = _mm_cvtps_pd(lo);
  out[1] = _mm_cvtps_pd(_mm_movehl_ps(lo, lo));
  out[2] = _mm_cvtps_pd(hi);
  out[3] = _mm_cvtps_pd(_mm_movehl_ps(hi, hi));
}
inline void PairsSingle(const float* a, const float* b, __m128* out) {
  const __m128 va = _mm_loadu_ps(a), vb = _mm_loadu_ps(b);
  const __m128 lo = _mm_unpacklo_ps(va, vb), hi = _mm_unpackhi_ps(va, vb);
  out[0] = lo;
  out[1] = _mm_movehl_ps(lo, lo);
  out[2] = hi;
  out[3] = _mm_movehl_ps(hi, hi);
}
#endif

/// The filters of 2 * pairs lanes over frames [from, to), four frames at a
/// time, the lanes' dependency chains interleaved; coefficient arrays per
/// lane when `arrays`, else the lanes' constant coefficients. Answers the
/// first frame not filtered (the rest is for FilterOne). Runs without the
/// limit and marks the lanes whose position passed it `away`.
///
/// The three steps that are single operations on Singles (h1 + h0, h0 * r
/// and the gain times h1) are done in Single arithmetic, which rounds
/// exactly as the double operation followed by rounding to Single; only
/// h0 + (x - h1) * c needs double intermediates.
template <int pairs, bool arrays>
uint32_t FilterLanes(TFilterLane* lanes, float* const* in, float* const* cArr, float* const* rArr, uint32_t from,
                     uint32_t to, float* const* out) {
#ifdef VSTKLM_SSE2
  __m128 h0[pairs], h1[pairs], rr[pairs];
  __m128 gain[pairs], limit[pairs], peak[pairs];
  __m128d cc[pairs];
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  for (int p = 0; p < pairs; ++p) {
    const TFilterLane &la = lanes[2 * p], &lb = lanes[2 * p + 1];
    h0[p] = _mm_setr_ps(la.h0, lb.h0, 0.0f, 0.0f);
    h1[p] = _mm_setr_ps(la.h1, lb.h1, 0.0f, 0.0f);
    rr[p] = _mm_setr_ps(la.r, lb.r, 0.0f, 0.0f);
    gain[p] = _mm_setr_ps(la.gain, lb.gain, 0.0f, 0.0f);
    limit[p] = _mm_setr_ps(la.limit, lb.limit, 0.0f, 0.0f);
    peak[p] = _mm_setzero_ps();
    cc[p] = _mm_set_pd(lb.c, la.c);
  }
  uint32_t i = from;
  for (; i + 4 <= to; i += 4) {
    // Four frames of every pair: the inputs first, then the pairs' chains
    // a frame at a time, so that independent work lies side by side.
    __m128d x[pairs][4], c[pairs][4];
    __m128 r[pairs][4], o[pairs][4];
    for (int p = 0; p < pairs; ++p) {
      const int a = 2 * p, b = 2 * p + 1;
      Pairs(in[a] + i, in[b] + i, x[p]);
      if constexpr (arrays) {
        Pairs(cArr[a] + i, cArr[b] + i, c[p]);
        PairsSingle(rArr[a] + i, rArr[b] + i, r[p]);
      } else {
        for (int j = 0; j < 4; ++j) c[p][j] = cc[p], r[p][j] = rr[p];
      }
    }
    for (int j = 0; j < 4; ++j) {
      for (int p = 0; p < pairs; ++p) {
        const __m128 t = _mm_cvtpd_ps(
            _mm_add_pd(_mm_cvtps_pd(h0[p]), _mm_mul_pd(_mm_sub_pd(x[p][j], _mm_cvtps_pd(h1[p])), c[p][j])));
        h1[p] = _mm_add_ps(h1[p], t);
        h0[p] = _mm_mul_ps(t, r[p][j]);
        o[p][j] = _mm_mul_ps(gain[p], h1[p]);
        peak[p] = _mm_max_ps(peak[p], _mm_and_ps(h1[p], magnitude));
      }
    }
    for (int p = 0; p < pairs; ++p) {
      const int a = 2 * p, b = 2 * p + 1;
      const __m128 o01 = _mm_movelh_ps(o[p][0], o[p][1]);  // a0 b0 a1 b1
      const __m128 o23 = _mm_movelh_ps(o[p][2], o[p][3]);  // a2 b2 a3 b3
      _mm_storeu_ps(out[a] + i, _mm_shuffle_ps(o01, o23, _MM_SHUFFLE(2, 0, 2, 0)));
      _mm_storeu_ps(out[b] + i, _mm_shuffle_ps(o01, o23, _MM_SHUFFLE(3, 1, 3, 1)));
    }
  }
  for (int p = 0; p < pairs; ++p) {
    alignas(16) float s0[4], s1[4];
    _mm_store_ps(s0, h0[p]);
    _mm_store_ps(s1, h1[p]);
    const int a = _mm_movemask_ps(_mm_cmpnle_ps(peak[p], limit[p]));
    lanes[2 * p].h0 = s0[0];
    lanes[2 * p + 1].h0 = s0[1];
    lanes[2 * p].h1 = s1[0];
    lanes[2 * p + 1].h1 = s1[1];
    lanes[2 * p].away |= a & 1;
    lanes[2 * p + 1].away |= a >> 1 & 1;
  }
  return i;
#else
  (void)lanes, (void)in, (void)cArr, (void)rArr, (void)to, (void)out;
  return from;
#endif
}

/// Adds n output frames of one voice into its channel buffers; a frame
/// whose output is exactly 0 leaves the buffers untouched.
inline void MixVoice(const float* out, uint32_t n, double volL, double volR, float* bufL, float* bufR) {
  uint32_t i = 0;
#ifdef VSTKLM_SSE2
  const __m128d vl = _mm_set1_pd(volL), vr = _mm_set1_pd(volR);
  const __m128 zero = _mm_setzero_ps();
  for (; i + 4 <= n; i += 4) {
    const __m128 o = _mm_loadu_ps(out + i), l = _mm_loadu_ps(bufL + i), r = _mm_loadu_ps(bufR + i);
    const __m128d o0 = _mm_cvtps_pd(o), o1 = _mm_cvtps_pd(_mm_movehl_ps(o, o));
    const __m128 nl = _mm_movelh_ps(_mm_cvtpd_ps(_mm_add_pd(_mm_cvtps_pd(l), _mm_mul_pd(vl, o0))),
                                    _mm_cvtpd_ps(_mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(l, l)), _mm_mul_pd(vl, o1))));
    const __m128 nr = _mm_movelh_ps(_mm_cvtpd_ps(_mm_add_pd(_mm_cvtps_pd(r), _mm_mul_pd(vr, o0))),
                                    _mm_cvtpd_ps(_mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(r, r)), _mm_mul_pd(vr, o1))));
    const __m128 keep = _mm_cmpeq_ps(o, zero);
    _mm_storeu_ps(bufL + i, _mm_or_ps(_mm_and_ps(keep, l), _mm_andnot_ps(keep, nl)));
    _mm_storeu_ps(bufR + i, _mm_or_ps(_mm_and_ps(keep, r), _mm_andnot_ps(keep, nr)));
  }
#endif
  for (; i < n; ++i) {
    const float o = out[i];
    if (o != 0.0f) {
      bufL[i] = static_cast<float>(static_cast<double>(bufL[i]) + volL * o);
      bufR[i] = static_cast<float>(static_cast<double>(bufR[i]) + volR * o);
    }
  }
}

/// MixVoice for one of the two buffers: adds vol * out into buf where the
/// output is not 0. Answers whether some output is not finite.
inline bool MixSideOneByOne(const float* out, uint32_t n, double vol, float* buf) {
  bool nonFinite = false;
  for (uint32_t i = 0; i < n; ++i) {
    const float o = out[i];
    nonFinite = nonFinite || !std::isfinite(o);
    if (o != 0.0f) buf[i] = static_cast<float>(static_cast<double>(buf[i]) + vol * o);
  }
  return nonFinite;
}

#ifdef VSTKLM_AVX2_KERNELS
/// FilterLanes for 4 * quads lanes with 256-bit vectors: four lanes per
/// vector, the same operations in the same order.
template <int quads, bool arrays>
VSTKLM_TARGET_AVX2 uint32_t FilterLanesAvx2(TFilterLane* lanes, float* const* in, float* const* cArr,
                                            float* const* rArr, uint32_t from, uint32_t to, float* const* out) {
  __m128 h0[quads], h1[quads], rr[quads];
  __m128 gain[quads], limit[quads], peak[quads];
  __m256d cc[quads];
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  for (int p = 0; p < quads; ++p) {
    const TFilterLane* l = lanes + 4 * p;
    h0[p] = _mm_setr_ps(l[0].h0, l[1].h0, l[2].h0, l[3].h0);
    h1[p] = _mm_setr_ps(l[0].h1, l[1].h1, l[2].h1, l[3].h1);
    rr[p] = _mm_setr_ps(l[0].r, l[1].r, l[2].r, l[3].r);
    gain[p] = _mm_setr_ps(l[0].gain, l[1].gain, l[2].gain, l[3].gain);
    limit[p] = _mm_setr_ps(l[0].limit, l[1].limit, l[2].limit, l[3].limit);
    peak[p] = _mm_setzero_ps();
    cc[p] = _mm256_setr_pd(l[0].c, l[1].c, l[2].c, l[3].c);
  }
  uint32_t i = from;
  for (; i + 4 <= to; i += 4) {
    // Four frames of every quad: the inputs turned frame by frame, then the
    // quads' chains a frame at a time, so that independent work lies side
    // by side in the instruction stream.
    __m128 xs[quads][4], cs[quads][4], rs[quads][4], o[quads][4];
    for (int p = 0; p < quads; ++p) {
      const int a = 4 * p;
      for (int k = 0; k < 4; ++k) xs[p][k] = _mm_loadu_ps(in[a + k] + i);
      _MM_TRANSPOSE4_PS(xs[p][0], xs[p][1], xs[p][2], xs[p][3]);  // xs[p][j]: frame j of the four lanes
      if constexpr (arrays) {
        for (int k = 0; k < 4; ++k) cs[p][k] = _mm_loadu_ps(cArr[a + k] + i);
        _MM_TRANSPOSE4_PS(cs[p][0], cs[p][1], cs[p][2], cs[p][3]);
        for (int k = 0; k < 4; ++k) rs[p][k] = _mm_loadu_ps(rArr[a + k] + i);
        _MM_TRANSPOSE4_PS(rs[p][0], rs[p][1], rs[p][2], rs[p][3]);
      }
    }
    for (int j = 0; j < 4; ++j) {
      for (int p = 0; p < quads; ++p) {
        const __m256d c = arrays ? _mm256_cvtps_pd(cs[p][j]) : cc[p];
        const __m128 r = arrays ? rs[p][j] : rr[p];
        const __m128 t = _mm256_cvtpd_ps(_mm256_add_pd(
            _mm256_cvtps_pd(h0[p]), _mm256_mul_pd(_mm256_sub_pd(_mm256_cvtps_pd(xs[p][j]), _mm256_cvtps_pd(h1[p])), c)));
        h1[p] = _mm_add_ps(h1[p], t);
        h0[p] = _mm_mul_ps(t, r);
        o[p][j] = _mm_mul_ps(gain[p], h1[p]);
        peak[p] = _mm_max_ps(peak[p], _mm_and_ps(h1[p], magnitude));
      }
    }
    for (int p = 0; p < quads; ++p) {
      const int a = 4 * p;
      _MM_TRANSPOSE4_PS(o[p][0], o[p][1], o[p][2], o[p][3]);
      for (int k = 0; k < 4; ++k) _mm_storeu_ps(out[a + k] + i, o[p][k]);
    }
  }
  for (int p = 0; p < quads; ++p) {
    alignas(16) float s0[4], s1[4];
    _mm_store_ps(s0, h0[p]);
    _mm_store_ps(s1, h1[p]);
    const int a = _mm_movemask_ps(_mm_cmpnle_ps(peak[p], limit[p]));
    for (int k = 0; k < 4; ++k) lanes[4 * p + k].h0 = s0[k], lanes[4 * p + k].h1 = s1[k], lanes[4 * p + k].away |= a >> k & 1;
  }
  return i;
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"  // (the compiler's 512-bit conversions)
#endif
/// Rows r[0..8) of eight Singles turned into columns: r[j] := element j of
/// every row.
VSTKLM_TARGET_AVX512 inline void Transpose8(__m256* r) {
  __m256 t[8], u[8];
  for (int k = 0; k < 4; ++k) {
    t[2 * k] = _mm256_unpacklo_ps(r[2 * k], r[2 * k + 1]);
    t[2 * k + 1] = _mm256_unpackhi_ps(r[2 * k], r[2 * k + 1]);
  }
  for (int k = 0; k < 2; ++k) {
    u[4 * k] = _mm256_shuffle_ps(t[4 * k], t[4 * k + 2], 0x44);
    u[4 * k + 1] = _mm256_shuffle_ps(t[4 * k], t[4 * k + 2], 0xEE);
    u[4 * k + 2] = _mm256_shuffle_ps(t[4 * k + 1], t[4 * k + 3], 0x44);
    u[4 * k + 3] = _mm256_shuffle_ps(t[4 * k + 1], t[4 * k + 3], 0xEE);
  }
  for (int k = 0; k < 4; ++k) {
    r[k] = _mm256_permute2f128_ps(u[k], u[k + 4], 0x20);
    r[k + 4] = _mm256_permute2f128_ps(u[k], u[k + 4], 0x31);
  }
}

/// FilterLanes for 8 * octs lanes with 512-bit vectors: eight lanes per
/// vector, the same operations in the same order, over all frames [from,
/// to) (the arrays have room for eight frames past `to`). With arrays, only
/// the groups of eight lanes in `arrayOcts` (a bit each) read them; the
/// others keep their lanes' own coefficients.
template <int octs, bool arrays>
VSTKLM_TARGET_AVX512 uint32_t FilterLanesAvx512(TFilterLane* lanes, float* const* in, float* const* cArr,
                                                float* const* rArr, uint32_t from, uint32_t to, float* const* out,
                                                uint32_t arrayOcts = ~0u) {
  __m256 h0[octs], h1[octs], rr[octs];
  __m256 gain[octs], limit[octs], peak[octs];
  __m512d cc[octs];
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  for (int p = 0; p < octs; ++p) {
    const TFilterLane* l = lanes + 8 * p;
    h0[p] = _mm256_setr_ps(l[0].h0, l[1].h0, l[2].h0, l[3].h0, l[4].h0, l[5].h0, l[6].h0, l[7].h0);
    h1[p] = _mm256_setr_ps(l[0].h1, l[1].h1, l[2].h1, l[3].h1, l[4].h1, l[5].h1, l[6].h1, l[7].h1);
    rr[p] = _mm256_setr_ps(l[0].r, l[1].r, l[2].r, l[3].r, l[4].r, l[5].r, l[6].r, l[7].r);
    gain[p] = _mm256_setr_ps(l[0].gain, l[1].gain, l[2].gain, l[3].gain, l[4].gain, l[5].gain, l[6].gain, l[7].gain);
    limit[p] = _mm256_setr_ps(l[0].limit, l[1].limit, l[2].limit, l[3].limit, l[4].limit, l[5].limit, l[6].limit,
                              l[7].limit);
    peak[p] = _mm256_setzero_ps();
    cc[p] = _mm512_setr_pd(l[0].c, l[1].c, l[2].c, l[3].c, l[4].c, l[5].c, l[6].c, l[7].c);
  }
  uint32_t i = from;
  for (; i < to; i += 8) {
    // Eight frames of every group of eight lanes, turned frame by frame;
    // then the groups' chains a frame at a time. A last group of fewer
    // frames is read and written in full (the rows have room) but keeps
    // the state of its last frame.
    const int last = static_cast<int>(std::min<uint32_t>(8, to - i)) - 1;
    __m256 xs[octs][8], cs[octs][8], rs[octs][8], o[octs][8], k0[octs], k1[octs];
    for (int p = 0; p < octs; ++p) {
      const int a = 8 * p;
      for (int k = 0; k < 8; ++k) xs[p][k] = _mm256_loadu_ps(in[a + k] + i);
      Transpose8(xs[p]);
      if (arrays && (arrayOcts >> p & 1)) {
        for (int k = 0; k < 8; ++k) cs[p][k] = _mm256_loadu_ps(cArr[a + k] + i);
        Transpose8(cs[p]);
        for (int k = 0; k < 8; ++k) rs[p][k] = _mm256_loadu_ps(rArr[a + k] + i);
        Transpose8(rs[p]);
      }
    }
    for (int j = 0; j < 8; ++j) {
      for (int p = 0; p < octs; ++p) {
        const bool own = arrays && (arrayOcts >> p & 1);
        const __m512d c = own ? _mm512_cvtps_pd(cs[p][j]) : cc[p];
        const __m256 r = own ? rs[p][j] : rr[p];
        const __m256 t = _mm512_cvtpd_ps(_mm512_add_pd(
            _mm512_cvtps_pd(h0[p]), _mm512_mul_pd(_mm512_sub_pd(_mm512_cvtps_pd(xs[p][j]), _mm512_cvtps_pd(h1[p])), c)));
        h1[p] = _mm256_add_ps(h1[p], t);
        h0[p] = _mm256_mul_ps(t, r);
        o[p][j] = _mm256_mul_ps(gain[p], h1[p]);
        // (Frames past the last are not the lanes' own.)
        if (j <= last) peak[p] = _mm256_max_ps(peak[p], _mm256_and_ps(h1[p], magnitude));
        if (j == last) k0[p] = h0[p], k1[p] = h1[p];
      }
    }
    for (int p = 0; p < octs; ++p) {
      const int a = 8 * p;
      h0[p] = k0[p];
      h1[p] = k1[p];
      Transpose8(o[p]);
      for (int k = 0; k < 8; ++k) _mm256_storeu_ps(out[a + k] + i, o[p][k]);
    }
  }
  if (i > to) i = to;
  for (int p = 0; p < octs; ++p) {
    alignas(32) float s0[8], s1[8];
    _mm256_store_ps(s0, h0[p]);
    _mm256_store_ps(s1, h1[p]);
    const int a = _mm256_movemask_ps(_mm256_cmp_ps(peak[p], limit[p], _CMP_NLE_UQ));
    for (int k = 0; k < 8; ++k) lanes[8 * p + k].h0 = s0[k], lanes[8 * p + k].h1 = s1[k], lanes[8 * p + k].away |= a >> k & 1;
  }
  return i;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

/// MixVoice eight frames at a time with 512-bit vectors; answers the
/// frames done.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"  // (the compiler's 512-bit conversions)
#endif
VSTKLM_TARGET_AVX512 inline uint32_t MixVoiceAvx512(const float* out, uint32_t n, double volL, double volR,
                                                   float* bufL, float* bufR) {
  uint32_t i = 0;
  const __m512d vl = _mm512_set1_pd(volL), vr = _mm512_set1_pd(volR);
  // With Single volumes the products with the Single samples are exact in
  // double, so a fused multiply-add rounds the sum exactly as the product
  // and the sum taken one after the other.
  const bool singles = IsSingle(volL) && IsSingle(volR);
  if (singles) {
    for (; i + 8 <= n; i += 8) {
      const __m256 o = _mm256_loadu_ps(out + i), l = _mm256_loadu_ps(bufL + i), r = _mm256_loadu_ps(bufR + i);
      const __m512d od = _mm512_cvtps_pd(o);
      const __m256 nl = _mm512_cvtpd_ps(_mm512_fmadd_pd(vl, od, _mm512_cvtps_pd(l)));
      const __m256 nr = _mm512_cvtpd_ps(_mm512_fmadd_pd(vr, od, _mm512_cvtps_pd(r)));
      const __m256 keep = _mm256_cmp_ps(o, _mm256_setzero_ps(), _CMP_EQ_OQ);
      _mm256_storeu_ps(bufL + i, _mm256_blendv_ps(nl, l, keep));
      _mm256_storeu_ps(bufR + i, _mm256_blendv_ps(nr, r, keep));
    }
  }
  for (; i + 8 <= n; i += 8) {
    const __m256 o = _mm256_loadu_ps(out + i), l = _mm256_loadu_ps(bufL + i), r = _mm256_loadu_ps(bufR + i);
    const __m512d od = _mm512_cvtps_pd(o);
    const __m256 nl = _mm512_cvtpd_ps(_mm512_add_pd(_mm512_cvtps_pd(l), _mm512_mul_pd(vl, od)));
    const __m256 nr = _mm512_cvtpd_ps(_mm512_add_pd(_mm512_cvtps_pd(r), _mm512_mul_pd(vr, od)));
    const __m256 keep = _mm256_cmp_ps(o, _mm256_setzero_ps(), _CMP_EQ_OQ);
    _mm256_storeu_ps(bufL + i, _mm256_blendv_ps(nl, l, keep));
    _mm256_storeu_ps(bufR + i, _mm256_blendv_ps(nr, r, keep));
  }
  return i;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

/// MixVoiceAvx512 into buffers that hold nothing yet, as if they held +0:
/// the same sums with +0 in place of the buffers' values, and +0 where the
/// output is zero. Answers the frames done (whole groups of eight).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"  // (the compiler's 512-bit conversions)
#endif
VSTKLM_TARGET_AVX512 inline uint32_t MixVoiceFreshAvx512(const float* out, uint32_t n, double volL, double volR,
                                                        float* bufL, float* bufR) {
  uint32_t i = 0;
  const __m512d vl = _mm512_set1_pd(volL), vr = _mm512_set1_pd(volR), zero = _mm512_setzero_pd();
  const bool singles = IsSingle(volL) && IsSingle(volR);
  if (singles) {
    // With Single volumes the product is exact in double and +0 plus it is
    // the product itself (a zero product comes from a zero output, which
    // leaves +0): its rounding to Single is the Single product.
    const __m512 fl = _mm512_set1_ps(static_cast<float>(volL)), fr = _mm512_set1_ps(static_cast<float>(volR));
    for (; i + 16 <= n; i += 16) {
      const __m512 o = _mm512_loadu_ps(out + i);
      const __mmask16 sounds = _mm512_cmp_ps_mask(o, _mm512_setzero_ps(), _CMP_NEQ_UQ);
      _mm512_storeu_ps(bufL + i, _mm512_maskz_mul_ps(sounds, fl, o));
      _mm512_storeu_ps(bufR + i, _mm512_maskz_mul_ps(sounds, fr, o));
    }
  }
  for (; i + 8 <= n; i += 8) {
    const __m256 o = _mm256_loadu_ps(out + i);
    const __m512d od = _mm512_cvtps_pd(o);
    const __m256 sounds = _mm256_cmp_ps(o, _mm256_setzero_ps(), _CMP_NEQ_UQ);
    _mm256_storeu_ps(bufL + i, _mm256_and_ps(_mm512_cvtpd_ps(_mm512_add_pd(zero, _mm512_mul_pd(vl, od))), sounds));
    _mm256_storeu_ps(bufR + i, _mm256_and_ps(_mm512_cvtpd_ps(_mm512_add_pd(zero, _mm512_mul_pd(vr, od))), sounds));
  }
  return i;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

/// MixVoice with 256-bit vectors (and 512-bit ones where they run).
VSTKLM_TARGET_AVX2 inline void MixVoiceAvx2(const float* out, uint32_t n, double volL, double volR, float* bufL,
                                            float* bufR) {
  uint32_t i = 0;
  if (HaveAvx512()) i = MixVoiceAvx512(out, n, volL, volR, bufL, bufR);
  const __m256d vl = _mm256_set1_pd(volL), vr = _mm256_set1_pd(volR);
  for (; i + 4 <= n; i += 4) {
    const __m128 o = _mm_loadu_ps(out + i), l = _mm_loadu_ps(bufL + i), r = _mm_loadu_ps(bufR + i);
    const __m256d od = _mm256_cvtps_pd(o);
    const __m128 nl = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(l), _mm256_mul_pd(vl, od)));
    const __m128 nr = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(r), _mm256_mul_pd(vr, od)));
    const __m128 keep = _mm_cmpeq_ps(o, _mm_setzero_ps());
    _mm_storeu_ps(bufL + i, _mm_blendv_ps(nl, l, keep));
    _mm_storeu_ps(bufR + i, _mm_blendv_ps(nr, r, keep));
  }
  for (; i < n; ++i) {
    const float o = out[i];
    if (o != 0.0f) {
      bufL[i] = static_cast<float>(static_cast<double>(bufL[i]) + volL * o);
      bufR[i] = static_cast<float>(static_cast<double>(bufR[i]) + volR * o);
    }
  }
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"  // (the compiler's 512-bit conversions)
#endif
/// MixSideOneByOne eight frames at a time with 512-bit vectors; answers the
/// frames done and sets nonFinite when one of them has an output that is
/// not finite.
VSTKLM_TARGET_AVX512 inline uint32_t MixSideAvx512(const float* out, uint32_t n, double vol, float* buf,
                                                  bool& nonFinite) {
  uint32_t i = 0;
  const __m512d v = _mm512_set1_pd(vol);
  const __m256 zero = _mm256_setzero_ps();
  __m256 odd = zero;  // o - o: 0 for finite outputs, NaN for the others
  // (Fused steps only with a Single volume, as in MixVoiceAvx512.)
  if (IsSingle(vol)) {
    for (; i + 8 <= n; i += 8) {
      const __m256 o = _mm256_loadu_ps(out + i), b = _mm256_loadu_ps(buf + i);
      const __m256 nb = _mm512_cvtpd_ps(_mm512_fmadd_pd(v, _mm512_cvtps_pd(o), _mm512_cvtps_pd(b)));
      _mm256_storeu_ps(buf + i, _mm256_blendv_ps(nb, b, _mm256_cmp_ps(o, zero, _CMP_EQ_OQ)));
      odd = _mm256_or_ps(odd, _mm256_sub_ps(o, o));
    }
  } else {
    for (; i + 8 <= n; i += 8) {
      const __m256 o = _mm256_loadu_ps(out + i), b = _mm256_loadu_ps(buf + i);
      const __m256 nb = _mm512_cvtpd_ps(_mm512_add_pd(_mm512_cvtps_pd(b), _mm512_mul_pd(v, _mm512_cvtps_pd(o))));
      _mm256_storeu_ps(buf + i, _mm256_blendv_ps(nb, b, _mm256_cmp_ps(o, zero, _CMP_EQ_OQ)));
      odd = _mm256_or_ps(odd, _mm256_sub_ps(o, o));
    }
  }
  nonFinite = nonFinite || _mm256_movemask_ps(_mm256_cmp_ps(odd, zero, _CMP_NEQ_UQ)) != 0;
  return i;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

/// MixSideOneByOne four frames at a time (eight where AVX-512 runs).
VSTKLM_TARGET_AVX2 inline bool MixSideAvx2(const float* out, uint32_t n, double vol, float* buf) {
  bool nonFinite = false;
  uint32_t i = HaveAvx512() ? MixSideAvx512(out, n, vol, buf, nonFinite) : 0;
  const __m256d v = _mm256_set1_pd(vol);
  const __m128 zero = _mm_setzero_ps();
  __m128 odd = zero;
  for (; i + 4 <= n; i += 4) {
    const __m128 o = _mm_loadu_ps(out + i), b = _mm_loadu_ps(buf + i);
    const __m128 nb = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(b), _mm256_mul_pd(v, _mm256_cvtps_pd(o))));
    _mm_storeu_ps(buf + i, _mm_blendv_ps(nb, b, _mm_cmpeq_ps(o, zero)));
    odd = _mm_or_ps(odd, _mm_sub_ps(o, o));
  }
  nonFinite = nonFinite || _mm_movemask_ps(_mm_cmpunord_ps(odd, odd)) != 0;
  return MixSideOneByOne(out + i, n - i, vol, buf + i) || nonFinite;
}
#endif

/// MixVoice for a voice one of whose gains is zero, into buffers that hold
/// no -0 (channel buffers start at +0, and a sum of terms not both -0 is
/// never -0): a zero product added to such a buffer leaves it as it is, so
/// only the other buffer is worked through, and the zero-gain one only at
/// frames whose output is not finite (there the product is NaN).
inline void MixVoiceOneSided(bool avx2, const float* out, uint32_t n, double volL, double volR, float* bufL,
                             float* bufR) {
  const bool leftZero = volL == 0.0;
  const double vol = leftZero ? volR : volL, zeroVol = leftZero ? volL : volR;
  float* buf = leftZero ? bufR : bufL;
  float* zeroBuf = leftZero ? bufL : bufR;
  bool nonFinite;
#ifdef VSTKLM_AVX2_KERNELS
  if (avx2) nonFinite = MixSideAvx2(out, n, vol, buf);
  else
#endif
    nonFinite = MixSideOneByOne(out, n, vol, buf);
  (void)avx2;
  if (!nonFinite) return;
  for (uint32_t i = 0; i < n; ++i)
    if (!std::isfinite(out[i])) zeroBuf[i] = static_cast<float>(static_cast<double>(zeroBuf[i]) + zeroVol * out[i]);
}

}  // namespace vstklm::render
