#include "synth/simd/Reductions.h"

namespace vstklm::simd {

uint32_t MaxOfScalar(const uint32_t* x, uint32_t n) {
  uint32_t most = 0;
  for (uint32_t j = 0; j < n; ++j) most = x[j] > most ? x[j] : most;
  return most;
}

int64_t SumOfScalar(const uint32_t* x, uint32_t n) {
  int64_t sum = 0;
  for (uint32_t j = 0; j < n; ++j) sum += x[j];
  return sum;
}

uint32_t LeadingEqualScalar(const float* x, uint32_t n, float value) {
  uint32_t j = 0;
  while (j < n && x[j] == value) ++j;
  return j;
}

uint32_t CountChangesScalar(const int32_t* x, uint32_t j, uint32_t n) {
  uint32_t count = 0;
  for (; j < n; ++j) count += x[j] != x[j - 1];
  return count;
}

bool SpanOfScalar(const float* a, uint32_t n, float& least, float& most) {
  if (n == 0) return false;
  float lo = a[0], hi = a[0];
  for (uint32_t j = 0; j < n; ++j) {
    if (a[j] != a[j]) return false;
    lo = a[j] < lo ? a[j] : lo;
    hi = a[j] > hi ? a[j] : hi;
  }
  least = lo, most = hi;
  return true;
}

}  // namespace vstklm::simd
