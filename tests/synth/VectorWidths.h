// Tests that run once with each width of the renderer's vector forms.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "synth/VoiceKernels.h"

namespace vstklm::test {

/// Selects the 128-bit vector forms (0), the 256-bit ones alone (1) or the
/// widest the processor has (2).
inline void UseVectorForm(int form) {
  render::AllowAvx2Kernels(form > 0);
  render::AllowAvx512Kernels(form > 1);
}

/// A test run with each vector form (its parameter), leaving the widest
/// selected afterwards.
class VectorWidthTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { UseVectorForm(GetParam()); }
  void TearDown() override { UseVectorForm(2); }
};

/// The parameter's name in test names.
inline std::string VectorWidthName(const ::testing::TestParamInfo<int>& i) {
  return i.param == 0 ? "Baseline" : i.param == 1 ? "Wide" : "Widest";
}

}  // namespace vstklm::test
