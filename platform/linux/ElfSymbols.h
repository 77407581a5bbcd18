// The function symbols of an ELF file, for naming the frames of a stack.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vstklm {

/// The functions an ELF64 file names in its full symbol table (.symtab,
/// which also has the hidden and local functions), else in its dynamic
/// one. A file that is missing, of another kind or malformed has none.
class ElfSymbols {
public:
  explicit ElfSymbols(const std::string& path);

  /// The (mangled) name of the function whose code holds `address` (an
  /// address as the file's symbols count it); empty when none does.
  std::string FunctionAt(uint64_t address) const;
  bool Empty() const { return Functions.empty(); }

private:
  struct Function {
    uint64_t Start;
    uint64_t Size;
    uint32_t Name;  ///< offset into `Names`
  };
  std::vector<Function> Functions;  ///< sorted by start
  std::string Names;
};

}  // namespace vstklm
