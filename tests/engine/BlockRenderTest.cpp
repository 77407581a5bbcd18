// Whole blocks through RenderBlock: replacing and accumulating output, the
// outputs left alone, empty blocks, suspension, and host blocks longer than
// the render buffers compared with the same timeline in small blocks.
#include <cmath>
#include <limits>
#include <string>

#include "tests/engine/EngineTestBanks.h"
#include "tests/engine/EngineTestSupport.h"

namespace vstklm::enginetest {
namespace {

class BlockRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Module().ReverbOn = false;
    Module().LoudnessOn = false;
    Module().CurrentBank.store(StandardBank());
    Engine = std::make_unique<TTestEngine>();
    Engine->InitTracks();
  }
  void TearDown() override {
    Module().CurrentBank.store(nullptr);
    Module().ReverbOn = false;
    Module().LoudnessOn = false;
  }
  void Send(const std::vector<TMidi>& midi) {
    TEventList list(midi);
    Engine->ProcessEvents(list.List());
  }

  std::unique_ptr<TTestEngine> Engine;
};

TEST_F(BlockRenderTest, ReplacingOverwritesAccumulatingAddsAndOtherOutputsStayUntouched) {
  // Two identical engines, one note each.
  TTestEngine& a = *Engine;
  auto b = std::make_unique<TTestEngine>();
  b->InitTracks();
  TEventList list({{3, 0x90, 60, 100}});
  a.ProcessEvents(list.List());
  b->ProcessEvents(list.List());

  TOutputs replaced(4, 300, 7.0f);
  TOutputs added(4, 300, 0.5f);
  Render(a, replaced, 300, true);
  Render(*b, added, 300, false);
  double energy = 0.0;
  for (int side = 0; side < 2; ++side)
    for (int i = 0; i < 300; ++i) {
      ASSERT_EQ(added.Buffers[side][i], 0.5f + replaced.Buffers[side][i]) << side << " " << i;
      energy += replaced.Buffers[side][i] * replaced.Buffers[side][i];
    }
  EXPECT_GT(energy, 1.0);
  EXPECT_EQ(replaced.Buffers[0][0], 0.0f);  // the note starts at frame 3
  for (int side = 2; side < 4; ++side)
    for (int i = 0; i < 300; ++i) {
      ASSERT_EQ(replaced.Buffers[side][i], 7.0f);
      ASSERT_EQ(added.Buffers[side][i], 0.5f);
    }
}

TEST_F(BlockRenderTest, EmptyBlockWritesNothingReportsActivityAndKeepsNoteOffsets) {
  Send({{100, 0x90, 60, 100}});
  Engine->ActivityRequested = true;
  TOutputs out(2, 8, 7.0f);
  Render(*Engine, out, 0);
  EXPECT_EQ(out.Buffers[0], std::vector<float>(8, 7.0f));
  EXPECT_EQ(out.Buffers[1], std::vector<float>(8, 7.0f));
  ASSERT_EQ(Engine->ShownActivity.size(), 16u);
  EXPECT_EQ(Engine->ShownActivity[0].Notes, 1);
  // The note still starts at frame 100 of the next block.
  EXPECT_EQ(Engine->Slots.NoteEvents[0].StartOn, 100);
  TOutputs next(2, 256);
  Render(*Engine, next, 256);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(next.Buffers[0][i], 0.0f) << i;
  double energy = 0.0;
  for (int i = 100; i < 256; ++i) energy += next.Buffers[0][i] * next.Buffers[0][i];
  EXPECT_GT(energy, 0.0);
}

/// The sum of squares of both outputs of a block.
double Energy(const std::pair<std::vector<float>, std::vector<float>>& block) {
  double e = 0.0;
  for (const std::vector<float>* side : {&block.first, &block.second})
    for (float x : *side) e += static_cast<double>(x) * x;
  return e;
}

TEST_F(BlockRenderTest, ResetClearsTheReverbTail) {
  Module().ReverbOn = true;
  auto kept = std::make_unique<TTestEngine>();
  kept->InitTracks();
  for (TTestEngine* e : {Engine.get(), kept.get()}) {
    e->MainVerb->SelectProgram(5);
    Block(*e, {{0, 0x90, 60, 127}}, 2048);
    Block(*e, {{0, 0xB0, 120, 0}}, 4096);  // all sound off: only the tail is left
  }
  Engine->ResetSynth = true;  // the editor's reset
  const auto reset = Block(*Engine, {}, 1024);
  EXPECT_EQ(Engine->Slots.NumNoteEvents, 0);
  // What a fresh engine gives for silence (the reverb's filters keep a
  // tiny guard value), and far less than the tail kept without the reset.
  TTestEngine fresh;
  fresh.MainVerb->SelectProgram(5);
  EXPECT_EQ(reset, Block(fresh, {}, 1024));
  EXPECT_LT(Energy(reset), 1e-20);
  EXPECT_GT(Energy(Block(*kept, {}, 1024)), 1e-3);
}

