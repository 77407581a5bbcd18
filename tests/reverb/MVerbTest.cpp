#include "reverb/MVerb.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <vector>

namespace vstklm {
namespace {

/// One stereo block in 16-bit sample units.
struct Block {
  explicit Block(size_t frames) : L(frames, 0.0f), R(frames, 0.0f) {}
  std::vector<float> L, R;
  void RunThrough(TMVerb& verb) { verb.Process(L.data(), R.data(), static_cast<int32_t>(L.size())); }
  double Energy() const {
    double e = 0.0;
    for (size_t i = 0; i < L.size(); ++i) e += double(L[i]) * L[i] + double(R[i]) * R[i];
    return e;
  }
};

Block Noise(size_t frames, uint32_t seed, float amplitude = 8000.0f) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-amplitude, amplitude);
  Block b(frames);
  for (size_t i = 0; i < frames; ++i) {
    b.L[i] = dist(rng);
    b.R[i] = dist(rng);
  }
  return b;
}

bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::bit_cast<uint32_t>(a[i]) != std::bit_cast<uint32_t>(b[i])) return false;
  return true;
}

TEST(MVerb, StartsWithSubtleAt44100) {
  TMVerb verb;
  EXPECT_EQ(verb.GetSampleRate(), 44100);
  EXPECT_EQ(verb.CurrentProgram(), 1);
  EXPECT_EQ(verb.PendingProgram(), 1);
  EXPECT_EQ(verb.GetDecay(), 0.4f);
  EXPECT_EQ(verb.GetMix(), 0.15f);
  EXPECT_EQ(verb.GetEarlyMix(), 0.75f);
  EXPECT_EQ(verb.GetSize(), static_cast<float>(0.5f * 0.95 + 0.05));
  for (const TAllpass4Tap& allpass : verb.TankAllpasses()) EXPECT_EQ(allpass.Feedback(), 0.5f);
  const float feedback[] = {0.75f, 0.75f, 0.625f, 0.625f};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(verb.InputDiffusers()[i].Feedback(), feedback[i]);
}

struct ProgramCase {
  int32_t prog;
  float damping, bandwidth, size, mix, earlyMix;
  float dampingCutoff, bandwidthCutoff;
};

void PrintTo(const ProgramCase& c, std::ostream* os) { *os << "program " << c.prog; }

