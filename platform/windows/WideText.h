// UTF-8 texts of the instrument to and from the UTF-16 texts of Win32.
#pragma once

#include <string>

namespace vstklm::win32 {

std::wstring Widen(const std::string& utf8);
std::string Narrow(const wchar_t* utf16, size_t length);
inline std::string Narrow(const std::wstring& utf16) { return Narrow(utf16.data(), utf16.size()); }

}  // namespace vstklm::win32
