// Fuzzes the settings file reader and writer with arbitrary file contents:
// nothing may crash, a stored value must read back, and storing one value
// must leave the others as they were.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/linux/IniText.h"
#include "platform/linux/XdgFolders.h"

namespace {

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vstklm;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  ParseUserDirsEntry(std::string(text), "XDG_DOCUMENTS_DIR", "/home/u");

  std::optional<std::string> loudness = IniLookup(text, "VSTKLM", "Loudness");
  std::optional<std::string> other = IniLookup(text, "Other", "Default SoundFont");
  if (!IsUsableIniText(text) || size > IniMaxBytes / 2) return 0;

  std::optional<std::string> before = IniLookup(text, "VSTKLM", "Default SoundFont");
  std::string updated = IniUpdate(text, "VSTKLM", "Default SoundFont", "/banks/a b.sf2");
  Require(IniLookup(updated, "VSTKLM", "Default SoundFont") == "/banks/a b.sf2");
  Require(IniLookup(updated, "VSTKLM", "Loudness") == loudness);
  Require(IniLookup(updated, "Other", "Default SoundFont") == other);
  // Only the one line changes: storing again replaces that same line, so
  // two stores give what the last store alone gives, and a new entry only
  // adds to the text.
  Require(IniUpdate(updated, "VSTKLM", "Default SoundFont", "2") ==
          IniUpdate(text, "VSTKLM", "Default SoundFont", "2"));
  if (!before) Require(updated.size() > text.size());
  return 0;
}