// A voice whose gain is not a number hands NaN to its channel: the reverb
// drops it and clears its memory, the host gets silence in its place, and
// once the voice is gone the output is the plain one again.
TEST_F(BlockRenderTest, ANonFiniteMixNeverReachesTheHostNorStaysInTheReverb) {
  for (int stages = 0; stages < 4; ++stages) {
    const bool reverb = stages & 1, loudness = stages & 2;
    SCOPED_TRACE(std::string(reverb ? "reverb on" : "reverb off") + (loudness ? ", loudness on" : ""));
    Module().ReverbOn = reverb;
    Module().LoudnessOn = loudness;
    Module().Loudness = 4;
    TTestEngine e;
    e.InitTracks();
    Block(e, {{0, 0x90, 60, 100}}, 512);
    TNoteEvent& slot = e.Slots.NoteEvents[0];
    for (int k = 0; k < slot.nWTRz; ++k) slot.WTRz[k].WVolumeL = std::numeric_limits<float>::quiet_NaN();
    const auto poisoned = Block(e, {}, 512);
    for (int k = 0; k < slot.nWTRz; ++k) slot.WTRz[k].WHasSound = false;
    const auto after = Block(e, {{0, 0x91, 64, 100}}, 4096);
    for (const auto* block : {&poisoned, &after})
      for (const std::vector<float>* side : {&block->first, &block->second})
        for (float x : *side) ASSERT_TRUE(std::isfinite(x));
    EXPECT_GT(Energy(after), 1.0);
  }
  Module().LoudnessOn = false;
}

/// One event at an absolute frame of the song.
struct TTimed {
  int64_t Frame;
  TMidi Midi;
};

/// Renders a timeline in host blocks of `block` frames: each block gets the
/// events that fall into it, at their offset inside the block.
std::vector<float> RenderTimeline(const std::vector<TTimed>& song, int64_t frames, int block) {
  auto engine = std::make_unique<TTestEngine>();
  engine->InitTracks();
  std::vector<float> all;
  for (int64_t start = 0; start < frames; start += block) {
    const int n = static_cast<int>(std::min<int64_t>(block, frames - start));
    std::vector<TMidi> midi;
    for (const TTimed& e : song)
      if (e.Frame >= start && e.Frame < start + n) {
        TMidi m = e.Midi;
        m.Frame = static_cast<int>(e.Frame - start);
        midi.push_back(m);
      }
    TEventList list(midi);
    if (!midi.empty()) engine->ProcessEvents(list.List());
    TOutputs out(2, n);
    Render(*engine, out, n);
    for (int i = 0; i < n; ++i) {
      all.push_back(out.Buffers[0][i]);
      all.push_back(out.Buffers[1][i]);
    }
  }
  return all;
}

TEST_F(BlockRenderTest, LongHostBlocksRenderLikeTheSameTimelineInSmallBlocks) {
  // One note per channel, so that slot order cannot change the sums. Note
  // starts and ends fall on both sides of the 4096-frame pieces; no note
  // starts and ends in the same host block, and controllers come only at
  // frame 0 (they act at block starts).
  const std::vector<TTimed> song = {
      {0, {0, 0xB2, 10, 20}},       {0, {0, 0x90, 60, 100}},      {700, {0, 0x91, 64, 90}},
      {4095, {0, 0x92, 67, 80}},    {4096, {0, 0x93, 72, 70}},    {6000, {0, 0x94, 55, 110}},
      {9999, {0, 0x95, 48, 127}},   {13000, {0, 0x80, 60, 0}},    {18000, {0, 0x81, 64, 0}},
      {14100, {0, 0x92, 67, 0}},    {16500, {0, 0x96, 79, 100}},  {20200, {0, 0x83, 72, 0}},
      {25000, {0, 0x84, 55, 0}},
  };
  for (bool reverb : {false, true}) {
    SCOPED_TRACE(reverb ? "reverb on" : "reverb off");
    Module().ReverbOn = reverb;
    const std::vector<float> small = RenderTimeline(song, 30000, 512);
    const std::vector<float> large = RenderTimeline(song, 30000, 10000);
    ASSERT_EQ(small.size(), large.size());
    double energy = 0.0;
    for (size_t i = 0; i < small.size(); ++i) {
      ASSERT_EQ(small[i], large[i]) << "frame " << i / 2 << (i % 2 ? " right" : " left");
      ASSERT_TRUE(std::isfinite(large[i]));
      energy += static_cast<double>(large[i]) * large[i];
    }
    EXPECT_GT(energy, 100.0);
  }
}

TEST_F(BlockRenderTest, LongBlockWritesExactlyItsFrames) {
  Send({{0, 0x90, 60, 100}, {9000, 0x91, 72, 100}});
  // The host buffers are exactly 10000 frames: a write past them is caught
  // by the address sanitizer.
  auto left = std::make_unique<float[]>(10000);
  auto right = std::make_unique<float[]>(10000);
  Engine->RenderBlock(TBlockOutput{left.get(), right.get(), 10000, true});
  double late = 0.0;
  for (int i = 9000; i < 10000; ++i) late += std::fabs(left[i]) + std::fabs(right[i]);
  EXPECT_GT(late, 0.0);
  EXPECT_EQ(Engine->Slots.NoteEvents[1].StartOn, 0);
  EXPECT_GT(Engine->Slots.NoteEvents[1].WCount, 0u);
}

}  // namespace
}  // namespace vstklm::enginetest
