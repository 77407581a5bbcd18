// Copying texts into the host's buffers.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace vstklm {

/// Length of the longest prefix of `text` that fits `maxBytes` bytes without
/// cutting a UTF-8 sequence in two.
inline size_t Utf8PrefixLength(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text.size();
  size_t n = maxBytes;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

/// The first `count` characters (code points) of a UTF-8 text.
inline std::string_view Utf8FirstChars(std::string_view text, size_t count) {
  size_t i = 0;
  for (size_t chars = 0; i < text.size() && chars < count; ++chars) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return text.substr(0, i);
}

/// Copies `text` zero-terminated into a host buffer of `bufferSize` bytes,
/// shortened when it would not fit.
inline void CopyHostText(char* dest, std::string_view text, size_t bufferSize) {
  if (!dest || bufferSize == 0) return;
  size_t n = Utf8PrefixLength(text, bufferSize - 1);
  std::memcpy(dest, text.data(), n);
  dest[n] = 0;
}

}  // namespace vstklm
