#include "tools/host/ChunkText.h"

#include <algorithm>
#include <stdexcept>

#include "platform/Utf16Text.h"

namespace vstklm::host {

std::vector<uint8_t> EncodeChunkText(std::string_view utf8Text) {
  if (!IsValidUtf8(utf8Text)) throw std::invalid_argument("chunk text is not valid UTF-8");
  std::u16string units = Utf8ToUtf16(utf8Text);
  if (units.size() > ChunkMaxUnits)
    throw std::length_error("chunk text longer than " + std::to_string(ChunkMaxUnits) +
                            " UTF-16 units");
  std::vector<uint8_t> chunk(ChunkBytes, 0);
  for (size_t i = 0; i < units.size(); ++i) {
    chunk[2 * i] = static_cast<uint8_t>(units[i] & 0xFF);
    chunk[2 * i + 1] = static_cast<uint8_t>(units[i] >> 8);
  }
  return chunk;
}

std::string DecodeChunkText(const std::vector<uint8_t>& chunk) {
  std::u16string units;
  size_t count = std::min(chunk.size() / 2, ChunkMaxUnits);
  for (size_t i = 0; i < count; ++i) {
    char16_t u = static_cast<char16_t>(chunk[2 * i] | (chunk[2 * i + 1] << 8));
    if (u == 0) break;
    units.push_back(u);
  }
  return Utf16ToUtf8(units);
}

std::string SettingsChunkText(std::string_view version, std::string_view bankPath, int reverb,
                              int loudness) {
  std::string text = "VSTKV|";
  text += version;
  text += '|';
  text += bankPath;
  text += '|' + std::to_string(reverb) + '|' + std::to_string(loudness);
  return text;
}

}  // namespace vstklm::host
