// The interpolation cores that work sixteen samples at a time with 512-bit
// vectors. Each gives exactly what Interpolate gives for every sample.
#include <immintrin.h>

#include <algorithm>

#include "synth/simd/Interpolation.h"

namespace vstklm::simd {

namespace {

/// RunningSumAvx2 for sixteen lanes: within each 128-bit part, then adding
/// the last sum of the part before and of the one two before.
inline __m512i RunningSumAvx512(__m512i v) {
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
inline __m512i QuadraticAvx512(__m512i pw, __m512i nw, __m512i f) {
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
  return _mm512_mask_srai_epi32(r, _mm512_cmpgt_epi32_mask(f, k32717), nw, 16);          // w1
}

/// The pairs of PairsAvx512 for sixteen lanes known to lie within 30
/// frames from `first`, the first lane's frame, with the 32 frames from
/// first - 1 readable: one load and two permutations.
inline void PairsInWindowAvx512(const int16_t* wave, int32_t first, __m512i ix, __m512i& pw, __m512i& nw) {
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
inline void PairsAvx512(const int16_t* wave, int64_t size, __m512i ix, __m512i& pw, __m512i& nw) {
  const int32_t first = _mm_cvtsi128_si32(_mm512_castsi512_si128(ix));
  const int32_t lastIx = _mm_extract_epi32(_mm512_extracti32x4_epi32(ix, 3), 3);
  if (lastIx - first <= 29 && int64_t{first} + 31 <= size) return PairsInWindowAvx512(wave, first, ix, pw, nw);
  const int* words = reinterpret_cast<const int*>(wave);  // 32-bit reads at 16-bit steps
  pw = _mm512_i32gather_epi32(_mm512_sub_epi32(ix, _mm512_set1_epi32(1)), words, 2);
  nw = _mm512_i32gather_epi32(ix, words, 2);
}

/// EvenSixteensAvx512 with the levels chosen at compile time.
template <bool kEach>
inline uint32_t EvenSixteens(const int16_t* wave, int64_t size, int32_t baseIx, uint32_t pos, uint32_t inc, uint32_t n,
                             const float* amp, float* in) {
  const uint32_t count = n / 16;
  const __m512i kFrac = _mm512_set1_epi32(0x7FFF);
  const __m512i base = _mm512_set1_epi32(baseIx);
  const __m512i step16 = _mm512_set1_epi32(static_cast<int32_t>(16 * inc));
  const __m512 ampV = _mm512_set1_ps(*amp);
  __m512i pv =
      _mm512_add_epi32(_mm512_set1_epi32(static_cast<int32_t>(pos)),
                       _mm512_mullo_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                          _mm512_set1_epi32(static_cast<int32_t>(inc))));
  // Sixteen samples span at most (15 inc + 32767) / 32768 frames, and the
  // last one's frame bounds every first one: where the span stays below 30
  // and the frames up to 31 past that bound are readable, every group reads
  // its pairs from one window without checking.
  const int64_t lastIx =
      int64_t{baseIx} + static_cast<int64_t>((uint64_t{pos} + (16 * uint64_t{count} - 1) * inc) >> 15);
  const bool window = count > 0 && uint64_t{inc} * 15 + 32767 < 30 * 32768 && lastIx + 31 <= size;
  for (uint32_t o = 0; o < count; ++o) {
    __m512i pw, nw;
    const __m512i ix = _mm512_add_epi32(base, _mm512_srli_epi32(pv, 15));
    if (window)
      PairsInWindowAvx512(wave, _mm_cvtsi128_si32(_mm512_castsi512_si128(ix)), ix, pw, nw);
    else
      PairsAvx512(wave, size, ix, pw, nw);
    const __m512i x = QuadraticAvx512(pw, nw, _mm512_and_si512(pv, kFrac));
    const __m512 a = kEach ? _mm512_loadu_ps(amp + 16 * o) : ampV;
    _mm512_storeu_ps(in + 16 * o, _mm512_mul_ps(a, _mm512_cvtepi32_ps(x)));
    pv = _mm512_add_epi32(pv, step16);
  }
  return 16 * count;
}

/// The largest of the steps of the whole groups of sixteen in step[0..n).
inline uint64_t LargestStepAvx512(const uint32_t* step, uint32_t n) {
  __m512i most = _mm512_setzero_si512();
  for (uint32_t g = 0; g + 16 <= n; g += 16) most = _mm512_max_epu32(most, _mm512_loadu_si512(step + g));
  return _mm512_reduce_max_epu32(most);
}

}  // namespace

uint32_t EvenSixteensAvx512(const int16_t* wave, int64_t size, int32_t baseIx, uint32_t pos, uint32_t inc, uint32_t n,
                            const float* amp, bool each, float* in) {
  return each ? EvenSixteens<true>(wave, size, baseIx, pos, inc, n, amp, in)
              : EvenSixteens<false>(wave, size, baseIx, pos, inc, n, amp, in);
}

uint32_t StepsSixteensAvx512(const int16_t* wave, int64_t size, int64_t& wf, const uint32_t* step, const float* amp,
                             uint32_t n, float* in, uint64_t maxStep) {
  const __m512i kFrac = _mm512_set1_epi32(0x7FFF);
  const __m512i last = _mm512_set1_epi32(15);
  const int32_t baseIx = static_cast<int32_t>(wf >> 15);
  const __m512i base = _mm512_set1_epi32(baseIx);
  __m512i start = _mm512_set1_epi32(static_cast<int32_t>(wf & 0x7FFF));
  const uint32_t groups = n / 16;
  // As in EvenSixteens, with the largest step: where sixteen
  // samples at it stay within the window and the frames past the last
  // position it bounds are readable, no group checks.
  if (maxStep == kNoBound) maxStep = LargestStepAvx512(step, n);
  const int64_t lastIx =
      int64_t{baseIx} +
      static_cast<int64_t>((uint64_t{static_cast<uint32_t>(wf & 0x7FFF)} + 16 * uint64_t{groups} * maxStep) >> 15);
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
    if (window)
      PairsInWindowAvx512(wave, _mm_cvtsi128_si32(_mm512_castsi512_si128(ix)), ix, pw, nw);
    else
      PairsAvx512(wave, size, ix, pw, nw);
    const __m512i x = QuadraticAvx512(pw, nw, f);
    _mm512_storeu_ps(in + j, _mm512_mul_ps(_mm512_loadu_ps(amp + j), _mm512_cvtepi32_ps(x)));
  }
  wf = (int64_t{baseIx} << 15) + static_cast<uint32_t>(_mm_cvtsi128_si32(_mm512_castsi512_si128(start)));
  return j;
}

uint32_t LoopSixteensAvx512(const int16_t* wave, int64_t size, int64_t& wf, const uint32_t* step, const float* amp,
                            uint32_t n, int32_t sLoop, int32_t eLoop, float* in, uint64_t maxStep) {
  const int64_t rel = wf - (int64_t{sLoop} << 15);  // positions relative to the loop start
  if (rel <= -(int64_t{1} << 30) || rel >= (int64_t{1} << 30)) return 0;
  const __m512i kFrac = _mm512_set1_epi32(0x7FFF), last = _mm512_set1_epi32(15), one = _mm512_set1_epi32(1);
  const __m512i bigStep = _mm512_set1_epi32(~((1 << 26) - 1));
  const __m512i endV = _mm512_set1_epi32(eLoop - sLoop), startV = _mm512_set1_epi32(sLoop);
  const __m512i back = _mm512_set1_epi32((eLoop - sLoop + 1) << 15);
  const int* words = reinterpret_cast<const int*>(wave);         // 32-bit reads at 16-bit steps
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
      if (window)
        PairsInWindowAvx512(wave, _mm_cvtsi128_si32(_mm512_castsi512_si128(ix)), ix, pw, nw);
      else
        PairsAvx512(wave, size, ix, pw, nw);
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

}  // namespace vstklm::simd
