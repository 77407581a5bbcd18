#include "platform/windows/PeSymbols.h"

#include <algorithm>
#include <cstring>

#include "platform/ByteStream.h"

namespace vstklm {

struct PeSymbols::Section {
  uint32_t Rva, Size, File, FileSize;
};
using Section = PeSymbols::Section;

namespace {

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

/// Tables with more entries than this are not read.
constexpr uint32_t kMaxEntries = 4u << 20;

/// The file offset of `bytes` bytes at `rva`; false when no section holds
/// them in the file.
bool FileOffset(const std::vector<Section>& sections, uint32_t rva, uint64_t bytes, uint64_t& offset) {
  for (const Section& s : sections)
    if (rva >= s.Rva && rva - s.Rva + bytes <= s.FileSize) {
      offset = s.File + static_cast<uint64_t>(rva - s.Rva);
      return true;
    }
  return false;
}

/// Reads `count` entries of `width` bytes at `rva`.
bool ReadTable(ByteStream& in, const std::vector<Section>& sections, uint32_t rva, uint32_t count,
               uint32_t width, std::vector<uint8_t>& out) {
  uint64_t at = 0;
  const uint64_t bytes = static_cast<uint64_t>(count) * width;
  if (count > kMaxEntries || !FileOffset(sections, rva, bytes, at)) return false;
  out.resize(static_cast<size_t>(bytes));
  return ReadExactly(in, at, out.data(), out.size());
}

}  // namespace

PeSymbols::PeSymbols(const std::string& path) {
  std::unique_ptr<ByteStream> file = OpenFileStreamIfAny(path);
  if (!file) return;
  ByteStream& in = *file;
  uint8_t dos[64];
  if (!ReadExactly(in, 0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return;
  const uint32_t pe = U32(dos + 60);
  uint8_t head[24];
  if (!ReadExactly(in, pe, head, sizeof head) || std::memcmp(head, "PE\0\0", 4) != 0) return;
  const uint16_t sectionCount = U16(head + 6);
  const uint32_t symbolTable = U32(head + 12);
  const uint32_t symbolCount = U32(head + 16);
  const uint16_t optionalSize = U16(head + 20);

  std::vector<uint8_t> headers(static_cast<size_t>(sectionCount) * 40);
  if (!ReadExactly(in, pe + 24 + optionalSize, headers.data(), headers.size())) return;
  std::vector<Section> sections(sectionCount);
  for (uint16_t s = 0; s < sectionCount; ++s) {
    const uint8_t* h = headers.data() + s * 40;
    sections[s] = {U32(h + 12), U32(h + 8), U32(h + 20), U32(h + 16)};
    if (U32(h + 36) & 0x20000000u)  // executable
      CodeRanges.emplace_back(sections[s].Rva, sections[s].Rva + sections[s].Size);
  }
  uint8_t optional[120];
  if (optionalSize >= sizeof optional && ReadExactly(in, pe + 24, optional, sizeof optional) &&
      U16(optional) == 0x20b)  // PE32+: the export directory at offset 112
    ReadExports(in, sections, U32(optional + 112), U32(optional + 116));
  if (symbolTable != 0 && symbolCount != 0 && symbolCount <= kMaxEntries)
    ReadCoffSymbols(in, sections, symbolTable, symbolCount);
  std::sort(Functions.begin(), Functions.end(),
            [](const Function& a, const Function& b) { return a.Start < b.Start; });
}

void PeSymbols::ReadExports(ByteStream& in, const std::vector<Section>& sections, uint32_t dirRva,
                            uint32_t dirSize) {
  uint8_t dir[40];
  uint64_t at = 0;
  if (!dirRva || dirSize < sizeof dir || !FileOffset(sections, dirRva, sizeof dir, at) ||
      !ReadExactly(in, at, dir, sizeof dir))
    return;
  const uint32_t count = U32(dir + 20), names = U32(dir + 24);
  std::vector<uint8_t> functionRvas, nameRvas, ordinals;
  if (!ReadTable(in, sections, U32(dir + 28), count, 4, functionRvas) ||
      !ReadTable(in, sections, U32(dir + 32), names, 4, nameRvas) ||
      !ReadTable(in, sections, U32(dir + 36), names, 2, ordinals))
    return;
  for (uint32_t i = 0; i < names; ++i) {
    const uint16_t ordinal = U16(ordinals.data() + i * 2);
    if (ordinal >= count) continue;
    const uint32_t rva = U32(functionRvas.data() + ordinal * 4);
    // A forwarded export points into the directory itself.
    if (rva == 0 || (rva >= dirRva && rva < dirRva + dirSize)) continue;
    char name[256] = {};
    uint64_t nameAt = 0;
    if (!FileOffset(sections, U32(nameRvas.data() + i * 4), 1, nameAt)) continue;
    in.ReadAt(nameAt, name, sizeof name - 1);
    if (name[0]) Functions.push_back({rva, std::string(name, strnlen(name, sizeof name - 1))});
  }
}

void PeSymbols::ReadCoffSymbols(ByteStream& in, const std::vector<Section>& sections,
                                uint32_t table, uint32_t count) {
  // The records (18 bytes each), then the string table of the long names.
  std::vector<uint8_t> records(static_cast<size_t>(count) * 18);
  if (!ReadExactly(in, table, records.data(), records.size())) return;
  uint8_t sizeBytes[4];
  std::vector<char> strings;
  if (ReadExactly(in, table + records.size(), sizeBytes, 4)) {
    const uint32_t size = U32(sizeBytes);
    if (size >= 4 && size < (256u << 20)) {
      strings.resize(size);
      if (!ReadExactly(in, table + records.size(), strings.data(), size)) strings.clear();
    }
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* r = records.data() + static_cast<size_t>(i) * 18;
    const int16_t section = static_cast<int16_t>(U16(r + 12));
    const uint16_t type = U16(r + 14);
    const uint8_t storage = r[16];
    // Functions (derived type 2 in the type's high nibble) of the external
    // or static classes, in a section of the file.
    if (section > 0 && static_cast<size_t>(section) <= sections.size() && (type >> 4) == 2 &&
        (storage == 2 || storage == 3)) {
      std::string name;
      if (U32(r) == 0) {
        const uint32_t at = U32(r + 4);
        if (at < strings.size())
          name.assign(strings.data() + at, strnlen(strings.data() + at, strings.size() - at));
      } else {
        name.assign(reinterpret_cast<const char*>(r), strnlen(reinterpret_cast<const char*>(r), 8));
      }
      if (!name.empty()) Functions.push_back({sections[section - 1].Rva + U32(r + 8), std::move(name)});
    }
    i += r[17];  // auxiliary records
  }
}

std::string PeSymbols::FunctionAt(uint32_t rva, uint32_t begin) const {
  auto after = std::upper_bound(Functions.begin(), Functions.end(), rva,
                                [](uint32_t a, const Function& f) { return a < f.Start; });
  if (after == Functions.begin()) return std::string();
  const Function& f = *(after - 1);
  if (begin != 0 && f.Start < begin) return std::string();
  // The table gives no sizes: a function runs to the next one, or to the end
  // of its code section.
  for (const auto& [start, end] : CodeRanges)
    if (f.Start >= start && f.Start < end) return rva < end ? f.Name : std::string();
  return std::string();
}

}  // namespace vstklm
