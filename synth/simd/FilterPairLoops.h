// The loops that run the voice filters of a group two lanes a vector with
// 128-bit vectors. Each file that includes this header compiles its own
// copy (internal linkage) for its own instruction set: the plain 128-bit
// encoding for every x86-64 processor, and the three-operand encoding of
// the 256-bit level, where the pair loops filter one or two voices.
#pragma once

#include <emmintrin.h>

#include <algorithm>

#include "synth/simd/FilterLanes.h"

namespace vstklm::simd {

namespace {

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
                     uint32_t to, float* const* out, uint32_t) {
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
  uint32_t away = 0;
  for (int p = 0; p < pairs; ++p) away |= (_mm_movemask_ps(_mm_cmpnle_ps(peak[p], limit[p])) & 3u) << 2 * p;
  alignas(16) float s0[4 * pairs], s1[4 * pairs];
  for (int p = 0; p < pairs; ++p) _mm_store_ps(s0 + 4 * p, h0[p]), _mm_store_ps(s1 + 4 * p, h1[p]);
  StoreLaneStates(lanes, 2 * pairs, 2, 4, s0, s1, away);
  return i;
}

/// The pair loops as a core: two lanes a vector, at most eight lanes a loop
/// (more chains than that would not stay in the 128-bit registers).
constexpr TFilterLoops PairLoops() {
  return {2,
          8,
          {{FilterLanes<1, false>, FilterLanes<2, false>, FilterLanes<3, false>, FilterLanes<4, false>},
           {FilterLanes<1, true>, FilterLanes<2, true>, FilterLanes<3, true>, FilterLanes<4, true>}}};
}

}  // namespace

}  // namespace vstklm::simd
