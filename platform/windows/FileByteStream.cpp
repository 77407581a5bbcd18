// Files read through Win32 handles. A bank is opened with every kind of
// sharing allowed, so a file that a host or an editor holds open, even for
// writing or deleting, can still be read; the path is passed as UTF-16, so
// folders and names with any characters work.
#include "platform/windows/Win32.h"

#include <algorithm>
#include <mutex>

#include "platform/ByteStream.h"
#include "platform/windows/WideText.h"

namespace vstklm {

namespace {

/// One open file; reads name their offset, and one lock keeps each read
/// whole when several threads share the stream.
class FileByteStream final : public ByteStream {
public:
  explicit FileByteStream(HANDLE file) : File(file) {}
  ~FileByteStream() override { CloseHandle(File); }
  FileByteStream(const FileByteStream&) = delete;
  FileByteStream& operator=(const FileByteStream&) = delete;

  uint64_t Size() override {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(File, &size) || size.QuadPart < 0) return 0;
    return static_cast<uint64_t>(size.QuadPart);
  }

  size_t ReadAt(uint64_t offset, void* dest, size_t count) override {
    std::lock_guard<std::mutex> lock(Mutex);
    auto* out = static_cast<unsigned char*>(dest);
    size_t done = 0;
    while (done < count) {
      const DWORD want = static_cast<DWORD>(std::min<size_t>(count - done, 1u << 30));
      const uint64_t at = offset + done;
      OVERLAPPED where{};
      where.Offset = static_cast<DWORD>(at);
      where.OffsetHigh = static_cast<DWORD>(at >> 32);
      DWORD got = 0;
      // At or past the end ReadFile fails with ERROR_HANDLE_EOF: nothing more.
      if (!ReadFile(File, out + done, want, &got, &where) || got == 0) break;
      done += got;
    }
    return done;
  }

private:
  HANDLE File;
  std::mutex Mutex;
};

}  // namespace

std::unique_ptr<ByteStream> OpenFileStream(const std::string& path) {
  HANDLE file = path.empty() ? INVALID_HANDLE_VALUE
                             : CreateFileW(win32::Widen(path).c_str(), GENERIC_READ,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw FileOpenError(path);
  return std::make_unique<FileByteStream>(file);
}

}  // namespace vstklm
