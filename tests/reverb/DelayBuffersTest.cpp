#include <gtest/gtest.h>

#include <vector>

#include "reverb/Allpass.h"
#include "reverb/Allpass4Tap.h"
#include "reverb/DelayLine4Tap.h"
#include "reverb/DelayLine8Tap.h"

namespace vstklm {
namespace {

std::vector<float> Feed(auto& element, const std::vector<float>& inputs) {
  std::vector<float> outputs;
  for (float x : inputs) outputs.push_back(element.Process(x));
  return outputs;
}

// Every allpass and delay line sizes, rounds and answers empty the same way.
template <typename T>
class CircularBuffer : public ::testing::Test {};
using BufferTypes = ::testing::Types<TAllpass, TAllpass4Tap, TDelayLine4Tap, TDelayLine8Tap>;
TYPED_TEST_SUITE(CircularBuffer, BufferTypes);

TYPED_TEST(CircularBuffer, EmptyBufferAnswersZeroAndKeepsIndex) {
  TypeParam fresh;
  EXPECT_EQ(fresh.BufferSize(), 0);
  EXPECT_EQ(fresh.Process(5.0f), 0.0f);

  for (float size : {0.4f, 0.5f, -3.0f}) {
    TypeParam element;
    element.SetBufferSize(size);
    EXPECT_EQ(element.BufferSize(), 0) << size;
    EXPECT_EQ(element.Process(100.0f), 0.0f) << size;
    EXPECT_EQ(element.Process(100.0f), 0.0f) << size;
  }
}

TYPED_TEST(CircularBuffer, SizeRoundsHalvesToEven) {
  const struct {
    float value;
    int32_t size;
  } cases[] = {{0.6f, 1}, {1.5f, 2}, {2.5f, 2}, {3.5f, 4}, {3.49f, 3}, {6615.0f, 6615}};
  for (const auto& c : cases) {
    TypeParam element;
    element.SetBufferSize(c.value);
    EXPECT_EQ(element.BufferSize(), c.size) << c.value;
  }
}

TYPED_TEST(CircularBuffer, SetBufferSizeClearsTheBuffer) {
  TypeParam element;
  element.SetBufferSize(3.0f);
  Feed(element, {7.0f, 8.0f, 9.0f});
  element.SetBufferSize(3.0f);
  EXPECT_EQ(Feed(element, {0.0f, 0.0f, 0.0f}), (std::vector<float>{0.0f, 0.0f, 0.0f}));
}

TYPED_TEST(CircularBuffer, ReservedGrowthKeepsCapacity) {
  TypeParam element;
  element.Reserve(1000.0f);
  const size_t capacity = element.Capacity();
  ASSERT_GE(capacity, 1000u);
  element.SetBufferSize(10.0f);
  element.SetBufferSize(1000.0f);
  element.SetBufferSize(500.0f);
  EXPECT_EQ(element.Capacity(), capacity);
  EXPECT_EQ(element.BufferSize(), 500);
}

template <typename T>
class DelayLine : public ::testing::Test {};
using DelayTypes = ::testing::Types<TDelayLine4Tap, TDelayLine8Tap>;
TYPED_TEST_SUITE(DelayLine, DelayTypes);

TYPED_TEST(DelayLine, ReturnsInputBufferSizeSamplesLate) {
  TypeParam line;
  line.SetBufferSize(3.0f);
  EXPECT_EQ(Feed(line, {1, 2, 3, 4, 5, 6, 7}), (std::vector<float>{0, 0, 0, 1, 2, 3, 4}));
}

TYPED_TEST(DelayLine, SetIndexRestartsWritePositionWithoutClearing) {
  TypeParam line;
  line.SetBufferSize(3.0f);
  Feed(line, {1, 2});  // buffer 1, 2, 0; write position 2
  if constexpr (std::is_same_v<TypeParam, TDelayLine4Tap>) {
    line.SetIndex(0, 0, 0);
  } else {
    line.SetIndex(0, 0, 0, 0, 0, 0);
  }
  EXPECT_EQ(line.Index1(), 0);
  EXPECT_EQ(Feed(line, {9, 0, 0, 0}), (std::vector<float>{1, 2, 0, 9}));
}

template <typename T>
class AllpassTest : public ::testing::Test {};
using AllpassTypes = ::testing::Types<TAllpass, TAllpass4Tap>;
TYPED_TEST_SUITE(AllpassTest, AllpassTypes);

TYPED_TEST(AllpassTest, SingleSampleAllpassWithHalfFeedback) {
  TypeParam allpass;
  EXPECT_EQ(allpass.Feedback(), 0.5f);
  allpass.SetBufferSize(1.0f);
  EXPECT_EQ(Feed(allpass, {1, 0, 0}), (std::vector<float>{-0.5f, 0.75f, 0.375f}));
}

TYPED_TEST(AllpassTest, EchoesRecirculateOncePerBufferLength) {
  TypeParam allpass;
  allpass.SetFeedback(0.5f);
  allpass.SetBufferSize(3.0f);
  EXPECT_EQ(Feed(allpass, {1, 0, 0, 0, 0, 0, 0}),
            (std::vector<float>{-0.5f, 0, 0, 0.75f, 0, 0, 0.375f}));
}

// Taps read the sample written (size - tap - 1) samples before the last one.
TEST(DelayLine4Tap, TapsReadOlderSamplesAtFixedDistance) {
  TDelayLine4Tap line;
  line.SetBufferSize(5.0f);
  line.SetIndex(0.0f, 2.0f, 4.0f);
  Feed(line, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  EXPECT_EQ(line.GetValue1(), 6.0f);
  EXPECT_EQ(line.GetValue2(), 8.0f);
  EXPECT_EQ(line.GetValue3(), 10.0f);
}

TEST(Allpass4Tap, TapsReadTheStoredSamples) {
  TAllpass4Tap allpass;
  allpass.SetBufferSize(5.0f);
  allpass.SetFeedback(0.0f);  // the buffer then holds the plain inputs
  allpass.SetIndex(2.0f, 4.0f);
  Feed(allpass, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  EXPECT_EQ(allpass.GetValue1(), 8.0f);
  EXPECT_EQ(allpass.GetValue2(), 10.0f);
}

TEST(TapPositions, RoundAndStayInsideTheBuffer) {
  TDelayLine4Tap line;
  line.SetBufferSize(4.0f);
  line.SetIndex(2.5f, -3.0f, 10.0f);
  EXPECT_EQ(line.Index2(), 2);
  EXPECT_EQ(line.Index3(), 0);
  EXPECT_EQ(line.Index4(), 3);
  Feed(line, {1, 2, 3, 4, 5});
  EXPECT_EQ(line.Index4(), 0);

  TAllpass4Tap allpass;
  allpass.SetBufferSize(4.0f);
  allpass.SetIndex(3.5f, 1.5f);
  EXPECT_EQ(allpass.Index2(), 3);  // 4 would lie outside
  EXPECT_EQ(allpass.Index3(), 2);

  TDelayLine8Tap empty;
  empty.SetIndex(1, 2, 3, 4, 5, 6);
  EXPECT_EQ(empty.BufferValues(), 0.0f);
  TDelayLine4Tap emptyLine;
  emptyLine.SetIndex(3, 2, 1);
  EXPECT_EQ(emptyLine.GetValue1() + emptyLine.GetValue2() + emptyLine.GetValue3(), 0.0f);
}

TEST(DelayLine8Tap, BufferValuesWeighsEachTap) {
  const double weights[] = {0.6, 0.4, 0.3, 0.3, 0.1, 0.1};
  for (int tap = 1; tap <= 6; ++tap) {
    TDelayLine8Tap line;
    line.SetBufferSize(8.0f);
    line.SetIndex(1, 2, 3, 4, 5, 6);
    ASSERT_EQ(line.Tap(tap), tap);
    // After eight samples every tap sits on the sample written at its index.
    std::vector<float> inputs(8, 0.0f);
    inputs[static_cast<size_t>(tap)] = 1000.0f;
    Feed(line, inputs);
    EXPECT_EQ(line.BufferValues(), static_cast<float>(1000.0 * weights[tap - 1])) << tap;
  }
}

TEST(DelayLine8Tap, BufferValuesSumsInDouble) {
  TDelayLine8Tap line;
  line.SetBufferSize(8.0f);
  line.SetIndex(1, 2, 3, 4, 5, 6);
  const float v = 1.0f / 3.0f;
  Feed(line, {v, v, v, v, v, v, v, v});
  const double x = v;
  EXPECT_EQ(line.BufferValues(),
            static_cast<float>(x * 0.6 + x * 0.4 + x * 0.3 + x * 0.3 + x * 0.1 + x * 0.1));
}

}  // namespace
}  // namespace vstklm