class MVerbProgram : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(MVerbProgram, SetsItsParametersAndFilterCutoffs) {
  const ProgramCase c = GetParam();
  TMVerb verb;
  verb.SelectProgram(c.prog);
  EXPECT_EQ(verb.CurrentProgram(), c.prog);
  EXPECT_EQ(verb.GetDampingFreq(), c.damping);
  EXPECT_EQ(verb.GetBandwidthFreq(), c.bandwidth);
  EXPECT_EQ(verb.GetSize(), static_cast<float>(c.size * 0.95 + 0.05));
  EXPECT_EQ(verb.GetMix(), c.mix);
  EXPECT_EQ(verb.GetEarlyMix(), c.earlyMix);
  EXPECT_EQ(verb.GetDecay(), 0.4f);
  for (int k = 0; k < 2; ++k) {
    EXPECT_NEAR(verb.DampingFilter(k).Frequency(), c.dampingCutoff, 0.01f);
    EXPECT_NEAR(verb.BandwidthFilter(k).Frequency(), c.bandwidthCutoff, 0.01f);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, MVerbProgram,
    ::testing::Values(ProgramCase{1, 0.0f, 1.0f, 0.5f, 0.15f, 0.75f, 18500, 18500},
                      ProgramCase{2, 0.0f, 1.0f, 0.25f, 0.35f, 0.75f, 18500, 18500},
                      ProgramCase{3, 0.9f, 0.1f, 0.7f, 0.5f, 0.5f, 1940, 1940},
                      ProgramCase{4, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 9300, 9300},
                      ProgramCase{5, 0.0f, 1.0f, 1.0f, 0.4f, 0.75f, 18500, 18500},
                      // Other numbers only set Mix to 0; the rest stays Subtle.
                      ProgramCase{0, 0.0f, 1.0f, 0.5f, 0.0f, 0.75f, 18500, 18500},
                      ProgramCase{6, 0.0f, 1.0f, 0.5f, 0.0f, 0.75f, 18500, 18500},
                      ProgramCase{-3, 0.0f, 1.0f, 0.5f, 0.0f, 0.75f, 18500, 18500}));

TEST(MVerb, DiffuserSizesAt48000) {
  TMVerb verb;
  verb.SetRate(48000);
  const int32_t sizes[] = {230, 173, 610, 446};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(verb.InputDiffusers()[i].BufferSize(), sizes[i]) << i;
}

TEST(MVerb, TankAndEarlyReflectionGeometryAt44100FullSize) {
  TMVerb verb;
  verb.SelectProgram(5);
  ASSERT_EQ(verb.GetSize(), 1.0f);
  const struct {
    int32_t size, tap1, tap2;
  } allpasses[] = {{882, 0, 0}, {2646, 265, 1808}, {1323, 0, 0}, {3925, 1367, 485}};
  for (int i = 0; i < 4; ++i) {
    const TAllpass4Tap& a = verb.TankAllpasses()[i];
    EXPECT_EQ(a.BufferSize(), allpasses[i].size) << i;
    EXPECT_EQ(a.Index2(), allpasses[i].tap1) << i;
    EXPECT_EQ(a.Index3(), allpasses[i].tap2) << i;
  }
  const struct {
    int32_t size, tap1, tap2, tap3;
  } delays[] = {{6615, 2955, 485, 5336}, {5292, 1588, 3925, 0}, {6174, 392, 4366, 0},
                {4851, 2955, 181, 0}};
  for (int i = 0; i < 4; ++i) {
    const TDelayLine4Tap& d = verb.TankDelays()[i];
    EXPECT_EQ(d.BufferSize(), delays[i].size) << i;
    EXPECT_EQ(d.Index2(), delays[i].tap1) << i;
    EXPECT_EQ(d.Index3(), delays[i].tap2) << i;
    EXPECT_EQ(d.Index4(), delays[i].tap3) << i;
  }
  const int32_t left[] = {878, 966, 1561, 1715, 1826, 3052};
  const int32_t right[] = {437, 485, 803, 833, 939, 1901};
  EXPECT_EQ(verb.EarlyReflectionsLeft().BufferSize(), 3925);
  EXPECT_EQ(verb.EarlyReflectionsRight().BufferSize(), 3043);
  for (int n = 1; n <= 6; ++n) {
    EXPECT_EQ(verb.EarlyReflectionsLeft().Tap(n), left[n - 1]) << n;
    EXPECT_EQ(verb.EarlyReflectionsRight().Tap(n), right[n - 1]) << n;
  }
}

TEST(MVerb, EveryBufferIsSizedAtEveryRate) {
  for (int32_t rate : {1000, 1001, 4000, 8000, 11025, 22050, 44100, 96000, 192000, 384000, 768000}) {
    TMVerb verb;
    verb.SetRate(rate);
    for (float size : {0.0f, 0.25f, 1.0f}) {
      verb.setParameter(rSIZE, size);
      for (const auto& a : verb.InputDiffusers()) EXPECT_GT(a.BufferSize(), 0) << rate;
      for (const auto& a : verb.TankAllpasses()) EXPECT_GT(a.BufferSize(), 0) << rate << " " << size;
      for (const auto& d : verb.TankDelays()) EXPECT_GT(d.BufferSize(), 0) << rate << " " << size;
      EXPECT_GT(verb.EarlyReflectionsLeft().BufferSize(), 0) << rate;
      EXPECT_GT(verb.EarlyReflectionsRight().BufferSize(), 0) << rate;
    }
  }
}

TEST(MVerb, RatesOutsideTheSupportedRangeAreHeldAtItsBounds) {
  const struct {
    int32_t requested, used;
  } cases[] = {{0, 1000}, {-44100, 1000}, {999, 1000}, {INT_MAX, 768000}, {768001, 768000}};
  for (const auto& c : cases) {
    TMVerb verb;
    verb.SetRate(c.requested);
    EXPECT_EQ(verb.GetSampleRate(), c.used) << c.requested;
    Block b = Noise(2048, 3);
    b.RunThrough(verb);
    for (size_t i = 0; i < b.L.size(); ++i)
      ASSERT_TRUE(std::isfinite(b.L[i]) && std::isfinite(b.R[i])) << c.requested;
  }
}

TEST(MVerb, ProgramZeroLeavesTheBuffersBitExact) {
  TMVerb verb;
  verb.SelectProgram(0);
  Block b = Noise(1024, 7);
  b.L[0] = 0.25f;
  b.L[1] = -0.0f;
  b.R[2] = -0.999f;
  b.R[3] = std::numeric_limits<float>::quiet_NaN();
  const Block before = b;
  b.RunThrough(verb);
  EXPECT_TRUE(SameBits(b.L, before.L));
  EXPECT_TRUE(SameBits(b.R, before.R));
}

TEST(MVerb, ProgramOutsideTheTableGivesTheGatedDrySignal) {
  TMVerb verb;
  verb.SelectProgram(5);
  Block warm = Noise(4096, 11);
  warm.RunThrough(verb);  // the tank holds a tail while the mix is dry
  verb.SelectProgram(6);
  Block b = Noise(4096, 12);
  for (size_t i = 0; i < b.L.size(); i += 3) b.L[i] = 0.9f * (i % 2 ? 1.0f : -1.0f);
  b.R[5] = 1.0f;
  Block expected = b;
  for (size_t i = 0; i < b.L.size(); ++i) {
    if (std::fabs(expected.L[i]) < 1.0f) expected.L[i] = 0.0f;
    if (std::fabs(expected.R[i]) < 1.0f) expected.R[i] = 0.0f;
  }
  b.RunThrough(verb);
  EXPECT_TRUE(SameBits(b.L, expected.L));
  EXPECT_TRUE(SameBits(b.R, expected.R));
  EXPECT_EQ(b.R[5], 1.0f);  // one 16-bit step passes the gate
}

// Before the first tank tap arrives (about 15 ms for Subtle) the wet output
// consists of the early reflections only.
Block EarlyWindow(float earlyMix) {
  TMVerb verb;
  verb.setParameter(rMIX, 1.0f);
  verb.setParameter(rEARLYMIX, earlyMix);
  Block b(512);
  b.L[0] = 10000.0f;
  b.R[0] = 4000.0f;
  b.RunThrough(verb);
  return b;
}

TEST(MVerb, EarlyMixBalancesTheEarlyReflections) {
  for (float off : {1.0f, 0.995f}) {
    // Only the tank's denormal guard (around 1e-25) remains.
    const Block b = EarlyWindow(off);
    EXPECT_LT(b.Energy(), 1e-30) << off;
  }
  EXPECT_GT(EarlyWindow(0.98f).Energy(), 1e3);

  // The reflections come in with weight 1 - EarlyMix.
  const Block quarter = EarlyWindow(0.75f);
  const Block half = EarlyWindow(0.5f);
  ASSERT_GT(quarter.Energy(), 0.0);
  int compared = 0;
  for (size_t i = 0; i < quarter.L.size(); ++i) {
    if (std::fabs(quarter.L[i]) < 0.01f) continue;
    EXPECT_NEAR(half.L[i] / quarter.L[i], 2.0f, 1e-4f) << i;
    ++compared;
  }
  EXPECT_GE(compared, 4);
}

TEST(MVerb, DecayAndDensityParametersChangeNothing) {
  TMVerb plain, touched;
  touched.setParameter(rDECAY, 0.9f);
  touched.setParameter(rDENSITY, 0.3f);
  EXPECT_EQ(touched.GetDecay(), 0.4f);
  Block a = Noise(8192, 5), b = a;
  a.RunThrough(plain);
  b.RunThrough(touched);
  EXPECT_TRUE(SameBits(a.L, b.L));
  EXPECT_TRUE(SameBits(a.R, b.R));
}

TEST(MVerb, ParameterValuesAreClampedOrIgnored) {
  struct Case {
    TParams param;
    float value;
    float (TMVerb::*get)() const;
    float expected;
  };
  const float subtleSize = static_cast<float>(0.5f * 0.95 + 0.05);
  const Case cases[] = {
      {rMIX, -0.1f, &TMVerb::GetMix, 0.15f},
      {rMIX, 1.5f, &TMVerb::GetMix, 1.0f},
      {rMIX, 0.0f, &TMVerb::GetMix, 0.0f},
      {rEARLYMIX, 3.0f, &TMVerb::GetEarlyMix, 1.0f},
      {rEARLYMIX, -1.0f, &TMVerb::GetEarlyMix, 0.75f},
      {rSIZE, 1.5f, &TMVerb::GetSize, 1.0f},
      {rSIZE, -0.5f, &TMVerb::GetSize, subtleSize},
      {rSIZE, 0.0f, &TMVerb::GetSize, 0.05f},
      {rDAMPINGFREQ, 7.0f, &TMVerb::GetDampingFreq, 1.0f},
      {rBANDWIDTHFREQ, -0.2f, &TMVerb::GetBandwidthFreq, 1.0f},
      {rDECAY, 0.9f, &TMVerb::GetDecay, 0.4f},
  };
  for (const Case& c : cases) {
    TMVerb verb;
    verb.setParameter(c.param, c.value);
    EXPECT_EQ((verb.*c.get)(), c.expected) << "param " << c.param << " value " << c.value;
  }

  TMVerb verb;
  verb.setParameter(rDAMPINGFREQ, 2.0f);
  EXPECT_EQ(verb.DampingFilter(0).Frequency(), 100.0f);
}

// Runs an impulse and then silence; returns the energy of each 100 ms window.
std::vector<double> ImpulseWindows(TMVerb& verb, int32_t rate, int windows) {
  const size_t frames = static_cast<size_t>(rate / 10);
  std::vector<double> energy;
  for (int w = 0; w < windows; ++w) {
    Block b(frames);
    if (w == 0) {
      b.L[0] = 10000.0f;
      b.R[0] = 5000.0f;
    }
    b.RunThrough(verb);
    for (size_t i = 0; i < frames; ++i) {
      if (!std::isfinite(b.L[i]) || !std::isfinite(b.R[i])) {
        ADD_FAILURE() << "non-finite output in window " << w << " frame " << i;
        return energy;
      }
    }
    energy.push_back(b.Energy());
  }
  return energy;
}

class MVerbImpulse : public ::testing::TestWithParam<int32_t> {};

TEST_P(MVerbImpulse, TailDecaysForEveryProgram) {
  const int32_t rate = GetParam();
  for (int32_t prog = 0; prog <= 6; ++prog) {
    TMVerb verb;
    verb.SetRate(rate);
    verb.SelectProgram(prog);
    const std::vector<double> e = ImpulseWindows(verb, rate, 22);
    ASSERT_EQ(e.size(), 22u) << "program " << prog;
    EXPECT_GT(e[0], 0.0) << "program " << prog;
    // Once the reflections have built up (200 ms) no window is louder than
    // the one before it.
    for (size_t w = 3; w < e.size(); ++w)
      EXPECT_LE(e[w], e[w - 1]) << "program " << prog << " window " << w;
    // After two seconds the tail is at least 30 dB below the first 100 ms.
    EXPECT_LT(e[20], e[0] * 1e-3) << "program " << prog;
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, MVerbImpulse, ::testing::Values(22050, 44100, 48000, 96000));

TEST(MVerb, SilentInputKeepsTheTailAndAProgramChangeCutsIt) {
  const int32_t rate = 44100;
  const size_t window = rate / 10;
  auto tailAfterImpulse = [&](int32_t nextProgram) {
    TMVerb verb;
    verb.SelectProgram(5);
    ImpulseWindows(verb, rate, 3);
    if (nextProgram != 0) verb.SelectNewProgram(nextProgram);
    Block skip(window);  // lets the short input diffusers and early lines run out
    skip.RunThrough(verb);
    Block tail(2 * window);
    tail.RunThrough(verb);
    return tail.Energy();
  };
  const double kept = tailAfterImpulse(0);
  EXPECT_GT(kept, 1e6);
  for (int32_t next : {2, 3, 1, 4}) EXPECT_LT(tailAfterImpulse(next), kept * 1e-3) << next;
}

TEST(MVerb, SetRateClearsAllReverbMemory) {
  TMVerb verb;
  verb.SelectProgram(5);
  Block loud = Noise(8192, 9);
  loud.RunThrough(verb);
  verb.SetRate(44100);
  Block silence(8192);
  silence.RunThrough(verb);
  for (size_t i = 0; i < silence.L.size(); ++i) {
    ASSERT_LT(std::fabs(silence.L[i]), 1e-20f) << i;
    ASSERT_LT(std::fabs(silence.R[i]), 1e-20f) << i;
  }
}

// A cleared engine, and one that was handed a sample that is not a finite
// number (which it takes as silence, clearing its memory), go on exactly
// like a fresh engine: nothing of the earlier tail and no NaN stays.
TEST(MVerb, ClearAndNonFiniteInputsLeaveTheStateOfAFreshEngine) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* What;
    float Poison;  // 0: Clear() instead
  };
  for (const Case& c : {Case{"Clear", 0.0f}, Case{"NaN", nan}, Case{"+inf", inf}, Case{"-inf", -inf}}) {
    TMVerb verb;
    verb.SelectProgram(4);
    Block loud = Noise(8192, 21);
    loud.RunThrough(verb);
    Block next = Noise(3000, 22);
    Block wanted = next;
    if (c.Poison == 0.0f) {
      verb.Clear();
    } else {
      next.L[1234] = c.Poison;
      next.R[17] = c.Poison;
      wanted.L[1234] = 0.0f;
      wanted.R[17] = 0.0f;
    }
    next.RunThrough(verb);
    Block after = Noise(9000, 23);
    Block afterWanted = after;
    after.RunThrough(verb);

    TMVerb fresh;
    fresh.SelectProgram(4);
    wanted.RunThrough(fresh);
    afterWanted.RunThrough(fresh);
    EXPECT_TRUE(SameBits(next.L, wanted.L) && SameBits(next.R, wanted.R)) << c.What;
    EXPECT_TRUE(SameBits(after.L, afterWanted.L) && SameBits(after.R, afterWanted.R)) << c.What;
  }
}

