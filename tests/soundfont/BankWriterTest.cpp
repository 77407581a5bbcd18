// The bank writer's file layout: chunk sizes and padding, record sizes,
// sample positions, sm24, and the overrides used for broken files.
#include <gtest/gtest.h>

#include <cstring>

#include "tools/bankwriter/BankWriter.h"

namespace vstklm::bankwriter {
namespace {

uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

/// Offset of the first chunk with this id, or npos.
size_t FindId(const std::vector<uint8_t>& b, const char* id) {
  for (size_t i = 0; i + 4 <= b.size(); ++i)
    if (std::memcmp(&b[i], id, 4) == 0) return i;
  return std::string::npos;
}

Bank TwoSamples() {
  Bank b;
  b.Samples.resize(2);
  b.Samples[0].Points = {1, 2, 3};
  b.Samples[0].LoopStart = 1;
  b.Samples[0].LoopEnd = 2;
  b.Samples[1].Points = {4, 5};
  b.Samples[1].SampleRate = 32000;
  b.Instruments.push_back({"i", {Zone({Gen(sfgen::sampleID, 1)})}});
  b.Presets.push_back({"p", 3, 128, {Zone({Gen(sfgen::instrument, 0)})}});
  return b;
}

TEST(BankWriter, LaysOutARiffFileWithTerminalRecords) {
  Bank b = TwoSamples();
  std::vector<uint8_t> bytes = BuildBank(b);
  ASSERT_EQ(std::memcmp(bytes.data(), "RIFF", 4), 0);
  EXPECT_EQ(U32At(bytes, 4), bytes.size() - 8);
  EXPECT_EQ(std::memcmp(&bytes[8], "sfbk", 4), 0);
  EXPECT_EQ(bytes.size() % 2, 0u);

  size_t smpl = FindId(bytes, "smpl");
  EXPECT_EQ(U32At(bytes, smpl + 4), 2u * (3 + 46 + 2 + 46));
  const struct {
    const char* Id;
    uint32_t Size;
  } tables[] = {{"phdr", 2 * 38}, {"pbag", 2 * 4}, {"pmod", 10}, {"pgen", 2 * 4}, {"inst", 2 * 22},
                {"ibag", 2 * 4},  {"imod", 10},    {"igen", 2 * 4}, {"shdr", 3 * 46}};
  for (const auto& t : tables) EXPECT_EQ(U32At(bytes, FindId(bytes, t.Id) + 4), t.Size) << t.Id;

  PdtaTables p = MakePdta(b);
  EXPECT_EQ(p.Phdr.back().Name, "EOP");
  EXPECT_EQ(p.Shdr[1].Start, 49u);
  EXPECT_EQ(p.Shdr[1].End, 51u);
  EXPECT_EQ(p.Shdr[0].StartLoop, 1u);
  EXPECT_EQ(p.Shdr[0].EndLoop, 2u);
  EXPECT_EQ(p.Shdr[1].SampleRate, 32000u);
  EXPECT_EQ(p.Phdr[0].BankNumber, 128);
  EXPECT_EQ(p.Ibag.back().GenIndex, 1);
}

TEST(BankWriter, Sm24IsHalfTheSampleDataRoundedToEven) {
  Bank b = TwoSamples();
  b.VersionMinor = 4;
  b.WithSm24 = true;
  b.PadPoints = 0;
  std::vector<uint8_t> bytes = BuildBank(b);
  EXPECT_EQ(U32At(bytes, FindId(bytes, "sm24") + 4), 6u);  // 5 points, rounded up
  EXPECT_EQ(U32At(bytes, FindId(bytes, "ifil") + 8), 0x00040002u);
}

TEST(BankWriter, OddChunksArePaddedUnlessToldNot) {
  Chunk list = ListChunk("INFO", {DataChunk("abcd", {1, 2, 3}), DataChunk("efgh", {4})});
  list.Children[1].NoPad = true;
  std::vector<uint8_t> bytes = Serialize(list);
  // LIST size type | abcd 3 data pad | efgh 1 data, then the list's own pad
  EXPECT_EQ(U32At(bytes, 4), 4u + 8 + 3 + 1 + 8 + 1);
  EXPECT_EQ(bytes.size(), 8u + 25 + 1);
  Chunk c = DataChunk("size", {1, 2});
  c.DeclaredSize = 1000;
  EXPECT_EQ(U32At(Serialize(c), 4), 1000u);
  EXPECT_EQ(Serialize(c).size(), 10u);
  EXPECT_EQ(ModSource(74, true, 2, true, true), 0x80 | 74 | 0x100 | 0x200 | (2 << 10));
}

}  // namespace
}  // namespace vstklm::bankwriter
