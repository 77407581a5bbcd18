// Tests that run once with each vector level of the renderer's kernels.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "synth/simd/Kernels.h"
#include "synth/simd/VectorLevel.h"

namespace vstklm::simd {

/// A level's name in test messages.
inline void PrintTo(TVectorLevel level, std::ostream* os) { *os << VectorLevelName(level); }

}  // namespace vstklm::simd

namespace vstklm::test {

using simd::TVectorLevel;

/// The levels from the plain forms to the widest.
inline const auto kVectorLevels =
    ::testing::Values(TVectorLevel::Scalar, TVectorLevel::Sse2, TVectorLevel::Avx2, TVectorLevel::Avx512);

/// A test run with each vector level (its parameter) in use, skipped where
/// the build or the processor lacks the level, leaving the widest in use
/// afterwards.
class VectorLevelTest : public ::testing::TestWithParam<TVectorLevel> {
 protected:
  void SetUp() override {
    if (GetParam() > simd::SupportedVectorLevel()) GTEST_SKIP() << "the build or the processor lacks the level";
    simd::LimitVectorLevel(GetParam());
  }
  void TearDown() override { simd::LimitVectorLevel(TVectorLevel::Avx512); }
  /// The kernels of the test's level.
  static const simd::TKernels& Kernels() { return simd::KernelsFor(GetParam()); }
};

/// The parameter's name in test names.
inline std::string VectorLevelName(const ::testing::TestParamInfo<TVectorLevel>& i) {
  switch (i.param) {
    case TVectorLevel::Scalar: return "Plain";
    case TVectorLevel::Sse2: return "Sse2";
    case TVectorLevel::Avx2: return "Avx2";
    case TVectorLevel::Avx512: return "Avx512";
  }
  return "Unknown";
}

/// The levels the build and the processor have, each with its kernels.
inline std::vector<TVectorLevel> SupportedLevels() {
  std::vector<TVectorLevel> levels;
  for (int l = 0; l <= static_cast<int>(simd::SupportedVectorLevel()); ++l) levels.push_back(static_cast<TVectorLevel>(l));
  return levels;
}

}  // namespace vstklm::test
