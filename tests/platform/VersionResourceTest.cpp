#include "platform/linux/VersionResource.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/LinuxPlatform.h"

namespace vstklm {
namespace {

uint16_t UnitAt(const std::vector<uint8_t>& block, size_t unit) {
  return static_cast<uint16_t>(block[2 * unit] | block[2 * unit + 1] << 8);
}

/// The zero-terminated text that starts at `unit`.
std::string TextAt(const std::vector<uint8_t>& block, size_t unit) {
  std::string s;
  for (size_t u = unit; u < block.size() / 2 && UnitAt(block, u) != 0; ++u)
    s.push_back(static_cast<char>(UnitAt(block, u)));
  return s;
}

/// How the instrument reads its version: the value at unit i + 13 after the
/// first "FileVersion" found at unit i.
std::optional<std::string> ScanFileVersion(const std::vector<uint8_t>& block) {
  const std::string key = "FileVersion";
  size_t units = block.size() / 2;
  for (size_t i = 0; i + key.size() <= units; ++i) {
    bool match = true;
    for (size_t k = 0; k < key.size() && match; ++k) match = UnitAt(block, i + k) == key[k];
    if (match) return i + 13 < units ? std::optional(TextAt(block, i + 13)) : std::nullopt;
  }
  return std::nullopt;
}

TEST(VersionResource, TheVersionScanFindsTheProjectVersion) {
  LinuxPlatform platform;
  std::vector<uint8_t> block = platform.VersionResource();
  ASSERT_EQ(ScanFileVersion(block), "1.0.0.0");
}

TEST(VersionResource, IsLaidOutLikeAWindowsVersionBlock) {
  std::vector<uint8_t> block =
      BuildVersionResource({"Klavirion", "An instrument", "2.13.4.7", "VSTKLM", "2.13"});
  ASSERT_EQ(block.size() % 4, 0u);
  EXPECT_EQ(UnitAt(block, 0), block.size());            // wLength
  EXPECT_EQ(UnitAt(block, 1), 52);                      // fixed info size
  EXPECT_EQ(TextAt(block, 3), "VS_VERSION_INFO");
  EXPECT_EQ(UnitAt(block, 20) | UnitAt(block, 21) << 16, 0xFEEF04BD);  // after key + padding
  EXPECT_EQ(UnitAt(block, 24), 13);  // dwFileVersionMS: 2.13
  EXPECT_EQ(UnitAt(block, 25), 2);
  EXPECT_EQ(UnitAt(block, 26), 7);  // dwFileVersionLS: 4.7
  EXPECT_EQ(UnitAt(block, 27), 4);
  EXPECT_EQ(ScanFileVersion(block), "2.13.4.7");

  // Every String entry: its key at a 32-bit boundary + 6 bytes, its value
  // aligned to 32 bits after the key, and its lengths consistent.
  const std::pair<std::string, std::string> entries[] = {
      {"CompanyName", "Klavirion"}, {"FileDescription", "An instrument"},
      {"FileVersion", "2.13.4.7"}, {"ProductName", "VSTKLM"}, {"ProductVersion", "2.13"}};
  for (const auto& [key, value] : entries) {
    std::optional<size_t> keyUnit;
    for (size_t u = 3; u < block.size() / 2 && !keyUnit; ++u)
      if (UnitAt(block, u - 1) == 1 && TextAt(block, u) == key) keyUnit = u;  // wType 1: text
    ASSERT_TRUE(keyUnit) << key;
    size_t start = *keyUnit - 3;
    EXPECT_EQ(start % 2, 0u) << key;
    size_t valueUnit = (*keyUnit + key.size() + 1 + 1) / 2 * 2;
    EXPECT_EQ(TextAt(block, valueUnit), value) << key;
    EXPECT_EQ(UnitAt(block, start + 1), value.size() + 1) << key;  // wValueLength in units
    EXPECT_EQ(UnitAt(block, start), (valueUnit + value.size() + 1 - start) * 2) << key;
  }
}

}  // namespace
}  // namespace vstklm