TEST(MVerb, RequestedProgramTakesEffectAtTheNextProcess) {
  TMVerb verb;
  verb.SelectNewProgram(4);
  verb.SelectNewProgram(3);  // the latest request wins
  EXPECT_EQ(verb.CurrentProgram(), 1);
  EXPECT_EQ(verb.GetMix(), 0.15f);
  verb.Process(nullptr, nullptr, 0);
  EXPECT_EQ(verb.CurrentProgram(), 3);
  EXPECT_EQ(verb.GetMix(), 0.5f);

  // Also a request for the bypass is taken, and leaving it again works.
  verb.SelectNewProgram(0);
  Block b = Noise(64, 1), before = b;
  b.RunThrough(verb);
  EXPECT_EQ(verb.CurrentProgram(), 0);
  EXPECT_TRUE(SameBits(b.L, before.L));
  verb.SelectNewProgram(2);
  b.RunThrough(verb);
  EXPECT_EQ(verb.CurrentProgram(), 2);
  EXPECT_FALSE(SameBits(b.L, before.L));
}

/// Everything that carries over from one block to the next: the filter
/// states and every buffer index.
std::vector<float> CarriedState(const TMVerb& verb) {
  std::vector<float> s;
  for (int k = 0; k < 2; ++k) {
    for (const TStateVariable* f : {&verb.BandwidthFilter(k), &verb.DampingFilter(k)}) {
      s.push_back(f->Low());
      s.push_back(f->Band());
    }
  }
  for (const TAllpass& a : verb.InputDiffusers()) s.push_back(float(a.Index()));
  for (const TAllpass4Tap& a : verb.TankAllpasses())
    for (int32_t i : {a.Index1(), a.Index2(), a.Index3()}) s.push_back(float(i));
  for (const TDelayLine4Tap& d : verb.TankDelays())
    for (int32_t i : {d.Index1(), d.Index2(), d.Index3(), d.Index4()}) s.push_back(float(i));
  for (const TDelayLine8Tap* d : {&verb.EarlyReflectionsLeft(), &verb.EarlyReflectionsRight()}) {
    s.push_back(float(d->Index1()));
    for (int n = 1; n <= 6; ++n) s.push_back(float(d->Tap(n)));
  }
  return s;
}

