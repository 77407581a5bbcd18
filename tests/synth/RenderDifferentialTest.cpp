// The engine's renderer against the step-by-step reference renderer on
// many random voices: every output sample and every voice field must be
// bit-identical.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "ReferenceRenderer.h"
#include "SynthTestMain.h"
#include "VectorLevels.h"
#include "VoiceFixtures.h"
#include "synth/common/LookupTables.h"

namespace vstklm {
namespace {

std::vector<int16_t> RandomWave(std::mt19937& rng, size_t n) {
  std::vector<int16_t> w(n);
  std::uniform_int_distribution<int> d(-32768, 32767);
  for (auto& s : w) s = static_cast<int16_t>(d(rng));
  if (n > 4) w[1] = 32767, w[2] = -32768;
  return w;
}

WNoteWaveRec RandomVoice(TSynthEngine& e, std::mt19937& rng, const std::vector<int16_t>& wave) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto chance = [&](int pct) { return pick(0, 99) < pct; };
  WNoteWaveRec v = test::PlainVoice(e, wave);
  const int n = static_cast<int>(wave.size());
  v.WSize = static_cast<uint32_t>(pick(1, n));
  v.WLoopType = static_cast<uint8_t>(pick(0, 3));
  v.WSLoop = pick(0, n / 2);
  // (A wave of three frames or fewer has no loop.)
  v.WELoop = n - 1 >= std::max(v.WSLoop, 3) ? pick(std::max(v.WSLoop, 3), n - 1) : n - 1;
  if (v.WELoop < 3) v.WLoopType = 0;
  v.Wf = chance(30) ? 0 : int64_t{pick(0, n - 1)} * 32768 + pick(0, 32767);
  const float incs[] = {1.0f, 0.5f, 1.4983f, 2.7f, 0.01f, 37.0f, 300.0f};
  v.WShiftFactorPW = v.WShiftFactor0 = incs[pick(0, 6)] * (chance(50) ? 1.0f : 1.0001f * pick(1, 3));
  v.WcShiftFactor = static_cast<uint32_t>(std::nearbyint(v.WShiftFactorPW * 32768.0));
  if (chance(20)) {
    v.WPortamentoCount0 = static_cast<uint32_t>(pick(1, 300));
    v.WPortamentoShift = 0.001f * pick(-5, 5);
  }
  TEnvelope& ve = v.WVolEnv;
  ve.Delay = static_cast<uint32_t>(pick(0, 40));
  ve.Attack = ve.Delay + static_cast<uint32_t>(pick(0, 200));
  ve.Hold = ve.Attack + static_cast<uint32_t>(pick(0, 50));
  ve.AttackStep = chance(50) ? -1 : (chance(50) ? pick(0, 3) : pick(4, 60));
  ve.AttackStepS = ve.AttackStep < 0 ? 1.0f / static_cast<float>(ve.Attack - ve.Delay + 1) : 0.0f;
  ve.CountStep = ve.AttackStep < 0 ? 0 : ve.AttackStep;
  ve.Sustain = chance(30) ? 1.0f : (chance(20) ? 0.0005f : 0.001f * pick(1, 999));
  ve.DecayStep = chance(30) ? -pick(1, 2000) : (chance(50) ? pick(0, 5) : pick(6, 120));
  ve.ReleaseStep = chance(30) ? -pick(1, 2000) : (chance(50) ? pick(0, 5) : pick(6, 120));
  // A delay that a modulator moved after the attack may end after the
  // attack and the hold (they are not moved with it): the level reached
  // then waits for the delay's end before it decays.
  if (chance(8)) {
    ve.Delay = ve.Hold + static_cast<uint32_t>(pick(0, 60));
    ve.Envelope = 0.001f * pick(2, 1000);
    ve.CountStep = pick(0, 300);
  }
  TModEnvelope& me = v.WModEnv;
  me.Delay = static_cast<uint32_t>(pick(0, 40));
  me.Attack = me.Delay + static_cast<uint32_t>(pick(0, 200));
  me.Hold = me.Attack + static_cast<uint32_t>(pick(0, 50));
  me.AttackStep = chance(50) ? -1 : (chance(50) ? pick(0, 3) : pick(4, 60));
  me.AttackStepS = me.AttackStep < 0 ? 1.0f / static_cast<float>(me.Attack - me.Delay + 1) : 0.0f;
  me.CountStep = me.AttackStep < 0 ? 0 : me.AttackStep;
  me.Sustain = chance(30) ? 1.0f : 0.001f * pick(0, 999);
  me.DecayDec = 0.0001f * pick(1, 100);
  me.ReleaseDec = 0.0001f * pick(1, 100);
  if (chance(60)) v.WModEnvToPitch = static_cast<int16_t>(pick(-2400, 2400));
  if (chance(60)) v.WModEnvToFilterFc = static_cast<int16_t>(pick(-9000, 9000));
  if (chance(60)) v.WVibLFOToPitch = static_cast<int16_t>(pick(-100, 100));
  if (chance(60)) v.WModLFOToPitch = static_cast<int16_t>(pick(-100, 100));
  if (chance(60)) v.WModLFOToFilterFc = static_cast<int16_t>(pick(-6000, 6000));
  if (chance(60)) v.WModLFOToVolume = static_cast<int16_t>(pick(-200, 200));
  v.WdelayVibLFO = static_cast<uint32_t>(pick(0, 100));
  v.WdelayModLFO = static_cast<uint32_t>(pick(0, 100));
  v.WVibLFOfactor = static_cast<uint32_t>(chance(50) ? pick(0, 3000000) : pick(0, 70000));
  v.WModLFOfactor = static_cast<uint32_t>(chance(50) ? pick(0, 3000000) : (chance(50) ? pick(0, 70000) : pick(0, 2000)));
  v.WVibLFOTick = static_cast<uint32_t>(pick(0, 131072000));
  v.WModLFOTick = static_cast<uint32_t>(pick(0, 131072000));
  // The LFO may start on the entry it already holds: its first samples
  // then change nothing.
  if (chance(30)) v.WModLFO = LfoSine[std::min<uint32_t>(v.WModLFOTick >> 16, kLfoSineSize - 1)];
  const int q = pick(0, 960);
  v.WlpFilterQ = static_cast<uint16_t>(q);
  v.WFilter_c = e.FilterTables.RowC(q / 10);
  v.WFilter_r = e.FilterTables.RowR(q / 10);
  v.WFilterFc = static_cast<uint16_t>(chance(30) ? 13508 : pick(1500, 13508));
  // The cutoff last taken may be one the modulation no longer gives: only
  // samples whose modulation changes take a new one.
  v.WFilterFcNew = chance(50) ? v.WFilterFc : static_cast<uint16_t>(pick(1500, 13508));
  v.WlpFilter.defined = v.WFilterFc < 13508;
  v.WlpFilter.c = v.WFilter_c[v.WFilterFc - 1500];
  v.WlpFilter.r = v.WFilter_r[v.WFilterFc - 1500];
  v.WlpFilter.Gain = std::pow(1.0046f, static_cast<float>(-q));
  v.WVolumeL = 0.01f * pick(0, 100);
  v.WVolumeR = 0.01f * pick(0, 100);
  // Mix gains far above any real voice's bring the filter's limit within
  // reach of ordinary samples: such voices' filters start again from rest.
  if (chance(15)) v.WVolumeL = 50.0f * pick(1, 100);
  return v;
}

void ExpectSameVoices(const TNoteEvent& a, const TNoteEvent& b) {
  ASSERT_EQ(a.nWTRz, b.nWTRz);
  ASSERT_EQ(a.WKeyState, b.WKeyState);
  ASSERT_EQ(a.WCount, b.WCount);
  ASSERT_EQ(a.StartOn, b.StartOn);
  ASSERT_EQ(a.StartOff, b.StartOff);
  for (int i = 0; i < a.nWTRz; ++i)
    ASSERT_EQ(std::memcmp(&a.WTRz[i], &b.WTRz[i], sizeof(WNoteWaveRec)), 0) << "voice " << i;
}

/// Runs with each vector form.
class RenderDifferentialTest : public test::VectorLevelTest {};

TEST_P(RenderDifferentialTest, RandomVoicesMatchTheReferenceBitForBit) {
  std::mt19937 rng(12345);
  auto fast = test::MakeEngine(44100);
  auto ref = test::MakeEngine(44100);
  for (int round = 0; round < 300; ++round) {
    const size_t n = std::uniform_int_distribution<size_t>(1, 3000)(rng);
    const std::vector<int16_t> wave = RandomWave(rng, n);
    const int numSlots = std::uniform_int_distribution<int>(1, 6)(rng);
    for (int s = 0; s < numSlots; ++s) {
      std::vector<WNoteWaveRec> voices;
      const int nv = std::uniform_int_distribution<int>(1, 5)(rng);
      for (int k = 0; k < nv; ++k) voices.push_back(RandomVoice(*fast, rng, wave));
      const int ch = std::uniform_int_distribution<int>(0, 2)(rng);
      const uint16_t on = static_cast<uint16_t>(std::uniform_int_distribution<int>(0, 300)(rng));
      test::AddSlot(*fast, voices, ch, KEY_DOWN, on);
      test::AddSlot(*ref, voices, ch, KEY_DOWN, on);
    }
    for (int block = 0; block < 12; ++block) {
      const uint32_t frames = std::uniform_int_distribution<uint32_t>(0, 700)(rng);
      // Release some slots mid-way, as a note-off would.
      for (int s = 0; s < fast->Slots.NumNoteEvents; ++s) {
        if (block == 4 && s % 2 == 0 && fast->Slots.NoteEvents[s].WKeyState == KEY_DOWN) {
          const uint16_t off = static_cast<uint16_t>(std::uniform_int_distribution<int>(0, 400)(rng));
          for (TSynthEngine* e : {fast.get(), ref.get()}) {
            TNoteEvent& slot = e->Slots.NoteEvents[s];
            slot.WKeyState = (s % 4 == 0) ? KEY_UP : (s % 3 == 0 ? KEY_HOLD : KEY_CUT);
            slot.StartOff = off;
            for (int k = 0; k < slot.nWTRz; ++k) {
              slot.WTRz[k].WVolEnvIx = 0;
              slot.WTRz[k].WVolEnv.CountStep = slot.WTRz[k].WVolEnv.ReleaseStep;
            }
          }
        }
      }
      fast->PlayNotes_Complete(frames);
      test::ReferencePlayNotes(*ref, frames);
      for (int c = 0; c < 3; ++c) {
        for (uint32_t i = 0; i < frames; ++i) {
          ASSERT_EQ(std::memcmp(&fast->Buffers.chnlBufL[c][i], &ref->Buffers.chnlBufL[c][i], sizeof(float)), 0)
              << "round " << round << " block " << block << " channel " << c << " frame " << i << ": "
              << fast->Buffers.chnlBufL[c][i] << " against " << ref->Buffers.chnlBufL[c][i];
          ASSERT_EQ(std::memcmp(&fast->Buffers.chnlBufR[c][i], &ref->Buffers.chnlBufR[c][i], sizeof(float)), 0)
              << "round " << round << " block " << block << " channel " << c << " frame " << i;
        }
      }
      for (int s = 0; s < fast->Slots.NumNoteEvents; ++s) {
        ExpectSameVoices(fast->Slots.NoteEvents[s], ref->Slots.NoteEvents[s]);
        if (HasFatalFailure()) {
          ADD_FAILURE() << "round " << round << " block " << block << " slot " << s;
          return;
        }
      }
    }
    fast->ResetNow();
    ref->ResetNow();
  }
}

INSTANTIATE_TEST_SUITE_P(VectorLevels, RenderDifferentialTest, test::kVectorLevels, test::VectorLevelName);

}  // namespace
}  // namespace vstklm
