// The fast pitch and LFO-gain powers answer exactly what the platform's
// pow gives after rounding to Single.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "synth/EngineMath.h"
#include "synth/simd/Kernels.h"
#include "VectorLevels.h"

namespace vstklm {
namespace {

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof(float)) == 0; }

/// Fills x with runs of 1 to `most` equal values, value(i) for the run
/// that starts at element i.
template <class Value>
void FillRuns(std::vector<float>& x, int most, std::mt19937& rng, Value value) {
  for (size_t i = 0; i < x.size();) {
    const float v = value(i);
    for (int r = std::uniform_int_distribution<int>(1, most)(rng); r > 0 && i < x.size(); --r) x[i++] = v;
  }
}

using simd::CentibelPower;
using simd::CentsTimes;
using simd::TKernels;
using simd::TValueSpan;

/// The kernels of the i-th level the build and the processor have (in
/// turn, for i counting up).
const TKernels& LevelKernels(int i) {
  static const std::vector<test::TVectorLevel> levels = test::SupportedLevels();
  return simd::KernelsFor(levels[static_cast<size_t>(i) % levels.size()]);
}
/// How many levels LevelKernels goes through.
int LevelCount() { return static_cast<int>(test::SupportedLevels().size()); }
/// The widest kernels.
const TKernels& Widest() { return simd::KernelsFor(simd::SupportedVectorLevel()); }

TEST(PowersTest, PitchFactorMatchesPowBitForBit) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> inc(0.0001f, 600.0f), cents(-36000.0f, 36000.0f), small(-60.0f, 60.0f);
  long mismatches = 0, vectorMismatches = 0;
  std::vector<float> many(1000), wants(1000), got(1000);
  for (int i = 0; i < 1000000; ++i) {
    const float a = inc(rng);
    const float c = (i % 3 == 0) ? small(rng) : cents(rng);
    const float want = static_cast<float>(static_cast<double>(a) * std::pow(kCent, static_cast<double>(c)));
    if (!SameBits(CentsTimes(a, c), want)) ++mismatches;
    // The vector forms too (the widest the processor has), a thousand
    // values of one increment at a time.
    const float shared = 1.4983071f;
    many[i % 1000] = c;
    wants[i % 1000] = static_cast<float>(static_cast<double>(shared) * std::pow(kCent, static_cast<double>(c)));
    if (i % 1000 == 999) {
      CentsTimesEach(Widest().Powers, shared, many.data(), 1000, got.data(), TValueSpan{});
      for (int k = 0; k < 1000; ++k) vectorMismatches += !SameBits(got[k], wants[k]);
    }
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(vectorMismatches, 0);
  // Whole cents, tiny cents and the extremes of the LFO and envelope depths.
  for (float c : {1.0f, -1.0f, 1e-6f, -1e-6f, 1200.0f, -1200.0f, 12000.0f, -12000.0f, 36000.0f, 99999.0f, -99999.0f}) {
    for (float a : {1.0f, 0.5f, 1.4983071f, 37.0f}) {
      EXPECT_TRUE(SameBits(CentsTimes(a, c), static_cast<float>(a * std::pow(kCent, static_cast<double>(c)))))
          << a << " " << c;
    }
  }
}

TEST(PowersTest, PitchFactorRunsMatchOneByOne) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> cents(-24000.0f, 24000.0f);
  std::vector<float> c(1001), out(1001);
  for (int round = 0; round < 400; ++round) {
    const TKernels& k = LevelKernels(round);
    const float inc = std::uniform_real_distribution<float>(0.01f, 300.0f)(rng);
    // Zeros of both signs, runs of repeated values as LFO steps give them
    // (from single values to long runs, so that blocks go both ways).
    const int most = 1 + (round / 6) % 24;
    FillRuns(c, most, rng, [&](size_t i) { return i % 7 == 0 ? (i % 14 == 0 ? 0.0f : -0.0f) : cents(rng); });
    if ((round / 3) % 2 == 0) {  // (elsewhere every value is in the fast power's range)
      c[3] = 200000.0f;  // beyond it
      c[500] = std::nanf("");
    }
    simd::CentsTimesRun(k.Powers, inc, c.data(), static_cast<uint32_t>(c.size()), out.data());
    for (size_t i = 0; i < c.size(); ++i) {
      const float want = c[i] != 0.0f ? CentsTimes(inc, c[i]) : inc;
      if (std::isnan(c[i])) {
        ASSERT_TRUE(std::isnan(out[i]));
        continue;
      }
      ASSERT_TRUE(SameBits(out[i], want)) << inc << " " << c[i];
    }
  }
}

