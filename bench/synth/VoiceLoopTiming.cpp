// The voice loop's cost without Google Benchmark, so the same measurement
// runs on Linux and, built for Windows, under Wine:
//   vstklm_voice_loop_timing [repetitions]
// For each kind of voice at 16 and 64 voices it renders 2 s of audio per
// repetition with the widest vector forms the processor has and prints the
// smallest time per voice and output sample (the machine may be shared;
// the smallest figure is the least disturbed one).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "bench/synth/VoiceLoopWork.h"
#include "synth/simd/VectorLevel.h"

using namespace vstklm;
using namespace vstklm::bench;

namespace {
volatile float Sink = 0.0f;
}

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int blocks = static_cast<int>(2.0 * kRate / kFrames);
  std::printf("vector forms: %s\n", simd::VectorLevelName(simd::ActiveVectorLevel()));
  std::printf("%-10s %7s %16s\n", "kind", "voices", "ns/voice-sample");
  const char* const names[] = {"plain", "modulated", "oneshot", "vibrato"};
  for (int kind = kPlain; kind <= kVibrato; ++kind) {
    for (int voices : {16, 64}) {
      TVoiceLoopWork work(static_cast<TVoiceKind>(kind), voices);
      if (!work.Ready()) {
        std::printf("%-10s %7d %16s\n", names[kind], voices, "no voice built");
        continue;
      }
      double best = 1e30;
      for (int r = 0; r < repetitions; ++r) {
        const auto start = std::chrono::steady_clock::now();
        for (int b = 0; b < blocks; ++b) work.RenderBlock();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
        Sink = work.Probe();
      }
      std::printf("%-10s %7d %16.3f\n", names[kind], voices,
                  1e9 * best / (static_cast<double>(blocks) * kFrames * voices));
    }
  }
  return 0;
}
