// Voice rendering checked against hand-computed expectations on tiny
// samples. The voices use an identity filter (c = 1, r = 0, cutoff 13508,
// no cutoff modulation), unit gains and unit pitch unless a test says
// otherwise, so every output frame is the sample value times the envelope.
#include <gtest/gtest.h>

#include <vector>

#include "SynthTestMain.h"
#include "VoiceFixtures.h"

namespace vstklm {
namespace {

class RenderTest : public ::testing::Test {
 protected:
  std::unique_ptr<test::TBareEngine> E = test::MakeEngine(44100);

  /// A voice over `wave` whose filter passes the input through unchanged.
  WNoteWaveRec Voice(const std::vector<int16_t>& wave) {
    WNoteWaveRec v = test::PlainVoice(*E, wave);
    v.WlpFilter.c = 1.0f;
    v.WlpFilter.r = 0.0f;
    return v;
  }
  TNoteEvent& Slot(const WNoteWaveRec& v, TKeyStates state = KEY_DOWN, uint16_t startOn = 0) {
    return test::AddSlot(*E, {v}, 0, state, startOn);
  }
  std::vector<float> Left(uint32_t frames) const {
    return std::vector<float>(E->Buffers.chnlBufL[0], E->Buffers.chnlBufL[0] + frames);
  }
  void TearDown() override { E->ResetNow(); }
};

std::vector<int16_t> Constant(size_t n, int16_t value) { return std::vector<int16_t>(n, value); }

/// Points (i + 1) * 100.
std::vector<int16_t> Ramp(size_t n) {
  std::vector<int16_t> w(n);
  for (size_t i = 0; i < n; ++i) w[i] = static_cast<int16_t>((i + 1) * 100);
  return w;
}

TEST_F(RenderTest, NoteOnBeyondTheBlockStartsAtTheNextBlock) {
  const auto wave = Constant(1000, 10000);
  TNoteEvent& s = Slot(Voice(wave), KEY_DOWN, 100);
  test::Render(*E, 64);
  for (float x : Left(64)) ASSERT_EQ(x, 0.0f);
  EXPECT_EQ(s.StartOn, 0);
  EXPECT_EQ(s.WCount, 0u);
  test::Render(*E, 64);
  EXPECT_EQ(E->Buffers.chnlBufL[0][0], 10000.0f);
  EXPECT_EQ(s.WCount, 64u);
}

TEST_F(RenderTest, NoteOnInsideTheBlockStartsAtItsFrame) {
  const auto wave = Constant(1000, 10000);
  WNoteWaveRec v = Voice(wave);
  v.WVolumeL = 1.0f;
  TNoteEvent& s = Slot(v, KEY_DOWN, 17);
  test::Render(*E, 64);
  const auto out = Left(64);
  for (int i = 0; i < 17; ++i) ASSERT_EQ(out[i], 0.0f) << i;
  for (int i = 17; i < 64; ++i) ASSERT_EQ(out[i], 10000.0f) << i;
  EXPECT_EQ(s.WCount, 47u);
}

TEST_F(RenderTest, NoteOffStartsTheReleaseAtItsFrame) {
  const auto wave = Constant(1000, 10000);
  WNoteWaveRec v = Voice(wave);
  v.WVolumeL = 1.0f;
  v.WVolEnv.ReleaseStep = 0;  // one release curve entry per sample
  TNoteEvent& s = Slot(v);
  test::Render(*E, 16);
  // Note-off at frame 10 of the next block (as the note scheduler leaves it).
  s.WKeyState = KEY_UP;
  s.StartOff = 10;
  s.WTRz[0].WVolEnv.CountStep = 0;
  s.WTRz[0].WVolEnvIx = 0;
  test::Render(*E, 16);
  const auto out = Left(16);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(out[i], 10000.0f) << i;
  for (int i = 10; i < 16; ++i)
    ASSERT_EQ(out[i], static_cast<float>(static_cast<double>(ReleaseCurve[i - 9]) * 10000.0)) << i;
  EXPECT_EQ(s.StartOff, 0);
}

TEST_F(RenderTest, NoteOffBeyondTheBlockIsCountedDown) {
  const auto wave = Constant(1000, 10000);
  WNoteWaveRec v = Voice(wave);
  v.WVolumeL = 1.0f;
  v.WVolEnv.ReleaseStep = 0;
  TNoteEvent& s = Slot(v);
  test::Render(*E, 16);
  s.WKeyState = KEY_UP;
  s.StartOff = 100;
  s.WTRz[0].WVolEnv.CountStep = 0;
  test::Render(*E, 64);
  for (float x : Left(64)) ASSERT_EQ(x, 10000.0f);
  EXPECT_EQ(s.StartOff, 36);
  test::Render(*E, 64);
  const auto out = Left(64);
  EXPECT_EQ(out[35], 10000.0f);
  EXPECT_EQ(out[36], static_cast<float>(static_cast<double>(ReleaseCurve[1]) * 10000.0));
}

/// Renders one block of `frames` frames and answers channel 0's left output.
std::vector<float> Frames(TSynthEngine& e, uint32_t frames) {
  test::Render(e, frames);
  return std::vector<float>(e.Buffers.chnlBufL[0], e.Buffers.chnlBufL[0] + frames);
}

TEST_F(RenderTest, LoopModesThroughKeyUp) {
  const auto wave = Ramp(14);
  auto make = [&](uint8_t mode) {
    WNoteWaveRec v = Voice(wave);
    v.WVolumeL = 1.0f;
    v.WLoopType = mode;
    v.WSLoop = 4;
    v.WELoop = 7;
    v.WVolEnv.ReleaseStep = 1000;  // the level stays at 1.0 through the test
    return v;
  };
  const std::vector<float> looped = {100, 200, 300, 400, 500, 600, 700, 800, 500, 600, 700, 800};
  const std::vector<float> loopedOn = {500, 600, 700, 800, 500, 600, 700, 800};
  const std::vector<float> onward = {900, 1000, 1100, 1200, 1300, 0, 0, 0};  // ends at WSize 14
  struct Case {
    uint8_t mode;
    const std::vector<float>* afterKeyUp;
  } cases[] = {{1, &loopedOn}, {3, &onward}};
  for (const Case& c : cases) {
    TNoteEvent& s = Slot(make(c.mode));
    EXPECT_EQ(Frames(*E, 12), looped) << int(c.mode);
    s.WKeyState = KEY_UP;
    s.WTRz[0].WVolEnv.CountStep = 1000;
    EXPECT_EQ(Frames(*E, 8), *c.afterKeyUp) << int(c.mode);
    E->ResetNow();
  }
  // Mode 0 never loops and ends when i1 reaches the end.
  TNoteEvent& s = Slot(make(0));
  EXPECT_EQ(Frames(*E, 16), (std::vector<float>{100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100,
                                                 1200, 1300, 0, 0, 0}));
  EXPECT_FALSE(s.WTRz[0].WHasSound);
  EXPECT_EQ(s.WKeyState, NO_KEY);
  EXPECT_EQ(s.nWTRz, 0);
  EXPECT_NE(s.WTRz, nullptr);  // kept for compaction to release
  EXPECT_EQ(s.WCount, 13u);
}

TEST_F(RenderTest, LoopWrapsReadOnlyInsideTheSample) {
  // A loop over the whole 8-frame sample. An increment longer than the loop
  // lands beyond it even after one wrap (it then restarts at the loop
  // start); a wrap that lands on the last frame interpolates into the loop
  // start, not past the data. (The wave is a heap vector of exactly 8
  // frames: a read past it is caught by the address sanitizer.)
  const std::vector<int16_t> wave = Ramp(8);
  struct Case {
    int64_t wf;
    uint32_t step;
  } cases[] = {{0, 20 * 32768}, {15 * 32768 + 16384, 0}, {7 * 32768 + 16384, 8 * 32768}};
  for (const Case& c : cases) {
    WNoteWaveRec v = Voice(wave);
    v.WVolumeL = 1.0f;
    v.WLoopType = 1;
    v.WSLoop = 0;
    v.WELoop = 7;
    v.Wf = c.wf;
    v.WShiftFactorPW = v.WShiftFactor0 = static_cast<float>(c.step / 32768.0);
    v.WcShiftFactor = c.step;
    TNoteEvent& s = Slot(v);
    const std::vector<float> out = Frames(*E, 16);
    for (float x : out) {
      ASSERT_GE(x, -1000.0f);
      ASSERT_LE(x, 1000.0f);
    }
    EXPECT_TRUE(s.WTRz[0].WHasSound);
    E->ResetNow();
  }
  // Position 15.5 wraps to 7.5: the quadratic through frames 6, 7 and the
  // loop start 0 at one half.
  WNoteWaveRec v = Voice(wave);
  v.WVolumeL = 1.0f;
  v.WLoopType = 1;
  v.WSLoop = 0;
  v.WELoop = 7;
  v.Wf = 15 * 32768 + 16384;
  v.WShiftFactorPW = v.WShiftFactor0 = 0.0f;
  v.WcShiftFactor = 0;
  Slot(v);
  const int32_t q = 8192, a = (q - 16384) / 2, b = (q + 16384) / 2, cc = q - 32768;
  const float want = static_cast<float>((a * 700 - cc * 800 + b * 100 + 16384) / 32768);
  EXPECT_EQ(Frames(*E, 1)[0], want);
}

TEST_F(RenderTest, InterpolationThresholds) {
  std::vector<int16_t> wave = {0, 0, 0, 0, -20000, 10000, 30000, 0};
  struct Case {
    int32_t frac;
    float expected;
  } cases[] = {
      {0, 10000}, {50, 10000}, {51, 10038}, {16384, 21250}, {32717, 29976}, {32718, 30000}, {32767, 30000},
  };
  for (const Case& c : cases) {
    WNoteWaveRec v = Voice(wave);
    v.WVolumeL = 1.0f;
    v.Wf = 5 * 32768 + c.frac;
    v.WShiftFactorPW = v.WShiftFactor0 = 0.0f;  // stand still
    v.WcShiftFactor = 0;
    Slot(v);
    EXPECT_EQ(Frames(*E, 2), (std::vector<float>{c.expected, c.expected})) << c.frac;
    E->ResetNow();
  }
}

TEST_F(RenderTest, SustainBelowAThousandthEndsTheVoiceWhileHeld) {
  const auto wave = Constant(100000, 10000);
  WNoteWaveRec v = Voice(wave);
  v.WVolEnv.Sustain = 0.0005f;
  v.WVolEnv.DecayStep = -10;
  TNoteEvent& s = Slot(v);
  for (int i = 0; i < 20 && s.WKeyState != NO_KEY; ++i) test::Render(*E, 64);
  EXPECT_EQ(s.WKeyState, NO_KEY);
  EXPECT_FALSE(s.WTRz[0].WHasSound);
}

TEST_F(RenderTest, SustainOfOneHoldsTheLevelUntilNoteOff) {
  const auto wave = Constant(100000, 10000);
  WNoteWaveRec v = Voice(wave);
  v.WVolumeL = 1.0f;
  v.WVolEnv.Attack = 5;
  v.WVolEnv.AttackStepS = 0.2f;
  v.WVolEnv.Hold = 10;
  TNoteEvent& s = Slot(v);
  test::Render(*E, 64);
  for (int b = 0; b < 10; ++b) {
    test::Render(*E, 64);
    for (float x : Left(64)) ASSERT_EQ(x, 10000.0f);
  }
  EXPECT_EQ(s.WTRz[0].WVolEnv.Envelope, 1.0f);
}

TEST_F(RenderTest, LfoPeriodIsOneSampleLongerThanItsIncrement) {
  const auto wave = Constant(1000, 10000);
  WNoteWaveRec v = Voice(wave);
  v.WVibLFOfactor = 2000u * 65536u / 10u;  // ten samples by the increment alone
  TNoteEvent& s = Slot(v);
  std::vector<float> seen;
  for (int i = 0; i < 23; ++i) {
    test::Render(*E, 1);
    seen.push_back(s.WTRz[0].WVibLFO);
  }
  const std::vector<int> idx = {0, 200, 400, 600, 800, 1000, 1200, 1400, 1600, 1800, 0,
                                0, 200, 400, 600, 800, 1000, 1200, 1400, 1600, 1800, 0, 0};
  for (size_t i = 0; i < idx.size(); ++i) EXPECT_EQ(seen[i], LfoSine[idx[i]]) << i;
}

TEST_F(RenderTest, OpenCutoffFollowsModulationOnlyAfterFallingBelowOnce) {
  const auto wave = Constant(100000, 1000);
  WNoteWaveRec v = Voice(wave);
  v.WModLFOToFilterFc = 1000;
  v.WModLFOfactor = 65536 * 2;  // two table entries per sample: half a period in 500 samples
  TNoteEvent& s = Slot(v);
  test::Render(*E, 400);  // positive half: the cutoff stays at 13508
  const WNoteWaveRec& r = s.WTRz[0];
  EXPECT_FALSE(r.WlpFilter.defined);
  EXPECT_EQ(r.WFilterFcNew, 13508);
  EXPECT_EQ(r.WlpFilter.c, 1.0f);  // construction's coefficients kept
  test::Render(*E, 200);  // into the negative half
  EXPECT_TRUE(r.WlpFilter.defined);
  EXPECT_LT(r.WFilterFcNew, 13508);
  EXPECT_EQ(r.WlpFilter.c, E->FilterTables.RowC(0)[r.WFilterFcNew - 1500]);
  test::Render(*E, 600);  // back in the positive half: follows now
  EXPECT_EQ(r.WFilterFcNew, 13508);
  EXPECT_EQ(r.WlpFilter.c, E->FilterTables.RowC(0)[13508 - 1500]);
}

TEST_F(RenderTest, FastDecayAndReleaseStayInsideTheCurve) {
  const auto wave = Constant(100000, 10000);
  for (int step : {-1500, -40000}) {
    WNoteWaveRec v = Voice(wave);
    v.WVolEnv.Sustain = 0.0001f;
    v.WVolEnv.DecayStep = step;
    TNoteEvent& s = Slot(v);
    test::Render(*E, 64);
    EXPECT_EQ(s.WKeyState, NO_KEY) << step;
    EXPECT_LE(s.WTRz[0].WVolEnvIx, 1499) << step;
    E->ResetNow();

    v = Voice(wave);
    v.WVolEnv.Envelope = 1.0f;
    v.WVolEnv.ReleaseStep = step;
    TNoteEvent& r = Slot(v, KEY_UP);
    test::Render(*E, 64);
    EXPECT_EQ(r.WKeyState, NO_KEY) << step;
    EXPECT_LE(r.WTRz[0].WVolEnvIx, 1499) << step;
    E->ResetNow();
  }
}

TEST_F(RenderTest, VoicesAddIntoTheirChannelWithTheirGains) {
  const auto wave = Constant(1000, 10000);
  WNoteWaveRec a = Voice(wave);
  a.WVolumeL = 0.25f;
  a.WVolumeR = 0.75f;
  test::AddSlot(*E, {a, a}, 3);
  test::Render(*E, 8);
  for (int i = 0; i < 8; ++i) {
    ASSERT_EQ(E->Buffers.chnlBufL[3][i], 5000.0f);
    ASSERT_EQ(E->Buffers.chnlBufR[3][i], 15000.0f);
    ASSERT_EQ(E->Buffers.chnlBufL[0][i], 0.0f);
  }
}

}  // namespace
}  // namespace vstklm
