#include "synth/simd/EqualRuns.h"

#include <algorithm>

namespace vstklm::simd {

bool RunsMayPay(const float* a, uint32_t n) {
  constexpr uint32_t kPrefix = 32;
  if (n < 2 * kPrefix) return true;
  uint32_t changes = 0;
  for (uint32_t j = 1; j <= kPrefix; ++j) changes += a[j] != a[j - 1];
  return changes * kRunsPay < kPrefix;
}

bool ByRunScalar(const float* a, uint32_t n, float* out, TEachValue* each, const void* context) {
  if (!RunsMayPay(a, n)) return false;
  uint32_t changes = 0;
  for (uint32_t k = 1; k < n; ++k) changes += a[k] != a[k - 1];
  if (n == 0 || changes * kRunsPay >= n) return false;
  float values[kRunBlock], results[kRunBlock];
  uint8_t at[kRunBlock];
  for (uint32_t b = 0; b < n; b += kRunBlock) {
    const uint32_t len = std::min(kRunBlock, n - b);
    const float* x = a + b;
    uint32_t m = 0;
    values[0] = x[0];
    at[0] = 0;
    for (uint32_t j = 1; j < len; ++j) {
      m += x[j] != x[j - 1];
      values[m] = x[j];
      at[j] = static_cast<uint8_t>(m);
    }
    each(context, values, m + 1, results);
    for (uint32_t j = 0; j < len; ++j) out[b + j] = results[at[j]];
  }
  return true;
}

}  // namespace vstklm::simd
