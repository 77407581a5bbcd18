// Checks that processing, program changes included, never allocates.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "reverb/MVerb.h"

namespace {
std::atomic<bool> gCounting{false};
std::atomic<int> gAllocations{0};
}  // namespace

void* operator new(std::size_t size) {
  if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// The replacement operator new takes its memory from malloc, so free is
// the matching release here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace vstklm {
namespace {

TEST(MVerbProcess, AllocatesNothingAcrossProgramChanges) {
  for (int32_t rate : {8000, 44100, 192000}) {
    TMVerb verb;
    verb.SetRate(rate);
    verb.SelectProgram(2);  // smallest room first, so later rooms must grow
    std::vector<float> left(4096, 1000.0f), right(4096, -1000.0f);

    gAllocations = 0;
    gCounting = true;
    for (int32_t prog : {2, 5, 0, 3, 1, 6, 4, 5, 2, 5}) {
      verb.SelectNewProgram(prog);
      verb.Process(left.data(), right.data(), 4096);
    }
    verb.setParameter(rSIZE, 1.0f);
    verb.Process(left.data(), right.data(), 4096);
    gCounting = false;
    EXPECT_EQ(gAllocations.load(), 0) << rate << " Hz";
  }
}

}  // namespace
}  // namespace vstklm
