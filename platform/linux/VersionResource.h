// The library's version block, laid out like a Windows version resource.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vstklm {

/// The texts of a version block's string table (language 0409, code page
/// 04b0). `FileVersion` and `ProductVersion` are dotted numbers such as
/// "1.0.0.0"; their numbers also fill the fixed-file-info record.
struct VersionTexts {
  std::string CompanyName;
  std::string FileDescription;
  std::string FileVersion;
  std::string ProductName;
  std::string ProductVersion;
};

/// Builds a UTF-16LE VS_VERSIONINFO block: the fixed-file-info record, a
/// StringFileInfo with one StringTable "040904b0" holding the texts above,
/// and a VarFileInfo translation entry. Every record starts on a 32-bit
/// boundary and every key is zero-terminated and padded to 32 bits, as the
/// resource compiler does, so readers written for Windows find the values at
/// the same unit offsets.
std::vector<uint8_t> BuildVersionResource(const VersionTexts& texts);

/// The block of this build, made from the project version.
const std::vector<uint8_t>& BuiltInVersionResource();

}  // namespace vstklm
