// The demo bank: the project's own reader accepts it whole, it offers every
// General MIDI program and a drum kit, and its loops repeat without clicks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <utility>

#include "platform/ByteStream.h"
#include "soundfont/Sf2Riff.h"
#include "tools/bankwriter/BankWriter.h"
#include "tools/demobank/DemoBank.h"

namespace vstklm::demobank {
namespace {

TEST(DemoBank, LoadsWholeWithEveryProgramAndAKit) {
#ifndef _WIN32
  // No desktop dialog may appear should the reader complain.
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
#endif
  BankPlan plan = DemoBankPlan();
  std::vector<uint8_t> bytes = bankwriter::BuildBank(ToBank(plan));
  EXPECT_LT(bytes.size(), 4u << 20);

  TSf2Riff bank(std::make_unique<MemoryByteStream>(bytes), "demo.sf2");
  ASSERT_EQ(bank.FileType, kSf2Bank);
  EXPECT_EQ(bank.INAM, "VSTKLM Demo Bank");
  EXPECT_EQ(bank.numInsts, 6);
  EXPECT_EQ(bank.numSmpls, static_cast<int32_t>(plan.Samples.size()) + 1);
  std::set<std::pair<int, int>> offered;
  for (int32_t i = 0; i < bank.numPresets; ++i)
    offered.insert({bank.Presets[i].Bank, bank.Presets[i].Preset});
  EXPECT_EQ(offered.size(), 129u);
  for (int program = 0; program < 128; ++program) EXPECT_TRUE(offered.count({0, program})) << program;
  EXPECT_TRUE(offered.count({128, 0}));
  // Every sample's loop survived the reader.
  for (int32_t i = 0; i + 1 < bank.numSmpls; ++i) {
    const RSampleData& s = bank.AllSamples[i];
    SCOPED_TRACE(s.Name);
    EXPECT_LT(s.Startloop, s.Endloop);
    EXPECT_LE(s.Endloop, s.NumSamples);
  }
}

TEST(DemoBank, LoopsAreSeamlessAndEveryKeyIsCovered) {
  BankPlan plan = DemoBankPlan();
  for (const SynthSample& s : plan.Samples) {
    if (!s.Looped) continue;
    SCOPED_TRACE(s.Name);
    ASSERT_GE(s.LoopStart, 8u);
    ASSERT_GE(s.Points.size(), s.LoopEnd + 8u);
    // The step from the loop's last point back to its first is no larger
    // than the steps inside the loop.
    int largest = 0;
    for (uint32_t i = s.LoopStart + 1; i < s.LoopEnd; ++i)
      largest = std::max(largest, std::abs(s.Points[i] - s.Points[i - 1]));
    EXPECT_LE(std::abs(s.Points[s.LoopStart] - s.Points[s.LoopEnd - 1]), largest);
    // And the points after the loop repeat its start, for interpolation.
    for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(s.Points[s.LoopEnd + k], s.Points[s.LoopStart + k]);
  }
  for (size_t i = 0; i + 1 < plan.Instruments.size(); ++i) {  // melodic ones
    const InstrumentPlan& inst = plan.Instruments[i];
    SCOPED_TRACE(inst.Name);
    int next = 0;
    for (const ZonePlan& z : inst.Zones) {
      EXPECT_EQ(z.KeyLo, next);
      next = z.KeyHi + 1;
    }
    EXPECT_EQ(next, 128);
  }
}

}  // namespace
}  // namespace vstklm::demobank
