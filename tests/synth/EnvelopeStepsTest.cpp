// The modulation envelope's decay and release taken many steps at once,
// against their rule applied one step at a time (each difference taken in
// double and stored as Single): every value bit-identical.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "synth/EnvelopeRuns.h"

namespace vstklm::voiceloop {
namespace {

/// Checks one start: the steps taken at once equal the rule's steps, and
/// the rule's branch that steps (input above dec and above the bound, the
/// sustain level of a decay) applies to each of them.
uint32_t CheckSteps(float e, float dec, uint32_t n, float bound = 0.0f) {
  std::vector<float> out(n, -1.0f);
  float at = e;
  const uint32_t count = EvenSubtractions(at, dec, bound, n, out.data());
  EXPECT_LE(count, n);
  float x = e;
  for (uint32_t i = 0; i < count; ++i) {
    EXPECT_TRUE(x > dec && x > bound && x > 0.0f) << "step " << i << " of e " << e << " dec " << dec
                                                  << " bound " << bound;
    x = static_cast<float>(static_cast<double>(x) - dec);
    if (std::bit_cast<uint32_t>(out[i]) != std::bit_cast<uint32_t>(x)) {
      ADD_FAILURE() << "step " << i << " of e " << e << " dec " << dec << ": " << out[i] << " != " << x;
      return count;
    }
  }
  EXPECT_EQ(std::bit_cast<uint32_t>(at), std::bit_cast<uint32_t>(count > 0 ? x : e));
  return count;
}

TEST(EvenSubtractions, MatchTheReleaseRuleStepByStep) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> level(0.0f, 1.0f);
  std::uniform_real_distribution<double> logDec(-30.0, -1.0);
  uint32_t taken = 0;
  for (int round = 0; round < 20000; ++round) {
    const float e = round % 50 == 0 ? std::ldexp(1.0f, -(round % 40)) : level(rng);  // binade floors too
    const auto dec = static_cast<float>(std::exp2(logDec(rng)));
    taken += CheckSteps(e, dec, 1 + round % 600);
  }
  EXPECT_GT(taken, 1000000u);  // the runs are long for ordinary levels and steps
}

TEST(EvenSubtractions, StopAtTheBound) {
  // Bounds below the binade, inside it (at levels the steps land on and
  // between them) and at or above the start.
  std::mt19937 rng(6);
  std::uniform_real_distribution<float> level(0.0f, 1.0f);
  std::uniform_real_distribution<double> logDec(-24.0, -6.0);
  uint32_t taken = 0;
  for (int round = 0; round < 20000; ++round) {
    const float e = level(rng);
    const auto dec = static_cast<float>(std::exp2(logDec(rng)));
    float bound = e * level(rng);
    if (round % 3 == 0) bound = e - dec * static_cast<float>(round % 40);  // on or near a step's value
    if (round % 11 == 0) bound = e;
    taken += CheckSteps(e, dec, 1 + round % 600, bound);
  }
  EXPECT_GT(taken, 100000u);
  // From 0.75 down by 2^-20 (16 spacings) to the bound 0.75 - 4 * 2^-20:
  // the inputs 0.75, ..., 0.75 - 4 * 2^-20 are above it but the last, so
  // four steps.
  const float d = std::ldexp(1.0f, -20);
  float at = 0.75f;
  std::vector<float> out(64);
  EXPECT_EQ(EvenSubtractions(at, d, 0.75f - 4.0f * d, 64, out.data()), 4u);
  EXPECT_EQ(at, 0.75f - 4.0f * d);
}

TEST(EvenSubtractions, TiesAndEdgesStepSinglyOrMatch) {
  // Spacing of the binade [0.5, 1): 2^-24.
  const float u = std::ldexp(1.0f, -24);
  struct Case {
    float e, dec;
  } cases[] = {
      {0.75f, 0.5f * u},           // a tie that leaves the level unchanged or not
      {0.75f, 1.5f * u},           // a tie: the even neighbour alternates
      {0.75f, 3.0f * u},           // an exact multiple of the spacing
      {0.75f, 0.25f * u},          // too small to move the level
      {0.5f, 1e-6f},               // the binade's floor: the first step leaves it
      {0.5f + u, 2.0f * u},        // one spacing above the floor
      {0.5f + 6.0f * u, 2.4f * u}, // lands on the floor, where the next step rounds finer
      {1e-37f, 1e-39f},            // at the bottom of the normal range
      {2e-38f, 1e-45f},            // the smallest step
      {0.75f, 0.75f},              // not above dec
      {0.0f, 1e-6f},               // nothing to release
      {-0.5f, 1e-6f},              // below 0
      {0.75f, 0.0f},               // no step
      {0.75f, -1e-6f},             // a step that raises the level
      {std::numeric_limits<float>::infinity(), 1e-6f},
      {std::numeric_limits<float>::quiet_NaN(), 1e-6f},
      {0.75f, std::numeric_limits<float>::quiet_NaN()},
  };
  for (const Case& c : cases) CheckSteps(c.e, c.dec, 512);
  // Ties and levels that cannot move are handed to the single steps.
  float at = 0.75f;
  std::vector<float> out(512);
  EXPECT_EQ(EvenSubtractions(at, 1.5f * u, 0.0f, 512, out.data()), 0u);
  at = 0.75f;
  EXPECT_EQ(EvenSubtractions(at, 0.25f * u, 0.0f, 512, out.data()), 512u);
}

}  // namespace
}  // namespace vstklm::voiceloop
