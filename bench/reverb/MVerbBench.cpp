// Cost of the reverb per stereo frame, in blocks of 512 frames of noise.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "reverb/MVerb.h"

namespace vstklm {
namespace {

void BM_MVerbProcess(benchmark::State& state) {
  const auto rate = static_cast<int32_t>(state.range(0));
  const auto prog = static_cast<int32_t>(state.range(1));
  constexpr int32_t kFrames = 512;
  TMVerb verb;
  verb.SetRate(rate);
  verb.SelectProgram(prog);

  std::mt19937 rng(7);
  std::uniform_real_distribution<float> noise(-8000.0f, 8000.0f);
  std::vector<float> sourceL(kFrames), sourceR(kFrames);
  for (int32_t i = 0; i < kFrames; ++i) {
    sourceL[i] = noise(rng);
    sourceR[i] = noise(rng);
  }
  std::vector<float> left(kFrames), right(kFrames);
  for (auto _ : state) {
    // Refilling the block costs well under 1 ns per frame.
    left = sourceL;
    right = sourceR;
    verb.Process(left.data(), right.data(), kFrames);
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
  }
  state.counters["ns_per_frame"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kFrames,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetItemsProcessed(state.iterations() * kFrames);
}

// Programs: 1 Subtle, 3 Dark, 5 Stadium, 6 (dry mix, tank still running),
// 0 (bypass).
BENCHMARK(BM_MVerbProcess)
    ->ArgNames({"rate", "program"})
    ->ArgsProduct({{44100, 96000}, {1, 3, 5, 6, 0}});

}  // namespace
}  // namespace vstklm
