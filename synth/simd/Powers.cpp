// The powers in plain C++, and the calls the vector forms make.
#include "synth/simd/Powers.h"

#include <algorithm>

namespace vstklm::simd {

double fastpow::Exp2Of(double y) { return Exp2(y); }

float CentsTimesOf(float inc, float cents) { return CentsTimes(inc, cents); }

float CentibelPowerOf(double x) { return CentibelPower(x); }

bool PowerInRange(float least, float most, double scale, double log2Base, double limit, double mul) {
  if (!(mul > 0x1p-100 && mul < 0x1p100)) return false;
  const double x0 = static_cast<double>(least) * scale, x1 = static_cast<double>(most) * scale;
  if (!(std::fabs(x0) < limit && std::fabs(x1) < limit)) return false;
  // log2(mul) lies within 1 of its binary exponent.
  const double m = static_cast<double>(static_cast<int>((std::bit_cast<uint64_t>(mul) >> 52) & 0x7FF) - 1023);
  const double y0 = x0 * log2Base, y1 = x1 * log2Base;
  // 2^-125 .. 2^127 is the normal range the tie test can trust.
  return std::min(y0, y1) + m > -120.0 && std::max(y0, y1) + m + 1.0 < 120.0;
}

void CentsTimesEachScalar(float inc, const float* cents, uint32_t n, float* out, const TValueSpan& span) {
  (void)span;
  for (uint32_t j = 0; j < n; ++j) out[j] = cents[j] != 0.0f ? CentsTimes(inc, cents[j]) : inc;
}

void CentibelPowerEachScalar(const float* a, double depth, uint32_t n, float* out) {
  // Equal values give equal factors: one power per new value.
  for (uint32_t j = 0; j < n; ++j)
    out[j] = j > 0 && a[j] == a[j - 1] ? out[j - 1] : CentibelPower(static_cast<double>(a[j]) * depth);
}

}  // namespace vstklm::simd
