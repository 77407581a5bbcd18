#include "platform/ByteStream.h"

#include <cstring>

namespace vstklm {

size_t MemoryByteStream::ReadAt(uint64_t offset, void* dest, size_t count) {
  if (offset >= Bytes.size()) return 0;
  size_t avail = static_cast<size_t>(Bytes.size() - offset);
  size_t n = count < avail ? count : avail;
  if (n) std::memcpy(dest, Bytes.data() + offset, n);
  return n;
}

}  // namespace vstklm
