// Conversions between the program's UTF-8 texts and UTF-16 code units.
#pragma once

#include <string>
#include <string_view>

namespace vstklm {

/// Whether the bytes are well-formed UTF-8 (no overlong forms, no
/// surrogates, nothing above U+10FFFF).
bool IsValidUtf8(std::string_view text);
/// UTF-8 to UTF-16; malformed bytes become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
/// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
/// Compares two file names ordinally, ignoring letter case.
bool SameFileNameIgnoringCase(std::string_view a, std::string_view b);

}  // namespace vstklm
