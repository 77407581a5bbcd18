#include "synth/simd/VectorLevel.h"

#include <algorithm>
#include <atomic>

namespace vstklm::simd {

namespace {

/// The widest forms this build compiled.
constexpr TVectorLevel kBuilt =
#if defined(VSTKLM_AVX512_FORMS)
    TVectorLevel::Avx512;
#elif defined(VSTKLM_AVX2_FORMS)
    TVectorLevel::Avx2;
#elif defined(VSTKLM_SSE2_FORMS)
    TVectorLevel::Sse2;
#else
    TVectorLevel::Scalar;
#endif

/// What the processor and its operating system run (asked once).
TVectorLevel ProcessorLevel() {
#if defined(VSTKLM_SSE2_FORMS) && (defined(__GNUC__) || defined(__clang__))
  static const TVectorLevel level = [] {
    __builtin_cpu_init();  // harmless when the start-up code already ran it
    if (__builtin_cpu_supports("avx2") == 0) return TVectorLevel::Sse2;
    // Only processors that also have the later byte-manipulation
    // extension: the first AVX-512 generations lower the clock of the
    // whole core under 512-bit arithmetic, which would slow the host's
    // other work more than these loops gain. (Those later ones all have
    // the 16-bit dot products the interpolation uses.)
    const bool wide = __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
                      __builtin_cpu_supports("avx512vbmi2") != 0 && __builtin_cpu_supports("avx512vnni") != 0;
    return wide ? TVectorLevel::Avx512 : TVectorLevel::Avx2;
  }();
  return level;
#else
  return kBuilt;
#endif
}

std::atomic<int> gLimit{static_cast<int>(TVectorLevel::Avx512)};

}  // namespace

TVectorLevel SupportedVectorLevel() {
  return static_cast<TVectorLevel>(std::min(static_cast<int>(kBuilt), static_cast<int>(ProcessorLevel())));
}

TVectorLevel ActiveVectorLevel() {
  return static_cast<TVectorLevel>(
      std::min(static_cast<int>(SupportedVectorLevel()), gLimit.load(std::memory_order_relaxed)));
}

void LimitVectorLevel(TVectorLevel most) { gLimit.store(static_cast<int>(most), std::memory_order_relaxed); }

const char* VectorLevelName(TVectorLevel level) {
  switch (level) {
    case TVectorLevel::Scalar:
      return "plain";
    case TVectorLevel::Sse2:
      return "128-bit";
    case TVectorLevel::Avx2:
      return "256-bit";
    case TVectorLevel::Avx512:
      return "512-bit";
  }
  return "?";
}

}  // namespace vstklm::simd