TEST(PowersTest, PitchFactorsOfNarrowSpansMatchPow) {
  // Cents that stay within a few dozen of each other over a run, as the
  // LFOs and the envelope give them: every width around the 16 and 32
  // whole values a table covers, far from zero and near it, with whole and
  // half values among them.
  std::mt19937 rng(23);
  std::uniform_real_distribution<float> center(-90000.0f, 90000.0f), unit(0.0f, 1.0f);
  std::vector<float> c(300), out(300);
  for (int round = 0; round < 4000; ++round) {
    const float inc = std::uniform_real_distribution<float>(0.01f, 300.0f)(rng);
    const float width = std::array{0.2f, 6.0f, 14.5f, 15.0f, 15.99f, 16.5f, 30.0f, 31.0f, 31.5f, 45.0f}[round % 10];
    const float from = round % 4 == 0 ? std::floor(center(rng) / 1000.0f) : center(rng);
    const auto n = static_cast<uint32_t>(std::uniform_int_distribution<int>(8, 300)(rng));
    for (uint32_t i = 0; i < n; ++i) {
      const float v = from + width * unit(rng);
      c[i] = i % 11 == 0 ? std::floor(v) + 0.5f : (i % 13 == 0 ? std::floor(v) : v);
    }
    if (round % 8 == 0) c[n / 2] = 0.0f;
    // Looked through, and with the bounds handed over (the run's own, or
    // wider ones as the runs of equal values get them).
    TValueSpan span{*std::min_element(c.begin(), c.begin() + n), *std::max_element(c.begin(), c.begin() + n), true};
    if (round % 3 == 2) span.least -= 0.75f * width, span.most += 0.5f;
    CentsTimesEach(Widest().Powers, inc, c.data(), n, out.data(), round % 3 == 0 ? TValueSpan{} : span);
    for (uint32_t i = 0; i < n; ++i) {
      const float want = static_cast<float>(static_cast<double>(inc) * std::pow(kCent, static_cast<double>(c[i])));
      ASSERT_TRUE(SameBits(out[i], want)) << inc << " " << c[i] << " " << n;
    }
  }
}

TEST(PowersTest, PitchFactorsNextToSingleTiesMatchPow) {
  // Increments and cents whose exact product lies within 3 double units of
  // a Single tie, where only the hand-over to the exact power keeps the
  // rounding right; each among close neighbours (the table of whole cents),
  // wide ones (the general power) and an out-of-range one (the checked
  // power), in every vector form and alone.
  struct Case {
    float inc, cents;
  };
  constexpr Case kCases[] = {
      {29.5866146f, -550.321289f}, {29.4297695f, 2834.79102f}, {24.3307247f, 46.3471985f},
      {8.37844849f, 26.559845f},   {22.9571991f, -31.6261635f}, {17.5133915f, -2475.51953f},
      {8.51262093f, -743.804688f}, {19.743845f, -1121.93335f},  {0.217210621f, -1439.70325f},
      {36.3154068f, -1153.20093f}, {31.227293f, 2889.7417f},    {12.1416674f, -19.4538765f},
      {24.2333679f, -679.145264f}, {15.685544f, -1632.70557f},  {7.17279863f, 1293.00195f},
      {20.259531f, -21.5924225f},  {37.6498756f, 31.7907028f},  {17.0540237f, -6.60927582f},
      {7.27626705f, 492.467285f},  {15.9709635f, -15.0204086f}, {8.85106182f, 8.52889252f},
      {16.5900612f, 2532.71777f},  {10.3122034f, 36.0075073f},  {21.9290352f, -2278.64819f},
      {30.8083019f, -2586.77808f},
  };
  const auto exact = [](float inc, float c) {
    return static_cast<float>(static_cast<double>(inc) * std::pow(kCent, static_cast<double>(c)));
  };
  std::vector<float> c(40), out(40);
  for (int form = 0; form < LevelCount(); ++form) {
    const TKernels& kernels = LevelKernels(form);
    for (const Case& k : kCases) {
      ASSERT_TRUE(SameBits(CentsTimes(k.inc, k.cents), exact(k.inc, k.cents))) << k.inc << " " << k.cents;
      for (int neighbours = 0; neighbours < 3; ++neighbours) {
        for (size_t i = 0; i < c.size(); ++i)
          c[i] = k.cents + (neighbours == 0 ? 0.37f : 53.0f) * static_cast<float>(static_cast<int>(i % 9) - 4);
        c[11] = c[30] = k.cents;
        if (neighbours == 2) c[5] = 200000.0f;
        CentsTimesEach(kernels.Powers, k.inc, c.data(), static_cast<uint32_t>(c.size()), out.data(), TValueSpan{});
        for (size_t i = 0; i < c.size(); ++i)
          ASSERT_TRUE(SameBits(out[i], exact(k.inc, c[i]))) << form << " " << k.inc << " " << c[i];
      }
    }
  }
}

