// The voice filters of a group four lanes a vector with 256-bit vectors,
// and two lanes a vector in the encoding of that level.
#include <immintrin.h>

#include <algorithm>

#include "synth/simd/FilterLanes.h"
#include "synth/simd/FilterPairLoops.h"

namespace vstklm::simd {

namespace {

/// The loop of the 128-bit FilterLanes for 4 * quads lanes with 256-bit
/// vectors: four lanes per vector, the same operations in the same order.
template <int quads, bool arrays>
inline uint32_t FilterLanesAvx2(TFilterLane* lanes, float* const* in, float* const* cArr, float* const* rArr,
                                uint32_t from, uint32_t to, float* const* out, uint32_t) {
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
        const __m128 t = _mm256_cvtpd_ps(
            _mm256_add_pd(_mm256_cvtps_pd(h0[p]),
                          _mm256_mul_pd(_mm256_sub_pd(_mm256_cvtps_pd(xs[p][j]), _mm256_cvtps_pd(h1[p])), c)));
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
  uint32_t away = 0;
  for (int p = 0; p < quads; ++p)
    away |= static_cast<uint32_t>(_mm_movemask_ps(_mm_cmpnle_ps(peak[p], limit[p]))) << 4 * p;
  alignas(16) float s0[4 * quads], s1[4 * quads];
  for (int p = 0; p < quads; ++p) _mm_store_ps(s0 + 4 * p, h0[p]), _mm_store_ps(s1 + 4 * p, h1[p]);
  StoreLaneStates(lanes, 4 * quads, 4, 4, s0, s1, away);
  return i;
}

}  // namespace

// (At most sixteen lanes a loop: more chains than that would not stay in
// the 256-bit registers.)
const TFilterLoops kFilterQuadsAvx2 = {
    4,
    16,
    {{FilterLanesAvx2<1, false>, FilterLanesAvx2<2, false>, FilterLanesAvx2<3, false>, FilterLanesAvx2<4, false>},
     {FilterLanesAvx2<1, true>, FilterLanesAvx2<2, true>, FilterLanesAvx2<3, true>, FilterLanesAvx2<4, true>}}};

// The pair loops in the 256-bit level's encoding, for groups of one or two
// voices there.
const TFilterLoops kFilterPairsAvx2 = PairLoops();

}  // namespace vstklm::simd
