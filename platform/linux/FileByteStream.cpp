// Files read through stdio on Linux.
#include <cstdio>
#include <mutex>

#include "platform/ByteStream.h"

namespace vstklm {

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
    long long pos = ftello(File);
    return pos < 0 ? 0 : static_cast<uint64_t>(pos);
  }
  size_t ReadAt(uint64_t offset, void* dest, size_t count) override {
    std::lock_guard<std::mutex> lock(Mutex);
    if (fseeko(File, static_cast<off_t>(offset), SEEK_SET) != 0) return 0;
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
