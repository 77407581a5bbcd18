#include "platform/ByteStream.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace vstklm {

size_t MemoryByteStream::ReadAt(uint64_t offset, void* dest, size_t count) {
  if (offset >= Bytes.size()) return 0;
  size_t avail = static_cast<size_t>(Bytes.size() - offset);
  size_t n = count < avail ? count : avail;
  if (n) std::memcpy(dest, Bytes.data() + offset, n);
  return n;
}

namespace {

/// A file read through stdio; one lock keeps seek and read together so that
/// several threads may share the stream.
class FileByteStream final : public ByteStream {
public:
  explicit FileByteStream(std::FILE* f) : File(f) {}
  ~FileByteStream() override { std::fclose(File); }
  uint64_t Size() override {
    std::lock_guard<std::mutex> lock(Mutex);
    if (std::fseek(File, 0, SEEK_END) != 0) return 0;
#ifdef _WIN32
    long long pos = _ftelli64(File);
#else
    long long pos = ftello(File);
#endif
    return pos < 0 ? 0 : static_cast<uint64_t>(pos);
  }
  size_t ReadAt(uint64_t offset, void* dest, size_t count) override {
    std::lock_guard<std::mutex> lock(Mutex);
#ifdef _WIN32
    if (_fseeki64(File, static_cast<long long>(offset), SEEK_SET) != 0) return 0;
#else
    if (fseeko(File, static_cast<off_t>(offset), SEEK_SET) != 0) return 0;
#endif
    return std::fread(dest, 1, count, File);
  }

private:
  std::FILE* File;
  std::mutex Mutex;
};

}  // namespace

std::unique_ptr<ByteStream> OpenFileStream(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw FileOpenError(path);
  return std::make_unique<FileByteStream>(f);
}

}  // namespace vstklm
