// The pitch runs: the rules, and the drivers that run a level's vector
// cores before them.
#include "synth/simd/PitchRuns.h"

#include <algorithm>

#include "synth/EngineMath.h"
#include "synth/simd/Forms.h"

namespace vstklm::simd {

void PitchCentsRun(const TPitchForms& f, const float* e, const float* v, const float* l, double de, double dv,
                   double dl, uint32_t n, float* cents, TValueSpan* span) {
  if (span != nullptr) *span = TValueSpan{};  // (unless a core takes it)
  const int terms = (de != 0.0) + (dv != 0.0) + (dl != 0.0);
  if (terms <= 1) {
    if (de != 0.0) return ScaledRun(e, de, n, cents);
    if (dl != 0.0) return ScaledRun(l, dl, n, cents);
    return ScaledRun(v, dv, n, cents);
  }
  const uint32_t done = RunCores(f.Cents, n, [&](TPitchCore* core, uint32_t j) {
    return core(e + j, v + j, l + j, de, dv, dl, n - j, cents + j, j == 0 ? span : nullptr);
  });
  for (uint32_t j = done; j < n; ++j) {
    const float c1 = static_cast<float>(static_cast<double>(e[j]) * de);
    const float c2 = static_cast<float>(static_cast<double>(c1) + static_cast<double>(v[j]) * dv);
    cents[j] = static_cast<float>(static_cast<double>(c2) + static_cast<double>(l[j]) * dl);
  }
}

uint32_t StepsRun(const TPitchForms& f, const float* inc, uint32_t n, uint32_t* out) {
  uint32_t most = 0;
  const uint32_t done = f.Steps[0] ? f.Steps[0](inc, n, out, most) : 0;
  for (uint32_t j = done; j < n; ++j) {
    out[j] = RoundU32(static_cast<double>(inc[j]) * 32768.0);
    most = std::max(most, out[j]);
  }
  return most;
}

}  // namespace vstklm::simd
