// Rendering allocates nothing: this test executable counts every call of
// the global allocation functions while the renderer runs.
#include <gtest/gtest.h>

#include "SynthTestMain.h"
#include "VoiceFixtures.h"
#include "tests/support/AllocationCount.h"

namespace vstklm {
namespace {

TEST(NoAllocationTest, RenderingAllocatesNothing) {
  auto e = test::MakeEngine(44100);
  std::vector<int16_t> wave(5000);
  for (size_t i = 0; i < wave.size(); ++i) wave[i] = static_cast<int16_t>((i * 7919) % 20000 - 10000);
  WNoteWaveRec v = test::PlainVoice(*e, wave);
  v.WLoopType = 1;
  v.WSLoop = 100;
  v.WELoop = 4000;
  v.WVibLFOToPitch = 30;
  v.WModLFOToVolume = 50;
  v.WModLFOToFilterFc = 2000;
  v.WModEnvToPitch = 100;
  v.WModEnv.Sustain = 0.5f;
  v.WModLFOfactor = 30000;
  v.WFilterFc = 9000;
  v.WlpFilter.defined = true;
  for (int ch = 0; ch < 4; ++ch) test::AddSlot(*e, {v, v}, ch);
  // The counter sees allocations.
  std::vector<int>* probe = nullptr;
  {
    testing::AllocationCount probeCount;
    probe = new std::vector<int>(3);
    ASSERT_GE(probeCount.Count(), 1);
  }
  delete probe;

  testing::AllocationCount count;
  for (int block = 0; block < 50; ++block) {
    if (block == 25) {
      for (int s = 0; s < e->NumNoteEvents; ++s) e->NoteEvents[s].WKeyState = KEY_UP;
    }
    e->sample_Frames = 512;
    e->PlayNotes_Complete();
  }
  EXPECT_EQ(count.Count(), 0);
  e->ResetNow();
}

}  // namespace
}  // namespace vstklm
