// Sample loads and preset lookups from several threads at once: each
// sample is read once, and no thread sees half-loaded data.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/soundfont/BankTestSupport.h"

namespace vstklm::testing {
namespace {

/// Starts `n` threads running `body(t)` together and waits for them.
template <typename F>
void RunTogether(int n, F body) {
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < n; ++t)
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      body(t);
    });
  go.store(true);
  for (auto& th : threads) th.join();
}

TEST_F(BankTest, ConcurrentLoadsReadEachSampleOnce) {
  bw::Bank b = SmallBank({{"p", 0, 0}}, 8);
  for (size_t i = 0; i < b.Samples.size(); ++i) b.Samples[i].Points.assign(5000, static_cast<int16_t>(i + 1));
  auto stream = std::make_unique<LoggingStream>(bw::BuildBank(b));
  LoggingStream* log = stream.get();
  TSf2Riff bank(std::move(stream), "threads.sf2");
  log->ClearReads();
  std::atomic<int> bad{0};
  RunTogether(4, [&](int t) {
    for (int k = 0; k < 8; ++k) {
      uint16_t i = static_cast<uint16_t>((k + 2 * t) % 8);
      if (!bank.GetRSampleDataWav(i)) ++bad;
      const int16_t* w = bank.AllSamples[i].AWave;
      if (!w || w[0] != i + 1 || w[4999] != i + 1) ++bad;
    }
  });
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(log->Reads.size(), 8u);
}

TEST_F(BankTest, ConcurrentPresetLookupsPreloadOnce) {
  bw::Bank b = SmallBank({}, 6);
  for (int i = 0; i < 6; ++i) b.Presets.push_back({"p" + std::to_string(i), static_cast<uint16_t>(i % 3), 0, {InstZone(static_cast<uint16_t>(i))}});
  auto stream = std::make_unique<LoggingStream>(bw::BuildBank(b));
  LoggingStream* log = stream.get();
  TSf2Riff bank(std::move(stream), "lookups.sf2");
  log->ClearReads();
  std::atomic<int> bad{0};
  RunTogether(3, [&](int t) {
    for (int round = 0; round < 20; ++round)
      for (uint16_t p = 0; p < 3; ++p) {
        RPresetDataPtr pd = bank.GetRPresetData(0, static_cast<uint16_t>((p + t) % 3), true);
        if (!pd) {
          ++bad;
          continue;
        }
        const RSampleData* s = pd->SplitPGENs[1].Inst->SplitIGENs[1].Sample;
        if (!s->AWave || s->AWave[99] != s->Indx * 1000 + 99) ++bad;
      }
  });
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(log->Reads.size(), 3u);  // presets 0:0, 0:1 and 0:2 play samples 0, 1 and 2
}

}  // namespace
}  // namespace vstklm::testing
