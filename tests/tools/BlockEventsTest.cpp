// Placing events on frames and splitting them into blocks of any size.
#include <gtest/gtest.h>

#include <vector>

#include "tools/midi/BlockEvents.h"

namespace vstklm::midi {
namespace {

TEST(BlockEvents, SecondsRoundToTheNearestFrameHalvesToEven) {
  EXPECT_EQ(SecondsToFrame(0.5, 44100), 22050);
  EXPECT_EQ(SecondsToFrame(0.25, 2), 0);   // 0.5 frame
  EXPECT_EQ(SecondsToFrame(0.75, 2), 2);   // 1.5 frames
  EXPECT_EQ(SecondsToFrame(1.26, 2), 3);   // 2.52 frames
  EXPECT_EQ(SecondsToFrame(-1.0, 44100), 0);
}

TEST(BlockEvents, EveryEventArrivesOnceInItsBlockAtItsOffset) {
  // Events on both sides of and exactly on the 512-frame boundaries, and
  // several on one frame.
  std::vector<FrameEvent> events;
  for (int64_t f : {0, 0, 1, 511, 512, 512, 1023, 1024, 5000, 9999, 10000, 20001})
    events.push_back({f, 0x90, static_cast<uint8_t>(events.size()), 1});
  for (int block : {1, 7, 512, 10000}) {
    SCOPED_TRACE(block);
    BlockEventCursor cursor(events);
    size_t next = 0;
    for (int64_t start = 0; start < 20480; start += block) {
      for (const FrameEvent& e : cursor.Next(block)) {
        ASSERT_LT(next, events.size());
        EXPECT_EQ(e.Data1, events[next].Data1);  // in order, none skipped
        EXPECT_EQ(cursor.BlockStart(), start);
        EXPECT_EQ(cursor.BlockStart() + cursor.Offset(e), e.Frame);
        EXPECT_GE(cursor.Offset(e), 0);
        EXPECT_LT(cursor.Offset(e), block);
        ++next;
      }
    }
    EXPECT_EQ(next, events.size());
    EXPECT_EQ(cursor.Pending(), 0u);
  }
}

TEST(BlockEvents, AnEventOnABoundaryStartsTheNextBlock) {
  std::vector<FrameEvent> events{{511, 0x90, 1, 1}, {512, 0x90, 2, 1}};
  BlockEventCursor cursor(events);
  auto first = cursor.Next(512);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(cursor.Offset(first[0]), 511);
  auto second = cursor.Next(512);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].Data1, 2);
  EXPECT_EQ(cursor.Offset(second[0]), 0);
}

TEST(BlockEvents, UnevenBlocksAndFramesFromSeconds) {
  std::vector<MidiEvent> song{{0.0, 0, 0, 0x90, 60, 1},
                              {0.5, 0, 0, 0x80, 60, 0},
                              {0.5, 0, 0, 0x90, 62, 1}};
  std::vector<FrameEvent> frames = ToFrameEvents(song, 1000);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[1].Frame, 500);
  EXPECT_EQ(frames[2].Frame, 500);
  BlockEventCursor cursor(frames);
  EXPECT_EQ(cursor.Next(300).size(), 1u);
  auto second = cursor.Next(300);  // frames 300..599
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(cursor.Offset(second[0]), 200);
  EXPECT_EQ(second[0].Status, 0x80);  // note-off first, as in the file
  EXPECT_TRUE(cursor.Next(300).empty());
}

}  // namespace
}  // namespace vstklm::midi
