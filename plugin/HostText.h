// Copying texts into the host's buffers.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/Platform.h"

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

/// Copies `text` (UTF-8) zero-terminated into a host buffer of `bufferSize`
/// bytes in the system's 8-bit encoding, shortened when it would not fit.
inline void CopyHostText(char* dest, std::string_view text, size_t bufferSize) {
  if (!dest || bufferSize == 0) return;
  Platform& sys = Sys();
  std::string host = sys.ToHostText(std::string(text));
  size_t n = sys.HostTextIsUtf8() ? Utf8PrefixLength(host, bufferSize - 1)
                                  : std::min(host.size(), bufferSize - 1);
  std::memcpy(dest, host.data(), n);
  dest[n] = 0;
}

}  // namespace vstklm
