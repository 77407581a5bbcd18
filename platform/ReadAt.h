// Reading a piece of a file at a given offset.
#pragma once

#include <cstdint>
#include <istream>

namespace vstklm {

/// Reads `size` bytes at `offset` into `out`; false when the stream is
/// shorter.
inline bool ReadAt(std::istream& in, uint64_t offset, void* out, uint64_t size) {
  in.clear();
  in.seekg(static_cast<std::streamoff>(offset));
  if (!in) return false;
  in.read(static_cast<char*>(out), static_cast<std::streamsize>(size));
  return static_cast<uint64_t>(in.gcount()) == size;
}

}  // namespace vstklm
