// The powers in plain C++, the calls the vector cores make, and the
// drivers that run a level's cores before the plain rule.
#include "synth/simd/Powers.h"

#include <algorithm>

#include "synth/simd/Forms.h"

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

void CentsTimesEach(const TPowerForms& f, float inc, const float* cents, uint32_t n, float* out,
                    const TValueSpan& span) {
  const uint32_t done =
      RunCores(f.Cents, n, [&](TCentsCore* core, uint32_t j) { return core(inc, cents + j, n - j, out + j, span); });
  for (uint32_t j = done; j < n; ++j) out[j] = cents[j] != 0.0f ? CentsTimes(inc, cents[j]) : inc;
}

void CentibelPowerEach(const TPowerForms& f, const float* a, double depth, uint32_t n, float* out) {
  const uint32_t done =
      RunCores(f.Centibel, n, [&](TCentibelCore* core, uint32_t j) { return core(a + j, depth, n - j, out + j); });
  // Equal values give equal factors: one power per new value.
  for (uint32_t j = done; j < n; ++j)
    out[j] = j > done && a[j] == a[j - 1] ? out[j - 1] : CentibelPower(static_cast<double>(a[j]) * depth);
}

namespace {

struct TCentsContext {
  const TPowerForms* f;
  float inc;
  const TValueSpan* span;
};

void EachCents(const void* context, const float* values, uint32_t m, float* results) {
  const auto& c = *static_cast<const TCentsContext*>(context);
  CentsTimesEach(*c.f, c.inc, values, m, results, *c.span);
}

struct TCentibelContext {
  const TPowerForms* f;
  double depth;
};

void EachCentibel(const void* context, const float* values, uint32_t m, float* results) {
  const auto& c = *static_cast<const TCentibelContext*>(context);
  CentibelPowerEach(*c.f, values, c.depth, m, results);
}

}  // namespace

void CentsTimesRun(const TPowerForms& f, float inc, const float* cents, uint32_t n, float* out,
                   const TValueSpan& span) {
  const TCentsContext context{&f, inc, &span};
  if (!f.ByRun(cents, n, out, EachCents, &context)) CentsTimesEach(f, inc, cents, n, out, span);
}

void CentibelPowerRun(const TPowerForms& f, const float* a, double depth, uint32_t n, float* out) {
  const TCentibelContext context{&f, depth};
  if (!f.ByRun(a, n, out, EachCentibel, &context)) CentibelPowerEach(f, a, depth, n, out);
}

}  // namespace vstklm::simd
