// The reductions eight (or sixteen) elements at a time with 256-bit vectors.
#include <immintrin.h>

#include "synth/simd/Reductions.h"

namespace vstklm::simd {

uint32_t MaxOfAvx2(const uint32_t* x, uint32_t n) {
  __m256i a = _mm256_setzero_si256(), b = _mm256_setzero_si256();
  uint32_t j = 0;
  for (; j + 16 <= n; j += 16) {
    a = _mm256_max_epu32(a, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + j)));
    b = _mm256_max_epu32(b, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + j + 8)));
  }
  alignas(32) uint32_t parts[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(parts), _mm256_max_epu32(a, b));
  uint32_t most = 0;
  for (uint32_t k = 0; k < 8; ++k) most = parts[k] > most ? parts[k] : most;
  for (; j < n; ++j) most = x[j] > most ? x[j] : most;
  return most;
}

int64_t SumOfAvx2(const uint32_t* x, uint32_t n) {
  __m256i a = _mm256_setzero_si256(), b = _mm256_setzero_si256();
  uint32_t j = 0;
  for (; j + 8 <= n; j += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + j));
    a = _mm256_add_epi64(a, _mm256_cvtepu32_epi64(_mm256_castsi256_si128(v)));
    b = _mm256_add_epi64(b, _mm256_cvtepu32_epi64(_mm256_extracti128_si256(v, 1)));
  }
  alignas(32) int64_t parts[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(parts), _mm256_add_epi64(a, b));
  int64_t sum = parts[0] + parts[1] + parts[2] + parts[3];
  for (; j < n; ++j) sum += x[j];
  return sum;
}

uint32_t LeadingEqualAvx2(const float* x, uint32_t n, float value) {
  const __m256 v = _mm256_set1_ps(value);
  uint32_t j = 0;
  // (The group with the first difference is finished one by one.)
  for (; j + 8 <= n; j += 8)
    if (_mm256_movemask_ps(_mm256_cmp_ps(_mm256_loadu_ps(x + j), v, _CMP_EQ_OQ)) != 0xFF) break;
  while (j < n && x[j] == value) ++j;
  return j;
}

uint32_t CountChangesAvx2(const int32_t* x, uint32_t j, uint32_t n) {
  uint32_t count = 0;
  for (; j + 8 <= n; j += 8) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + j));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + j - 1));
    count += 8 - static_cast<uint32_t>(
                     __builtin_popcount(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(a, b)))));
  }
  for (; j < n; ++j) count += x[j] != x[j - 1];
  return count;
}

bool SpanOfAvx2(const float* a, uint32_t n, float& least, float& most) {
  if (n < 8) return SpanOfScalar(a, n, least, most);
  __m256 lo = _mm256_loadu_ps(a), hi = lo, nan = _mm256_cmp_ps(lo, lo, _CMP_UNORD_Q);
  uint32_t j = 8;
  for (; j + 8 <= n; j += 8) {
    const __m256 x = _mm256_loadu_ps(a + j);
    lo = _mm256_min_ps(lo, x);
    hi = _mm256_max_ps(hi, x);
    nan = _mm256_or_ps(nan, _mm256_cmp_ps(x, x, _CMP_UNORD_Q));
  }
  if (_mm256_movemask_ps(nan) != 0) return false;
  alignas(32) float l[8], h[8];
  _mm256_store_ps(l, lo);
  _mm256_store_ps(h, hi);
  float lv = l[0], hv = h[0];
  for (int k = 1; k < 8; ++k) lv = l[k] < lv ? l[k] : lv, hv = h[k] > hv ? h[k] : hv;
  for (; j < n; ++j) {
    if (a[j] != a[j]) return false;
    lv = a[j] < lv ? a[j] : lv, hv = a[j] > hv ? a[j] : hv;
  }
  least = lv, most = hv;
  return true;
}

}  // namespace vstklm::simd
