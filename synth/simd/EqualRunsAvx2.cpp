// The runs of equal values found and spread eight elements at a time with
// 256-bit vectors.
#include <immintrin.h>

#include <algorithm>
#include <bit>

#include "synth/simd/EqualRuns.h"

namespace vstklm::simd {

namespace {

constexpr uint32_t kBlock = kRunBlock;

/// kRunPrefix[mask][i]: the set bits of `mask` below bit i.
struct alignas(64) TRunPrefix {
  uint8_t v[128][8];
  constexpr const uint8_t* operator[](uint32_t mask) const { return v[mask]; }
};
inline constexpr TRunPrefix kRunPrefix = [] {
  TRunPrefix t{};
  for (uint32_t mask = 0; mask < 128; ++mask)
    for (uint32_t i = 0; i < 8; ++i) t.v[mask][i] = static_cast<uint8_t>(std::popcount(mask & ((1u << i) - 1)));
  return t;
}();

/// ByRunAvx2 for one block, n <= kBlock: `each` computes the m run
/// values, which are then spread over out[0..n).
inline bool BlockByRun(const float* a, uint32_t n, float* out, TEachValue* each, const void* context) {
  uint32_t at[kBlock + 1];
  float values[kBlock], results[kBlock + 8];  // (eight read from any run number)
  // Where the values change: bit k of masks[x] for element 1 + 8x + k.
  uint32_t masks[kBlock / 8 + 1];
  uint32_t changes = 0, w = 0, j = 1;
  for (; j + 8 <= n; j += 8, ++w) {
    masks[w] = static_cast<uint32_t>(
        _mm256_movemask_ps(_mm256_cmp_ps(_mm256_loadu_ps(a + j), _mm256_loadu_ps(a + j - 1), _CMP_NEQ_UQ)));
    changes += static_cast<uint32_t>(std::popcount(masks[w]));
  }
  masks[w] = 0;
  for (uint32_t k = 0; j + k < n; ++k) masks[w] |= static_cast<uint32_t>(a[j + k] != a[j + k - 1]) << k;
  changes += static_cast<uint32_t>(std::popcount(masks[w]));
  if (changes * kRunsPay >= n) return false;
  uint32_t m = 1;
  at[0] = 0;
  for (uint32_t x = 0; x <= w; ++x)
    for (uint32_t mask = masks[x]; mask != 0; mask &= mask - 1)
      at[m++] = 1 + 8 * x + static_cast<uint32_t>(std::countr_zero(mask));
  for (uint32_t k = 0; k < m; ++k) values[k] = a[at[k]];
  each(context, values, m, results);
  // Each element takes its run's result. Within eight elements the run
  // numbers rise by the changes before each, so one permutation of eight
  // neighbouring results serves them.
  uint32_t run = 0, g = 0;
  for (; 8 * g + 8 <= n; ++g) {
    const __m256i rel =
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(kRunPrefix[masks[g] & 0x7F])));
    _mm256_storeu_ps(out + 8 * g, _mm256_permutevar8x32_ps(_mm256_loadu_ps(results + run), rel));
    run += static_cast<uint32_t>(std::popcount(masks[g]));
  }
  for (uint32_t x = 8 * g; x < n; ++x) out[x] = results[run + kRunPrefix[masks[g] & 0x7F][x - 8 * g]];
  return true;
}

}  // namespace

bool ByRunAvx2(const float* a, uint32_t n, float* out, TEachValue* each, const void* context) {
  if (!RunsMayPay(a, n)) return false;
  // Blocks go one by one until one has too many runs; the rest is computed
  // element by element.
  for (uint32_t b = 0; b < n; b += kBlock) {
    const uint32_t len = std::min(kBlock, n - b);
    if (!BlockByRun(a + b, len, out + b, each, context)) {
      each(context, a + b, n - b, out + b);
      return true;
    }
  }
  return true;
}

}  // namespace vstklm::simd
