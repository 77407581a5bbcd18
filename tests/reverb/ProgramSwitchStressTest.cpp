// A program switch requested from another thread while blocks are processed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "reverb/MVerb.h"

namespace vstklm {
namespace {

TEST(MVerbStress, ProgramRequestsFromAnotherThreadWhileProcessing) {
  TMVerb verb;
  verb.SetRate(48000);
  std::atomic<bool> stop{false};
  std::atomic<long> requests{0};

  std::thread editor([&] {
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int32_t> prog(-1, 7);
    while (!stop.load()) {
      verb.SelectNewProgram(prog(rng));
      requests.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });

  std::mt19937 rng(99);
  std::uniform_real_distribution<float> noise(-20000.0f, 20000.0f);
  std::vector<float> left(256), right(256);
  long blocks = 0;
  long bad = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < end) {
    for (size_t i = 0; i < left.size(); ++i) {
      left[i] = noise(rng);
      right[i] = noise(rng);
    }
    verb.Process(left.data(), right.data(), static_cast<int32_t>(left.size()));
    for (size_t i = 0; i < left.size(); ++i)
      if (!std::isfinite(left[i]) || !std::isfinite(right[i])) ++bad;
    ++blocks;
  }
  stop = true;
  editor.join();

  EXPECT_EQ(bad, 0);
  EXPECT_GT(blocks, 100);
  EXPECT_GT(requests.load(), 100);
  // The last request is not lost: the next block puts it in effect.
  const int32_t last = verb.PendingProgram();
  verb.Process(left.data(), right.data(), static_cast<int32_t>(left.size()));
  EXPECT_EQ(verb.CurrentProgram(), last);
}

}  // namespace
}  // namespace vstklm