TEST(MVerb, ProcessEqualsTheFrameByFrameSteps) {
  // Loud noise, passages near the gate, and silence long enough for the
  // filter states to shrink to the guard constant's range; blocks of every
  // length, including single frames and blocks longer than any buffer at
  // the lowest rate.
  for (int32_t rate : {1000, 8000, 44100, 96000}) {
    // Program 7 stands for program 1 with the early reflections off, 8 for
    // program 1 in the smallest room (at the lowest rate its first tank
    // allpass holds a single sample).
    for (int32_t prog : {1, 2, 3, 4, 5, 6, 7, 8}) {
      TMVerb fast, plain;
      for (TMVerb* v : {&fast, &plain}) {
        v->SetRate(rate);
        v->SelectProgram(prog >= 7 ? 1 : prog);
        if (prog == 7) v->setParameter(rEARLYMIX, 1.0f);
        if (prog == 8) v->setParameter(rSIZE, 0.0f);
      }
      if (rate == 1000 && prog == 8) {
        ASSERT_EQ(fast.TankAllpasses()[0].BufferSize(), 1);
      }
      std::mt19937 rng(static_cast<uint32_t>(rate + prog));
      std::uniform_int_distribution<int> length(1, 700);
      for (int block = 0; block < 60; ++block) {
        const auto frames = static_cast<size_t>(block % 7 == 0 ? 1 : length(rng));
        const int kind = block % 4;
        Block b = kind == 0 ? Noise(frames, rng(), 8000.0f)
                : kind == 1 ? Noise(frames, rng(), 1.5f)
                            : Block(frames);
        Block c = b;
        fast.Process(b.L.data(), b.R.data(), static_cast<int32_t>(frames));
        plain.ProcessFrames(c.L.data(), c.R.data(), static_cast<int32_t>(frames));
        ASSERT_TRUE(SameBits(b.L, c.L) && SameBits(b.R, c.R))
            << "rate " << rate << " program " << prog << " block " << block;
        ASSERT_TRUE(SameBits(CarriedState(fast), CarriedState(plain)))
            << "rate " << rate << " program " << prog << " block " << block;
      }
    }
  }
}

TEST(MVerb, NonPositiveFrameCountsProcessNothing) {
  TMVerb verb;
  Block b = Noise(16, 2), before = b;
  verb.Process(b.L.data(), b.R.data(), 0);
  verb.Process(b.L.data(), b.R.data(), -5);
  EXPECT_TRUE(SameBits(b.L, before.L));
  EXPECT_TRUE(SameBits(b.R, before.R));
}

}  // namespace
}  // namespace vstklm
