#include "tools/host/ChunkText.h"

#include <algorithm>
#include <stdexcept>

namespace vstklm::host {

namespace {

/// Decodes the UTF-8 text into code points; throws on malformed input.
std::u32string CodePoints(std::string_view text) {
  std::u32string out;
  size_t i = 0;
  auto fail = [] { throw std::invalid_argument("chunk text is not valid UTF-8"); };
  while (i < text.size()) {
    auto b = static_cast<uint8_t>(text[i]);
    int extra = b < 0x80 ? 0
                : (b & 0xE0) == 0xC0 ? 1
                : (b & 0xF0) == 0xE0 ? 2
                : (b & 0xF8) == 0xF0 ? 3
                                     : -1;
    if (extra < 0 || static_cast<size_t>(extra) >= text.size() - i) fail();
    char32_t cp = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      auto c = static_cast<uint8_t>(text[i + static_cast<size_t>(k)]);
      if ((c & 0xC0) != 0x80) fail();
      cp = (cp << 6) | (c & 0x3F);
    }
    static constexpr char32_t MinOf[] = {0, 0x80, 0x800, 0x10000};
    if (cp < MinOf[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) fail();
    out.push_back(cp);
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

std::vector<uint8_t> EncodeChunkText(std::string_view utf8Text) {
  std::vector<uint16_t> units;
  for (char32_t cp : CodePoints(utf8Text)) {
    if (cp >= 0x10000) {
      cp -= 0x10000;
      units.push_back(static_cast<uint16_t>(0xD800 | (cp >> 10)));
      units.push_back(static_cast<uint16_t>(0xDC00 | (cp & 0x3FF)));
    } else {
      units.push_back(static_cast<uint16_t>(cp));
    }
  }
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
  std::string out;
  size_t count = std::min(chunk.size() / 2, ChunkMaxUnits);
  for (size_t i = 0; i < count; ++i) {
    char32_t u = chunk[2 * i] | (chunk[2 * i + 1] << 8);
    if (u == 0) break;
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count) {
      char32_t low = chunk[2 * i + 2] | (chunk[2 * i + 3] << 8);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    AppendUtf8(out, u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u);
  }
  return out;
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
