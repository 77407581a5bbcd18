#include "platform/linux/VersionResource.h"

#include <array>
#include <cstddef>

#ifndef VSTKLM_VERSION_STRING
#error "VSTKLM_VERSION_STRING must be defined by the build"
#endif

namespace vstklm {

namespace {

/// Appends little-endian words and records to a growing block and patches
/// the length fields once a record's children are known.
class BlockWriter {
public:
  size_t Size() const { return Bytes.size(); }
  void Word(uint16_t v) {
    Bytes.push_back(static_cast<uint8_t>(v & 0xFF));
    Bytes.push_back(static_cast<uint8_t>(v >> 8));
  }
  void Dword(uint32_t v) {
    Word(static_cast<uint16_t>(v & 0xFFFF));
    Word(static_cast<uint16_t>(v >> 16));
  }
  /// A zero-terminated UTF-16 text; the inputs here are ASCII, and any
  /// other byte is widened as it stands (Latin-1).
  void Text(const std::string& s) {
    for (unsigned char c : s) Word(c);
    Word(0);
  }
  void Align32() {
    while (Bytes.size() % 4 != 0) Bytes.push_back(0);
  }
  void PatchWord(size_t at, uint16_t v) {
    Bytes[at] = static_cast<uint8_t>(v & 0xFF);
    Bytes[at + 1] = static_cast<uint8_t>(v >> 8);
  }
  std::vector<uint8_t> Take() { return std::move(Bytes); }

  /// Starts a record header (wLength patched later by `End`); answers its
  /// offset.
  size_t Begin(uint16_t valueLength, uint16_t type, const std::string& key) {
    Align32();
    size_t start = Size();
    Word(0);
    Word(valueLength);
    Word(type);
    Text(key);
    Align32();
    return start;
  }
  /// Closes the record begun at `start`: its length excludes the padding
  /// after its last child, as the resource compiler writes it.
  void End(size_t start) { PatchWord(start, static_cast<uint16_t>(Size() - start)); }

private:
  std::vector<uint8_t> Bytes;
};

/// The four numbers of a dotted version; missing or malformed parts are 0.
std::array<uint16_t, 4> VersionNumbers(const std::string& dotted) {
  std::array<uint16_t, 4> parts{0, 0, 0, 0};
  size_t part = 0;
  unsigned long value = 0;
  for (char c : dotted) {
    if (c == '.') {
      if (++part == parts.size()) break;
      value = 0;
      continue;
    }
    if (c < '0' || c > '9') break;
    value = value * 10 + static_cast<unsigned long>(c - '0');
    if (value > 0xFFFF) value = 0xFFFF;
    parts[part] = static_cast<uint16_t>(value);
  }
  return parts;
}

void StringEntry(BlockWriter& w, const std::string& key, const std::string& value) {
  // wValueLength of a String counts UTF-16 units including the terminator.
  size_t start = w.Begin(static_cast<uint16_t>(value.size() + 1), 1, key);
  w.Text(value);
  w.End(start);
}

}  // namespace

std::vector<uint8_t> BuildVersionResource(const VersionTexts& texts) {
  constexpr uint16_t FixedInfoSize = 52;
  BlockWriter w;
  size_t root = w.Begin(FixedInfoSize, 0, "VS_VERSION_INFO");

  auto file = VersionNumbers(texts.FileVersion);
  auto product = VersionNumbers(texts.ProductVersion);
  w.Dword(0xFEEF04BD);                           // dwSignature
  w.Dword(0x00010000);                           // dwStrucVersion
  w.Dword(uint32_t(file[0]) << 16 | file[1]);    // dwFileVersionMS
  w.Dword(uint32_t(file[2]) << 16 | file[3]);    // dwFileVersionLS
  w.Dword(uint32_t(product[0]) << 16 | product[1]);
  w.Dword(uint32_t(product[2]) << 16 | product[3]);
  w.Dword(0x3F);                                 // dwFileFlagsMask
  w.Dword(0);                                    // dwFileFlags
  w.Dword(0x00040004);                           // dwFileOS: VOS_NT_WINDOWS32
  w.Dword(2);                                    // dwFileType: VFT_DLL
  w.Dword(0);                                    // dwFileSubtype
  w.Dword(0);                                    // dwFileDateMS
  w.Dword(0);                                    // dwFileDateLS

  size_t stringInfo = w.Begin(0, 1, "StringFileInfo");
  size_t table = w.Begin(0, 1, "040904b0");
  StringEntry(w, "CompanyName", texts.CompanyName);
  StringEntry(w, "FileDescription", texts.FileDescription);
  StringEntry(w, "FileVersion", texts.FileVersion);
  StringEntry(w, "ProductName", texts.ProductName);
  StringEntry(w, "ProductVersion", texts.ProductVersion);
  w.End(table);
  w.End(stringInfo);

  size_t varInfo = w.Begin(0, 1, "VarFileInfo");
  size_t translation = w.Begin(4, 0, "Translation");
  w.Word(0x0409);  // language: English (United States)
  w.Word(0x04B0);  // code page: Unicode
  w.End(translation);
  w.End(varInfo);

  w.End(root);
  return w.Take();
}

const std::vector<uint8_t>& BuiltInVersionResource() {
  static const std::vector<uint8_t> block = BuildVersionResource({
      "Klavirion",
      "VSTKLM SoundFont instrument",
      VSTKLM_VERSION_STRING,
      "VSTKLM",
      VSTKLM_VERSION_STRING,
  });
  return block;
}

}  // namespace vstklm
