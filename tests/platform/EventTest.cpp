#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/Platform.h"

namespace vstklm {
namespace {

TEST(ManualResetEvents, StayAsSetUntilChanged) {
  Platform& platform = NativePlatform();
  auto signalled = platform.CreateManualResetEvent(true);
  auto clear = platform.CreateManualResetEvent(false);

  // A set event releases every wait, not only the first.
  EXPECT_TRUE(signalled->Wait(0));
  EXPECT_TRUE(signalled->Wait(0));
  EXPECT_TRUE(signalled->Wait(-1));
  EXPECT_FALSE(clear->Wait(0));

  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(clear->Wait(30));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));

  signalled->Reset();
  EXPECT_FALSE(signalled->Wait(0));
  clear->Set();
  clear->Set();
  EXPECT_TRUE(clear->Wait(0));
}

TEST(ManualResetEvents, SetReleasesWaitersOnOtherThreads) {
  Platform& platform = NativePlatform();
  auto gate = platform.CreateManualResetEvent(false);
  std::atomic<int> released{0};
  std::thread forever([&] {
    if (gate->Wait(-1)) ++released;
  });
  std::thread bounded([&] {
    if (gate->Wait(10000)) ++released;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(released.load(), 0);
  gate->Set();
  forever.join();
  bounded.join();
  EXPECT_EQ(released.load(), 2);
}

}  // namespace
}  // namespace vstklm
