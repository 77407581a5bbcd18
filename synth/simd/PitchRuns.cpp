// The pitch runs in plain C++.
#include "synth/simd/PitchRuns.h"

#include <algorithm>

#include "synth/EngineMath.h"

namespace vstklm::simd {

void PitchCentsScalar(const float* e, const float* v, const float* l, double de, double dv, double dl, uint32_t n,
                      float* cents, TValueSpan* span) {
  (void)span;
  for (uint32_t j = 0; j < n; ++j) {
    const float c1 = static_cast<float>(static_cast<double>(e[j]) * de);
    const float c2 = static_cast<float>(static_cast<double>(c1) + static_cast<double>(v[j]) * dv);
    cents[j] = static_cast<float>(static_cast<double>(c2) + static_cast<double>(l[j]) * dl);
  }
}

void PitchCentsRun(TPitchCents* form, const float* e, const float* v, const float* l, double de, double dv, double dl,
                   uint32_t n, float* cents, TValueSpan* span) {
  if (span != nullptr) *span = TValueSpan{};  // (unless the form takes it)
  const int terms = (de != 0.0) + (dv != 0.0) + (dl != 0.0);
  if (terms <= 1) {
    if (de != 0.0) return ScaledRun(e, de, n, cents);
    if (dl != 0.0) return ScaledRun(l, dl, n, cents);
    return ScaledRun(v, dv, n, cents);
  }
  form(e, v, l, de, dv, dl, n, cents, span);
}

uint32_t StepsRunScalar(const float* inc, uint32_t n, uint32_t* out) {
  uint32_t most = 0;
  for (uint32_t j = 0; j < n; ++j) {
    out[j] = RoundU32(static_cast<double>(inc[j]) * 32768.0);
    most = std::max(most, out[j]);
  }
  return most;
}

}  // namespace vstklm::simd
