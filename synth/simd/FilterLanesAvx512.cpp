// The voice filters of a group eight lanes a vector with 512-bit vectors.
#include <immintrin.h>

#include <algorithm>

#include "synth/simd/FilterLanes.h"

namespace vstklm::simd {

namespace {

/// Rows r[0..8) of eight Singles turned into columns: r[j] := element j of
/// every row.
inline void Transpose8(__m256* r) {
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

/// The loop of the 128-bit FilterLanes for 8 * octs lanes with 512-bit
/// vectors: eight lanes per vector, the same operations in the same order,
/// over all frames [from,
/// to) (the arrays have room for eight frames past `to`). With arrays, only
/// the groups of eight lanes in `arrayOcts` (a bit each) read them; the
/// others keep their lanes' own coefficients.
template <int octs, bool arrays>
inline uint32_t FilterLanesAvx512(TFilterLane* lanes, float* const* in, float* const* cArr, float* const* rArr,
                                  uint32_t from, uint32_t to, float* const* out, uint32_t arrayOcts) {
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
    limit[p] =
        _mm256_setr_ps(l[0].limit, l[1].limit, l[2].limit, l[3].limit, l[4].limit, l[5].limit, l[6].limit, l[7].limit);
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
        const __m256 t = _mm512_cvtpd_ps(
            _mm512_add_pd(_mm512_cvtps_pd(h0[p]),
                          _mm512_mul_pd(_mm512_sub_pd(_mm512_cvtps_pd(xs[p][j]), _mm512_cvtps_pd(h1[p])), c)));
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
  uint32_t away = 0;
  for (int p = 0; p < octs; ++p)
    away |= static_cast<uint32_t>(_mm256_movemask_ps(_mm256_cmp_ps(peak[p], limit[p], _CMP_NLE_UQ))) << 8 * p;
  alignas(32) float s0[8 * octs], s1[8 * octs];
  for (int p = 0; p < octs; ++p) _mm256_store_ps(s0 + 8 * p, h0[p]), _mm256_store_ps(s1 + 8 * p, h1[p]);
  StoreLaneStates(lanes, 8 * octs, 8, 8, s0, s1, away);
  return i;
}

}  // namespace

// (Two to four vectors of eight lanes: fewer lanes take the 256-bit core.)
const TFilterLoops kFilterEightsAvx512 = {
    8,
    32,
    {{nullptr, FilterLanesAvx512<2, false>, FilterLanesAvx512<3, false>, FilterLanesAvx512<4, false>},
     {nullptr, FilterLanesAvx512<2, true>, FilterLanesAvx512<3, true>, FilterLanesAvx512<4, true>}}};

}  // namespace vstklm::simd
