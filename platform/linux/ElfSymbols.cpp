#include "platform/linux/ElfSymbols.h"

#include <elf.h>

#include <algorithm>
#include <cstring>

#include "platform/ByteStream.h"

namespace vstklm {

namespace {

/// Symbol tables larger than this are not read (no real library comes near).
constexpr uint64_t kMaxTableBytes = 256ull << 20;

}  // namespace

ElfSymbols::ElfSymbols(const std::string& path) {
  std::unique_ptr<ByteStream> file = OpenFileStreamIfAny(path);
  if (!file) return;
  ByteStream& in = *file;
  Elf64_Ehdr eh{};
  if (!ReadExactly(in, 0, &eh, sizeof eh)) return;
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
      eh.e_ident[EI_DATA] != ELFDATA2LSB || eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shnum == 0)
    return;
  std::vector<Elf64_Shdr> sections(eh.e_shnum);
  if (!ReadExactly(in, eh.e_shoff, sections.data(), sizeof(Elf64_Shdr) * sections.size())) return;

  const Elf64_Shdr* table = nullptr;
  for (uint32_t want : {SHT_SYMTAB, SHT_DYNSYM}) {
    for (const Elf64_Shdr& s : sections)
      if (s.sh_type == want && s.sh_entsize == sizeof(Elf64_Sym) && s.sh_link < sections.size()) {
        table = &s;
        break;
      }
    if (table) break;
  }
  if (!table) return;
  const Elf64_Shdr& strings = sections[table->sh_link];
  if (table->sh_size > kMaxTableBytes || strings.sh_size > kMaxTableBytes) return;

  std::vector<Elf64_Sym> symbols(table->sh_size / sizeof(Elf64_Sym));
  Names.resize(strings.sh_size);
  if (!ReadExactly(in, table->sh_offset, symbols.data(), sizeof(Elf64_Sym) * symbols.size()) ||
      !ReadExactly(in, strings.sh_offset, Names.data(), Names.size())) {
    Names.clear();
    return;
  }
  if (Names.empty() || Names.back() != '\0') Names.push_back('\0');
  for (const Elf64_Sym& sym : symbols) {
    if (ELF64_ST_TYPE(sym.st_info) != STT_FUNC || sym.st_shndx == SHN_UNDEF || sym.st_value == 0 ||
        sym.st_name >= Names.size())
      continue;
    Functions.push_back({sym.st_value, sym.st_size, sym.st_name});
  }
  std::sort(Functions.begin(), Functions.end(),
            [](const Function& a, const Function& b) { return a.Start < b.Start; });
}

std::string ElfSymbols::FunctionAt(uint64_t address) const {
  auto after = std::upper_bound(Functions.begin(), Functions.end(), address,
                                [](uint64_t a, const Function& f) { return a < f.Start; });
  // Functions may nest (aliases, a cold part inside a range): the closest
  // start below whose range holds the address.
  for (auto it = after; it != Functions.begin();) {
    --it;
    if (address < it->Start + std::max<uint64_t>(it->Size, 1))
      return std::string(Names.c_str() + it->Name);
    if (after - it > 8) break;
  }
  return std::string();
}

}  // namespace vstklm
