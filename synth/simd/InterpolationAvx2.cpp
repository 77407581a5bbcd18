// The interpolation cores that work eight samples at a time with 256-bit
// vectors. Each gives exactly what Interpolate gives for every sample.
#include <immintrin.h>

#include <algorithm>

#include "synth/simd/Interpolation.h"

namespace vstklm::simd {

namespace {

/// QuadraticSse2 for eight lanes, from the pairs (prev, w0) and (., w1).
/// The weight 32768 - Q of w0 is split between the two pairs as 1 - Q and
/// 32767, so that two products of pairs give the whole sum.
inline __m256i QuadraticAvx2(__m256i pw, __m256i nw, __m256i f) {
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
  const __m256i x = _mm256_srai_epi32(_mm256_add_epi32(acc, _mm256_and_si256(_mm256_srai_epi32(acc, 31), k32767)), 15);
  const __m256i lo = _mm256_cmpgt_epi32(k51, f), hi = _mm256_cmpgt_epi32(f, k32717);
  return _mm256_blendv_epi8(_mm256_blendv_epi8(x, w0, lo), w1, hi);
}

/// The running sums of eight lanes: lane k := v[0] + ... + v[k].
inline __m256i RunningSumAvx2(__m256i v) {
  __m256i sum = _mm256_add_epi32(v, _mm256_slli_si256(v, 4));
  sum = _mm256_add_epi32(sum, _mm256_slli_si256(sum, 8));
  return _mm256_add_epi32(sum, _mm256_shuffle_epi32(_mm256_permute2x128_si256(sum, sum, 0x08), 0xFF));
}

/// The pairs (w0, w1) from (prev, w0) and (., w1), where the successor is
/// not the next frame.
inline __m256i WithW0(__m256i pw, __m256i xw) { return _mm256_blend_epi16(xw, _mm256_srli_epi32(pw, 16), 0x55); }

/// (prev, w0) and (w0, w1): the 16-bit pairs at frames ix - 1 and ix of
/// eight lanes with nondecreasing ix >= 1, frames below `size` readable.
/// Where the lanes lie within 14 frames of each other and the 16 frames
/// from the first stay readable (a playback ratio below about 1.7), two
/// loads and permutations take the place of two gathers.
inline void PairsAvx2(const int16_t* wave, int64_t size, __m256i ix, __m256i& pw, __m256i& nw) {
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

/// EvenOctsAvx2 with the levels chosen at compile time.
template <bool kEach>
inline uint32_t EvenOcts(const int16_t* wave, int64_t size, int32_t baseIx, uint32_t pos, uint32_t inc, uint32_t n,
                         const float* amp, float* in) {
  const uint32_t octs = n / 8;
  const __m256i kFrac = _mm256_set1_epi32(0x7FFF);
  const __m256i base = _mm256_set1_epi32(baseIx);
  const __m256i step8 = _mm256_set1_epi32(static_cast<int32_t>(8 * inc));
  const __m256 ampV = _mm256_set1_ps(*amp);
  __m256i pv = _mm256_add_epi32(
      _mm256_set1_epi32(static_cast<int32_t>(pos)),
      _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(static_cast<int32_t>(inc))));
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
  return 8 * octs;
}

}  // namespace

uint32_t EvenOctsAvx2(const int16_t* wave, int64_t size, int32_t baseIx, uint32_t pos, uint32_t inc, uint32_t n,
                      const float* amp, bool each, float* in) {
  return each ? EvenOcts<true>(wave, size, baseIx, pos, inc, n, amp, in)
              : EvenOcts<false>(wave, size, baseIx, pos, inc, n, amp, in);
}

uint32_t StepsOctsAvx2(const int16_t* wave, int64_t size, int64_t& wf, const uint32_t* step, const float* amp,
                       uint32_t n, float* in, uint64_t maxStep) {
  (void)maxStep;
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

uint32_t LoopOctsAvx2(const int16_t* wave, int64_t size, int64_t& wf, const uint32_t* step, const float* amp,
                      uint32_t n, int32_t sLoop, int32_t eLoop, float* in, uint64_t maxStep) {
  (void)maxStep;
  const int64_t rel = wf - (int64_t{sLoop} << 15);  // positions relative to the loop start
  if (rel <= -(int64_t{1} << 30) || rel >= (int64_t{1} << 30)) return 0;
  const __m256i kFrac = _mm256_set1_epi32(0x7FFF), last = _mm256_set1_epi32(7), one = _mm256_set1_epi32(1);
  const __m256i ones = _mm256_set1_epi32(-1), bigStep = _mm256_set1_epi32(~((1 << 26) - 1));
  const __m256i endV = _mm256_set1_epi32(eLoop - sLoop), startV = _mm256_set1_epi32(sLoop);
  const __m256i back = _mm256_set1_epi32((eLoop - sLoop + 1) << 15);
  const int* words = reinterpret_cast<const int*>(wave);         // 32-bit reads at 16-bit steps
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

uint32_t AtOctsAvx2(const int16_t* wave, const int32_t* i0, const int32_t* i1, const int32_t* frac, const float* amp,
                    uint32_t n, float* in) {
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

}  // namespace vstklm::simd
