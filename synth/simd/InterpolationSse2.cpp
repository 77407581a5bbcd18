// The interpolation forms that work four samples at a time with 128-bit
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

/// The even-step run of InterpolateRunSse2 (kEach: amp[j] per sample,
/// else amp[0] for all).
template <bool kEach>
void Even(const int16_t* wave, int64_t size, int64_t wf, int64_t step, uint32_t n, int32_t eLoop, int32_t sLoop,
          const float* amp, float* in) {
  if (n == 0) return;
  // The vector forms count positions from the run's first frame in 32 bits.
  if (step < 0 || step >= (int64_t{1} << 24) || static_cast<uint64_t>(step) * (n - 1) + 32767 > 0xFFFFFFFFu) {
    if constexpr (kEach)
      InterpolateRunLevelsScalar(wave, size, wf, step, n, eLoop, sLoop, amp, in);
    else
      InterpolateRunScalar(wave, size, wf, step, n, eLoop, sLoop, *amp, in);
    return;
  }
  // Positions relative to the stretch start fit 32 bits.
  const int32_t baseIx = static_cast<int32_t>(wf >> 15);
  const uint32_t inc = static_cast<uint32_t>(step);
  uint32_t pos = static_cast<uint32_t>(wf & 0x7FFF);
  uint32_t j = 0;
  // Four samples at a time. (Amp times a sample value is exact in double,
  // so the Single product is the correctly rounded one.) Samples whose
  // frame is the first (no predecessor) or the loop end (successor: the
  // loop start) are left to the one-by-one loop below.
  const uint32_t lastIx = static_cast<uint32_t>(baseIx) + ((pos + (n - 1) * inc) >> 15);
  int64_t safe = n;  // leading samples the vector forms may take
  if (eLoop >= 0 && lastIx >= static_cast<uint32_t>(eLoop)) {
    // Only the samples before the first one at the loop end.
    const int64_t x = (int64_t{eLoop - baseIx} << 15) - pos;
    safe = x <= 0 ? 0 : (inc == 0 ? int64_t{n} : std::min<int64_t>(n, (x + inc - 1) / inc));
  }
  if (baseIx <= 0) safe = 0;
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
  for (; j < n; ++j) {
    const int32_t i0 = baseIx + static_cast<int32_t>(pos >> 15);
    const int32_t i1 = i0 == eLoop ? sLoop : i0 + 1;
    const double a = kEach ? amp[j] : amp[0];
    in[j] = static_cast<float>(a * Interpolate(wave, i0, i1, static_cast<int32_t>(pos & 0x7FFF)));
    pos += inc;
  }
}

}  // namespace

void InterpolateRunSse2(const int16_t* wave, int64_t size, int64_t wf, int64_t step, uint32_t n, int32_t eLoop,
                        int32_t sLoop, float amp, float* in) {
  Even<false>(wave, size, wf, step, n, eLoop, sLoop, &amp, in);
}

void InterpolateRunLevelsSse2(const int16_t* wave, int64_t size, int64_t wf, int64_t step, uint32_t n, int32_t eLoop,
                              int32_t sLoop, const float* amp, float* in) {
  Even<true>(wave, size, wf, step, n, eLoop, sLoop, amp, in);
}

void InterpolateAtSse2(const int16_t* wave, const int32_t* i0, const int32_t* i1, const int32_t* frac, const float* amp,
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
  InterpolateAtScalar(wave, i0 + j, i1 + j, frac + j, amp + j, n - j, in + j);
}

void InterpolateStepsSse2(const int16_t* wave, int64_t size, int64_t& wf, const uint32_t* step, const float* amp,
                          uint32_t n, float* in, uint64_t maxStep, int64_t reach) {
  (void)size, (void)maxStep, (void)reach;
  // The frames of a block of samples, then their values four at a time.
  constexpr uint32_t kBlock = 64;
  int32_t i0[kBlock], i1[kBlock], frac[kBlock];
  for (uint32_t b = 0; b < n; b += kBlock) {
    const uint32_t m = n - b < kBlock ? n - b : kBlock;
    for (uint32_t j = 0; j < m; ++j) {
      i0[j] = static_cast<int32_t>(wf >> 15);
      i1[j] = i0[j] + 1;
      frac[j] = static_cast<int32_t>(wf & 0x7FFF);
      wf += step[b + j];
    }
    InterpolateAtSse2(wave, i0, i1, frac, amp + b, m, in + b);
  }
}

}  // namespace vstklm::simd
