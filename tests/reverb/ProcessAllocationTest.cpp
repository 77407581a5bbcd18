// Checks that processing, program changes included, never allocates.
#include <gtest/gtest.h>

#include <vector>

#include "reverb/MVerb.h"
#include "tests/support/AllocationCount.h"

namespace vstklm {
namespace {

TEST(MVerbProcess, AllocatesNothingAcrossProgramChanges) {
  for (int32_t rate : {8000, 44100, 192000}) {
    TMVerb verb;
    verb.SetRate(rate);
    verb.SelectProgram(2);  // smallest room first, so later rooms must grow
    std::vector<float> left(4096, 1000.0f), right(4096, -1000.0f);

    testing::AllocationCount count;
    for (int32_t prog : {2, 5, 0, 3, 1, 6, 4, 5, 2, 5}) {
      verb.SelectNewProgram(prog);
      verb.Process(left.data(), right.data(), 4096);
    }
    verb.setParameter(rSIZE, 1.0f);
    verb.Process(left.data(), right.data(), 4096);
    EXPECT_EQ(count.Count(), 0) << rate << " Hz";
  }
}

}  // namespace
}  // namespace vstklm
