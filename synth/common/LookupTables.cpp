#include "synth/common/LookupTables.h"

#include <cmath>
#include <numbers>

namespace vstklm {

float VelocityCurve[kVelocityCurveSize];
float AttackCurve[kAttackCurveSize];
float ReleaseCurve[kReleaseCurveSize];
float LfoSine[kLfoSineSize];
float SinhNorm;
float TanhNorm;
float OutputScale;

namespace {

void BuildReleaseCurve() {
  const float k = 0.008f;
  ReleaseCurve[0] = 1.0f;
  ReleaseCurve[kReleaseCurveSize - 1] = 0.0f;
  // Exponential part, down to the first entry below 0.001.
  int i0 = 1;
  for (;; ++i0) {
    ReleaseCurve[i0] = static_cast<float>(std::exp(-static_cast<double>(i0) * k));
    if (ReleaseCurve[i0] < 0.001f || i0 == kReleaseCurveSize - 2) break;
  }
  // Straight line to 0 from there on, never below 0.
  const float step = static_cast<float>(static_cast<double>(ReleaseCurve[i0]) * 2.0 /
                                        static_cast<double>(kReleaseCurveSize - 1 - i0));
  for (int i = i0; i <= kReleaseCurveSize - 2; ++i) {
    float v = static_cast<float>(static_cast<double>(ReleaseCurve[i - 1]) - step);
    ReleaseCurve[i] = v < 0.0f ? 0.0f : v;
  }
}

void BuildAttackCurve() {
  AttackCurve[0] = 0.0f;
  for (int i = 1; i < kAttackCurveSize; ++i) {
    const double x = static_cast<float>(i / static_cast<double>(kAttackCurveSize - 1));
    double v = x * (0.435152 + x * (1.20636 + x * (3.830949 + x * (3.615363 * x - 8.086136))));
    AttackCurve[i] = v > 1.0 ? 1.0f : static_cast<float>(v);
  }
}

}  // namespace

void BuildEnvelopeTables() {
  BuildReleaseCurve();
  OutputScale = static_cast<float>(1.0 / 32767.0);
  for (int i = 0; i < kLfoSineSize; ++i)
    LfoSine[i] = static_cast<float>(std::sin(2.0 * i * std::numbers::pi / 1999.0));
  SinhNorm = static_cast<float>(1.0 / std::sinh(2.5));
  TanhNorm = static_cast<float>(1.0 / std::tanh(2.5));
  BuildAttackCurve();
}

void BuildVelocityCurve() {
  for (int j = 0; j < kVelocityCurveSize - 1; ++j) {
    const double d = j;
    VelocityCurve[j] = static_cast<float>(((d * -5e-05) * d - d * 0.0011) + 1.0);
  }
  VelocityCurve[kVelocityCurveSize - 1] = 0.0f;
}

}  // namespace vstklm
