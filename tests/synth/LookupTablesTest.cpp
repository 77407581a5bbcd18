#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "SynthTestMain.h"
#include "synth/common/FilterTables.h"

namespace vstklm {
namespace {

class LookupTablesTest : public ::testing::Test {
 protected:
  void SetUp() override { test::EnsureTables(); }
};

TEST_F(LookupTablesTest, VelocityCurveEndsAtZeroAndFollowsTheParabola) {
  EXPECT_EQ(VelocityCurve[127], 0.0f);  // the formula would give about 0.05
  EXPECT_NEAR(VelocityCurve[64], 0.7248, 1e-4);
  EXPECT_NEAR(VelocityCurve[126], 0.0676, 1e-4);
  EXPECT_EQ(VelocityCurve[0], 1.0f);
}

TEST_F(LookupTablesTest, ReleaseCurveFallsExponentiallyThenLinearlyToZero) {
  EXPECT_EQ(ReleaseCurve[0], 1.0f);
  EXPECT_GT(ReleaseCurve[863], 0.001f);
  EXPECT_LT(ReleaseCurve[863], 0.00101f);
  // The straight part starts at the first entry the exponential put below
  // 0.001 and continues from entry 863.
  EXPECT_NEAR(ReleaseCurve[863] - ReleaseCurve[864], 3.136e-06, 2e-9);
  EXPECT_LT(ReleaseCurve[865], 0.001f);
  EXPECT_GT(ReleaseCurve[1183], 0.0f);
  for (int i = 1184; i < kReleaseCurveSize; ++i) ASSERT_EQ(ReleaseCurve[i], 0.0f) << i;
  for (int i = 1; i < kReleaseCurveSize; ++i) ASSERT_LE(ReleaseCurve[i], ReleaseCurve[i - 1]) << i;
  EXPECT_NEAR(ReleaseCurve[100], std::exp(-0.8), 1e-6);
  EXPECT_NEAR(ReleaseCurve[900] - ReleaseCurve[901], 3.136e-06, 2e-9);
}

TEST_F(LookupTablesTest, AttackCurveRisesToOne) {
  EXPECT_EQ(AttackCurve[0], 0.0f);
  EXPECT_EQ(AttackCurve[499], 1.0f);
  EXPECT_NEAR(AttackCurve[100], 0.15, 0.01);
  EXPECT_NEAR(AttackCurve[250], 0.61, 0.01);
  EXPECT_NEAR(AttackCurve[400], 0.96, 0.01);
  EXPECT_LT(AttackCurve[486], 1.0f);
  EXPECT_EQ(AttackCurve[487], 1.0f);
  for (int i = 1; i < kAttackCurveSize; ++i) ASSERT_GE(AttackCurve[i], AttackCurve[i - 1]) << i;
}

TEST_F(LookupTablesTest, SineAndConstants) {
  EXPECT_EQ(LfoSine[0], 0.0f);
  EXPECT_EQ(LfoSine[500], static_cast<float>(std::sin(1000.0 * std::numbers::pi / 1999.0)));
  EXPECT_LT(LfoSine[500], 1.0f);
  EXPECT_NEAR(LfoSine[1999], 0.0f, 1e-6);
  EXPECT_FLOAT_EQ(SinhNorm, static_cast<float>(1.0 / std::sinh(2.5)));
  EXPECT_FLOAT_EQ(TanhNorm, static_cast<float>(1.0 / std::tanh(2.5)));
  EXPECT_EQ(OutputScale, static_cast<float>(1.0 / 32767.0));
}

/// Recovers the pole radius e and the angle omega of one coefficient pair:
/// r = e^2 and c = 1 - 2 e cos(omega) + e^2.
void PoleOf(const TFilterTables& t, int row, int col, double& e, double& omega) {
  const double r = t.RowR(row)[col];
  const double c = t.RowC(row)[col];
  e = std::sqrt(r);
  omega = std::acos((r + 1.0 - c) / (2.0 * e));
}

TEST(FilterTablesTest, CoefficientsEncodeCutoffAndResonance) {
  TFilterTables t;
  t.Build(44100);
  double e, omega;
  // 13508 absolute cents is about 20 kHz: 2.85 rad per sample at 44100 Hz.
  PoleOf(t, 0, kFilterColumns - 1, e, omega);
  EXPECT_NEAR(omega, 2.85, 0.005);
  // Row 0 is a resonance of 0 dB: R2 = 2 in the pole radius formula.
  PoleOf(t, 0, 3000, e, omega);
  EXPECT_NEAR(e, 1.0 - omega / (2.0 + 1.0 / (omega + 1.0) + omega - 2.0), 2e-4);
  // Row 30 is 300 cB of resonance: R2 = 2 * 10^(300/200).
  PoleOf(t, 30, 3000, e, omega);
  const double r2 = 2.0 * std::pow(10.0, 1.5);
  EXPECT_NEAR(e, 1.0 - omega / (r2 + 1.0 / (omega + 1.0) + omega - 2.0), 2e-4);
  // Cutoff 1500 cents (about 19.6 Hz).
  PoleOf(t, 0, 0, e, omega);
  EXPECT_NEAR(omega, 2.0 * std::numbers::pi * 8.176 * std::pow(2.0, 1.25) / 44100.0, 1e-4);
}

TEST(FilterTablesTest, RebuildKeepsRowsInPlaceAndInstancesApart) {
  TFilterTables a, b;
  a.Build(44100);
  b.Build(44100);
  const float* row = a.RowC(10);
  const float before = row[5000];
  a.Build(96000);
  EXPECT_EQ(a.RowC(10), row);
  EXPECT_NE(row[5000], before);
  EXPECT_EQ(b.RowC(10)[5000], before);
  EXPECT_EQ(a.Rate(), 96000u);
}

}  // namespace
}  // namespace vstklm
