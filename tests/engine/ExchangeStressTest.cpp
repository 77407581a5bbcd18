// One thread plays notes, program changes and blocks while another keeps
// exchanging channel presets under the exchange exclusion, for about two
// seconds: no deadlock, no data race (under the thread sanitizer), finite
// output.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "tests/engine/EngineTestBanks.h"
#include "tests/engine/EngineTestSupport.h"

namespace vstklm::enginetest {
namespace {

using Clock = std::chrono::steady_clock;

TEST(ExchangeStressTest, RenderingAndPresetExchangesRunSideBySide) {
  TSf2Riff* bank = StandardBank();
  Module().CurrentBank.store(bank);
  auto engine = std::make_unique<TTestEngine>();
  engine->InitTracks();

  const auto deadline = Clock::now() + std::chrono::seconds(2);
  std::atomic<bool> renderDone{false};
  std::atomic<bool> exchangeDone{false};
  std::atomic<long> blocks{0};
  std::atomic<long> exchanges{0};
  std::atomic<long> nonFinite{0};

  std::thread render([&] {
    const int programs[] = {kLoop, 5, kExclusive, kShort, 30, kTuned};
    TOutputs out(2, 512);
    int step = 0;
    while (Clock::now() < deadline) {
      const int ch = step % 4;
      std::vector<TMidi> midi = {
          {step % 512, 0x90 | ch, 48 + step % 40, 100},
          {(step * 7) % 512, 0x80 | ((step + 2) % 4), 48 + (step + 20) % 40, 0},
      };
      if (step % 3 == 0) midi.push_back({0, 0xC0 | ch, programs[step % 6], 0});
      if (step % 17 == 0) midi.push_back({0, 0xB0 | ch, 123, 0});
      TEventList list(midi);
      engine->ProcessEvents(list.List());
      Render(*engine, out, 512);
      for (int side = 0; side < 2; ++side)
        for (float x : out.Buffers[side])
          if (!std::isfinite(x)) ++nonFinite;
      ++blocks;
      ++step;
    }
    renderDone = true;
  });

  std::thread exchange([&] {
    int i = 0;
    while (Clock::now() < deadline) {
      if (engine->BeginPresetExchange(-1)) {
        RPresetData* p = &bank->Presets[i % bank->numPresets];
        for (int ch = 0; ch < 4; ++ch) engine->Channels[ch].TrackInfo.Preset = p;
        engine->EndPresetExchange();
        ++exchanges;
      }
      ++i;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    exchangeDone = true;
  });

  // A deadlock would leave a thread running past its deadline.
  const auto limit = Clock::now() + std::chrono::seconds(60);
  while (!(renderDone && exchangeDone) && Clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!(renderDone && exchangeDone)) {
    std::fprintf(stderr, "deadlock: render %d exchange %d\n", renderDone.load(), exchangeDone.load());
    std::abort();
  }
  render.join();
  exchange.join();

  EXPECT_GT(blocks.load(), 10);
  EXPECT_GT(exchanges.load(), 10);
  EXPECT_EQ(nonFinite.load(), 0);
  Module().CurrentBank.store(nullptr);
}

}  // namespace
}  // namespace vstklm::enginetest
