// The interpolation cores that work four samples at a time with 128-bit
// vectors. Each gives exactly what Interpolate gives for every sample.
#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "synth/simd/Interpolation.h"

namespace vstklm::simd {

namespace {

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

/// EvenQuadsSse2 with the levels chosen at compile time.
template <bool kEach>
uint32_t Quads(const int16_t* wave, int32_t baseIx, uint32_t pos, uint32_t inc, uint32_t n, const float* amp,
               float* in) {
  uint32_t j = 0;
  const uint32_t quads = n / 4;
  if (quads > 0) {
    const __m128i kFrac = _mm_set1_epi32(0x7FFF);
    const __m128i base = _mm_set1_epi32(baseIx);
    const __m128i step4 = _mm_set1_epi32(static_cast<int32_t>(4 * inc));
    const __m128 ampV = _mm_set1_ps(*amp);
    __m128i pv = _mm_set_epi32(static_cast<int32_t>(pos + 3 * inc), static_cast<int32_t>(pos + 2 * inc),
                               static_cast<int32_t>(pos + inc), static_cast<int32_t>(pos));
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
  }
  return j;
}

}  // namespace

uint32_t EvenQuadsSse2(const int16_t* wave, int64_t size, int32_t baseIx, uint32_t pos, uint32_t inc, uint32_t n,
                       const float* amp, bool each, float* in) {
  (void)size;
  return each ? Quads<true>(wave, baseIx, pos, inc, n, amp, in) : Quads<false>(wave, baseIx, pos, inc, n, amp, in);
}

uint32_t AtQuadsSse2(const int16_t* wave, const int32_t* i0, const int32_t* i1, const int32_t* frac, const float* amp,
                     uint32_t n, float* in) {
  uint32_t j = 0;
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
  return j;
}

}  // namespace vstklm::simd
