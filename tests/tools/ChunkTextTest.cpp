// The settings chunk text as the renderer hands it to the plug-in.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "tools/host/ChunkText.h"

namespace vstklm::host {
namespace {

TEST(ChunkText, IsUtf16LittleEndianZeroPaddedTo1024Bytes) {
  std::string text = SettingsChunkText("1.000", "/banks/Piano.sf2", 3, -4);
  EXPECT_EQ(text, "VSTKV|1.000|/banks/Piano.sf2|3|-4");
  std::vector<uint8_t> chunk = EncodeChunkText(text);
  ASSERT_EQ(chunk.size(), 1024u);
  EXPECT_EQ(chunk[0], 'V');
  EXPECT_EQ(chunk[1], 0);
  EXPECT_EQ(chunk[2], 'S');
  for (size_t i = 2 * text.size(); i < chunk.size(); ++i) ASSERT_EQ(chunk[i], 0) << i;
  EXPECT_EQ(DecodeChunkText(chunk), text);
}

TEST(ChunkText, NonAsciiPathsAndLimits) {
  // A path with accents and a character outside the basic plane (two units).
  std::string path = "/home/zo\xC3\xAB/\xE6\xA5\xBD/\xF0\x9F\x8E\xB9.sf2";
  std::vector<uint8_t> chunk = EncodeChunkText(path);
  EXPECT_EQ(chunk[2 * 8], 0xEB);  // U+00EB as one unit
  EXPECT_EQ(DecodeChunkText(chunk), path);

  EXPECT_NO_THROW(EncodeChunkText(std::string(512, 'a')));
  EXPECT_THROW(EncodeChunkText(std::string(513, 'a')), std::length_error);
  EXPECT_THROW(EncodeChunkText("bad \xC3"), std::invalid_argument);
  EXPECT_THROW(EncodeChunkText("overlong \xC0\xAF"), std::invalid_argument);
  EXPECT_THROW(EncodeChunkText("surrogate \xED\xA0\x80"), std::invalid_argument);
}

}  // namespace
}  // namespace vstklm::host
