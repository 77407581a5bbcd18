#include "reverb/StateVariable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

namespace vstklm {
namespace {

float Tuning(double frequency, double audioRate) {
  return static_cast<float>(2.0 * std::sin(3.141592654 * frequency / (4.0 * audioRate)));
}

TEST(StateVariable, CreatesAt1000HzWithTheTenDigitPiTuning) {
  TStateVariable filter(44100);
  EXPECT_EQ(filter.SampleRate(), 176400.0f);
  EXPECT_EQ(filter.Frequency(), 1000.0f);
  EXPECT_EQ(filter.Coefficient(), Tuning(1000.0, 44100.0));
  EXPECT_EQ(filter.Low(), 0.0f);
  EXPECT_EQ(filter.Band(), 0.0f);
}

struct TuningCase {
  int rate;
  float frequency;
  double tunedTo;  // the cutoff the coefficient must correspond to
};

void PrintTo(const TuningCase& c, std::ostream* os) {
  *os << c.frequency << " Hz at " << c.rate << " Hz";
}

class StateVariableTuning : public ::testing::TestWithParam<TuningCase> {};

TEST_P(StateVariableTuning, CoefficientFollowsCutoffUpToAudioNyquist) {
  const TuningCase c = GetParam();
  TStateVariable filter(44100);
  filter.SetFrequency(c.frequency);
  filter.SetSampleRate(static_cast<float>(c.rate));
  EXPECT_EQ(filter.Frequency(), c.frequency);  // the requested cutoff is kept
  EXPECT_EQ(filter.Coefficient(), Tuning(c.tunedTo, c.rate));
}

INSTANTIATE_TEST_SUITE_P(Cutoffs, StateVariableTuning,
                         ::testing::Values(TuningCase{44100, 18500.0f, 18500.0},
                                           TuningCase{48000, 100.0f, 100.0},
                                           TuningCase{96000, 1940.0f, 1940.0},
                                           // Above the audio Nyquist frequency
                                           // the cutoff is held at it.
                                           TuningCase{32000, 18500.0f, 16000.0},
                                           TuningCase{22050, 18500.0f, 11025.0},
                                           TuningCase{8000, 9300.0f, 4000.0}));

TEST(StateVariable, ResetClearsStateButKeepsCoefficient) {
  TStateVariable filter(48000);
  filter.SetFrequency(5000.0f);
  const float coefficient = filter.Coefficient();
  for (int i = 0; i < 10; ++i) filter.Process(1000.0f);
  ASSERT_NE(filter.Low(), 0.0f);
  filter.Reset();
  EXPECT_EQ(filter.Low(), 0.0f);
  EXPECT_EQ(filter.Band(), 0.0f);
  EXPECT_EQ(filter.Coefficient(), coefficient);
  EXPECT_EQ(filter.Frequency(), 5000.0f);
}

TEST(StateVariable, PassesDirectCurrentAtUnityGain) {
  TStateVariable filter(44100);
  float out = 0.0f;
  for (int i = 0; i < 4000; ++i) out = filter.Process(1000.0f);
  EXPECT_NEAR(out, 1000.0f, 0.01f);
}

TEST(StateVariable, SilenceStaysAboveTheDenormalRange) {
  TStateVariable filter(44100);
  const float first = filter.Process(0.0f);
  EXPECT_GT(first, 0.0f);  // the guard constant, not an exact zero
  EXPECT_LT(first, 1e-23f);
  filter.Process(30000.0f);
  for (int i = 0; i < 200000; ++i) {
    const float out = filter.Process(0.0f);
    ASSERT_NE(std::fpclassify(out), FP_SUBNORMAL) << "sample " << i;
    ASSERT_NE(std::fpclassify(filter.Band()), FP_SUBNORMAL) << "sample " << i;
  }
}

TEST(StateVariable, ImpulseResponseDecaysAtEveryHostRate) {
  for (int rate : {8000, 11025, 16000, 22050, 32000, 44100, 48000, 96000, 384000}) {
    for (float cutoff : {100.0f, 1940.0f, 9300.0f, 18500.0f}) {
      TStateVariable filter(rate);
      filter.SetFrequency(cutoff);
      float peak = 0.0f;
      float late = 0.0f;
      filter.Process(32767.0f);
      for (int i = 1; i < 20000; ++i) {
        const float out = filter.Process(0.0f);
        ASSERT_TRUE(std::isfinite(out)) << rate << " Hz, cutoff " << cutoff;
        peak = std::fmax(peak, std::fabs(out));
        if (i >= 19000) late = std::fmax(late, std::fabs(out));
      }
      EXPECT_LE(peak, 32767.0f) << rate << " Hz, cutoff " << cutoff;
      EXPECT_LT(late, 1e-3f) << rate << " Hz, cutoff " << cutoff;
    }
  }
}

}  // namespace
}  // namespace vstklm
