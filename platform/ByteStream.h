// One byte-stream seam for reading files, memory and fuzzer input alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vstklm {

/// Raised when a file cannot be opened for reading.
class FileOpenError : public std::runtime_error {
public:
  explicit FileOpenError(const std::string& path)
      : std::runtime_error("Cannot open file \"" + path + "\""), Path(path) {}
  std::string Path;
};

/// Random-access reading of a byte source. Reads never go past the end.
class ByteStream {
public:
  virtual ~ByteStream() = default;
  /// Current size in bytes (may change for files that are rewritten).
  virtual uint64_t Size() = 0;
  /// Reads up to `count` bytes at `offset` into `dest`; answers the number
  /// of bytes read (fewer at the end of the source, 0 past it).
  virtual size_t ReadAt(uint64_t offset, void* dest, size_t count) = 0;
};

/// Reads exactly `count` bytes at `offset`; false when the source is
/// shorter.
inline bool ReadExactly(ByteStream& in, uint64_t offset, void* dest, size_t count) {
  return in.ReadAt(offset, dest, count) == count;
}

/// A stream over a copy of some bytes.
class MemoryByteStream final : public ByteStream {
public:
  explicit MemoryByteStream(std::vector<uint8_t> bytes) : Bytes(std::move(bytes)) {}
  MemoryByteStream(const void* data, size_t size)
      : Bytes(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size) {}
  uint64_t Size() override { return Bytes.size(); }
  size_t ReadAt(uint64_t offset, void* dest, size_t count) override;

private:
  std::vector<uint8_t> Bytes;
};

/// Opens a file for shared reading; throws `FileOpenError` when it cannot.
std::unique_ptr<ByteStream> OpenFileStream(const std::string& path);

/// `OpenFileStream` for readers to which a missing file is no error: null
/// when the file cannot be opened.
inline std::unique_ptr<ByteStream> OpenFileStreamIfAny(const std::string& path) {
  try {
    return OpenFileStream(path);
  } catch (const FileOpenError&) {
    return nullptr;
  }
}

}  // namespace vstklm