TEST(PowersTest, LfoGainMatchesPowBitForBit) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> x(-960.0, 960.0);
  long mismatches = 0;
  for (int i = 0; i < 1000000; ++i) {
    const double v = x(rng);
    if (!SameBits(CentibelPower(v), static_cast<float>(std::pow(kCentibel, v)))) ++mismatches;
  }
  EXPECT_EQ(mismatches, 0);
  for (double v : {0.0, 1.0, -1.0, 200.0, -200.0, 960.0, -960.0})
    EXPECT_TRUE(SameBits(CentibelPower(v), static_cast<float>(std::pow(kCentibel, v)))) << v;
}

TEST(PowersTest, LfoGainsNextToSingleTiesMatchPow) {
  // LFO values and depths whose exact gain lies within 3 double units of a
  // Single tie, alone and among neighbours (in range, and with one beyond
  // the fast power's range), in every vector form.
  struct Case {
    float lfo;
    int depth;
  };
  constexpr Case kCases[] = {
      {-0.635094464f, 80},  {0.0460141897f, -51},  {0.130946279f, 755},  {-0.303265154f, -326},
      {-0.819014251f, 450}, {-0.893168747f, 709},  {0.751170397f, 769},  {-0.755169392f, 453},
      {-0.654731393f, -151}, {0.44181931f, 865},   {0.927304864f, 860},  {-0.0599260926f, -324},
      {-0.986345232f, 908}, {-0.417397916f, 594},  {-0.982865751f, 557}, {-0.467589319f, -209},
      {0.50765574f, -729},  {-0.62106663f, -883},  {0.138042569f, -17},  {-0.548268199f, 675},
  };
  const auto exact = [](float a, double depth) {
    return static_cast<float>(std::pow(kCentibel, static_cast<double>(a) * depth));
  };
  std::vector<float> a(24), out(24);
  for (int form = 0; form < LevelCount(); ++form) {
    const TKernels& kernels = LevelKernels(form);
    for (const Case& k : kCases) {
      const double depth = k.depth;
      ASSERT_TRUE(SameBits(CentibelPower(static_cast<double>(k.lfo) * depth), exact(k.lfo, depth))) << k.lfo;
      for (int wide = 0; wide < 2; ++wide) {
        for (size_t i = 0; i < a.size(); ++i) a[i] = k.lfo + 0.01f * static_cast<float>(static_cast<int>(i % 5) - 2);
        a[7] = a[16] = k.lfo;
        if (wide == 1) a[3] = 1e30f;
        CentibelPowerEach(kernels.Powers, a.data(), depth, static_cast<uint32_t>(a.size()), out.data());
        for (size_t i = 0; i < a.size(); ++i)
          ASSERT_TRUE(SameBits(out[i], CentibelPower(static_cast<double>(a[i]) * depth))) << form << " " << a[i];
        ASSERT_TRUE(SameBits(out[7], exact(k.lfo, depth)));
      }
    }
  }
}

TEST(PowersTest, LfoGainRunsMatchOneByOne) {
  std::mt19937 rng(17);
  std::uniform_real_distribution<float> lfo(-1.0f, 1.0f);
  std::vector<float> a(777), out(777);
  for (int round = 0; round < 200; ++round) {
    const TKernels& k = LevelKernels(round);
    const double depth = std::uniform_int_distribution<int>(-960, 960)(rng);
    const int most = 1 + (round / 6) % 24;
    FillRuns(a, most, rng, [&](size_t) { return lfo(rng); });
    a[5] = -0.0f;
    if ((round / 3) % 2 == 0) a[9] = 1e30f;  // beyond the fast power's range
    simd::CentibelPowerRun(k.Powers, a.data(), depth, static_cast<uint32_t>(a.size()), out.data());
    for (size_t i = 0; i < a.size(); ++i)
      ASSERT_TRUE(SameBits(out[i], CentibelPower(static_cast<double>(a[i]) * depth))) << a[i] << " " << depth;
  }
}

TEST(PowersTest, RoundingHelpersRoundHalvesToEvenAndSaturate) {
  EXPECT_EQ(RoundI32(2.5), 2);
  EXPECT_EQ(RoundI32(3.5), 4);
  EXPECT_EQ(RoundI32(-2.5), -2);
  EXPECT_EQ(RoundI32(1e12), INT32_MAX);
  EXPECT_EQ(RoundI32(-1e12), INT32_MIN);
  EXPECT_EQ(RoundI32(std::nan("")), 0);
  EXPECT_EQ(RoundU32(0.5), 0u);
  EXPECT_EQ(RoundU32(1.5), 2u);
  EXPECT_EQ(RoundU32(-3.0), 0u);
  EXPECT_EQ(RoundU32(1e300), UINT32_MAX);
  EXPECT_EQ(RoundU32(std::nan("")), 0u);
}

}  // namespace
}  // namespace vstklm
