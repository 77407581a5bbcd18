// The function names of a PE file, for naming the frames of a stack: its
// COFF symbol table (which the compiler keeps in the DLL it links) and its
// exports (all a system DLL tells).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vstklm {

class ByteStream;

/// The functions a PE32+ file names in its COFF symbol table and its export
/// table. A file that is missing, of another kind or malformed has none.
class PeSymbols {
public:
  explicit PeSymbols(const std::string& path);

  /// The (mangled) name of the function whose code holds `rva` (an address
  /// relative to the module's load address); empty when none does. A
  /// function runs up to the next one; `begin`, when not 0, is where the
  /// code holding `rva` begins as the unwind tables say, and a symbol that
  /// starts before it names other code (a function without a symbol of its
  /// own lies between).
  std::string FunctionAt(uint32_t rva, uint32_t begin = 0) const;
  bool Empty() const { return Functions.empty(); }

  /// One section: where it lies in memory and in the file.
  struct Section;

private:
  void ReadExports(ByteStream& in, const std::vector<Section>& sections, uint32_t dirRva,
                   uint32_t dirSize);
  void ReadCoffSymbols(ByteStream& in, const std::vector<Section>& sections, uint32_t table,
                       uint32_t count);

  struct Function {
    uint32_t Start;
    std::string Name;
  };
  std::vector<Function> Functions;  ///< sorted by start
  /// The code sections, as start and end.
  std::vector<std::pair<uint32_t, uint32_t>> CodeRanges;
};

}  // namespace vstklm
