// Rendering allocates nothing: this test executable counts every call of
// the global allocation functions while the renderer runs.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "SynthTestMain.h"
#include "VoiceFixtures.h"

// The replacements pair malloc with free on purpose.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {
std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};
}  // namespace

void* operator new(std::size_t size) {
  if (gCounting.load()) gAllocations.fetch_add(1);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (gCounting.load()) gAllocations.fetch_add(1);
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& t) noexcept { return operator new(size, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace vstklm {
namespace {

TEST(NoAllocationTest, RenderingAllocatesNothing) {
  auto e = test::MakeEngine(44100);
  std::vector<int16_t> wave(5000);
  for (size_t i = 0; i < wave.size(); ++i) wave[i] = static_cast<int16_t>((i * 7919) % 20000 - 10000);
  WNoteWaveRec v = test::PlainVoice(*e, wave);
  v.WLoopType = 1;
  v.WSLoop = 100;
  v.WELoop = 4000;
  v.WVibLFOToPitch = 30;
  v.WModLFOToVolume = 50;
  v.WModLFOToFilterFc = 2000;
  v.WModEnvToPitch = 100;
  v.WModEnv.Sustain = 0.5f;
  v.WModLFOfactor = 30000;
  v.WFilterFc = 9000;
  v.WlpFilter.defined = true;
  for (int ch = 0; ch < 4; ++ch) test::AddSlot(*e, {v, v}, ch);
  // The counter sees allocations.
  gCounting = true;
  std::vector<int>* probe = new std::vector<int>(3);
  gCounting = false;
  delete probe;
  ASSERT_GE(gAllocations.load(), 1);

  gAllocations = 0;
  gCounting = true;
  for (int block = 0; block < 50; ++block) {
    if (block == 25) {
      for (int s = 0; s < e->Slots.NumNoteEvents; ++s) e->Slots.NoteEvents[s].WKeyState = KEY_UP;
    }
    e->PlayNotes_Complete(512);
  }
  gCounting = false;
  EXPECT_EQ(gAllocations.load(), 0);
  e->ResetNow();
}

}  // namespace
}  // namespace vstklm
