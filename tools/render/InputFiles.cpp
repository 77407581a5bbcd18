#include "tools/render/InputFiles.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/Platform.h"
#include "soundfont/Sf2Riff.h"
#include "tools/render/Renderer.h"

namespace vstklm::render {

namespace fs = std::filesystem;

namespace {

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

/// The native platform, except that message boxes are only recorded and no
/// dialog opens: the bank check must not stop a render to ask anything.
class TQuietPlatform : public Platform {
 public:
  std::vector<std::string> Boxes;

  std::string ModulePath() override { return Native.ModulePath(); }
  std::vector<uint8_t> VersionResource() override { return Native.VersionResource(); }
  std::string AppDataFolder() override { return Native.AppDataFolder(); }
  std::string DocumentsFolder() override { return Native.DocumentsFolder(); }
  bool FileExists(const std::string& path) override { return Native.FileExists(path); }
  bool DirectoryExists(const std::string& path) override { return Native.DirectoryExists(path); }
  bool CreateDirectory(const std::string& path) override { return Native.CreateDirectory(path); }
  std::string ExpandFullPath(const std::string& path) override { return Native.ExpandFullPath(path); }
  char PathSeparator() override { return Native.PathSeparator(); }
  bool SameFileName(const std::string& a, const std::string& b) override { return Native.SameFileName(a, b); }
  std::optional<std::string> ReadSetting(const std::string& name) override { return Native.ReadSetting(name); }
  bool WriteSetting(const std::string&, const std::string&) override { return false; }
  std::unique_ptr<ManualResetEvent> CreateManualResetEvent(bool signalled) override {
    return Native.CreateManualResetEvent(signalled);
  }
  void DebugOutput(const std::string&) override {}
  int MessageBox(const std::string& text, const std::string& caption, unsigned) override {
    Boxes.push_back(caption + ": " + text);
    return IdOk;
  }
  std::optional<std::string> OpenFileDialog(const std::string&, const std::string&) override { return std::nullopt; }
  void SetBusyCursor(bool) override {}
  std::string ToHostText(const std::string& utf8) override { return Native.ToHostText(utf8); }
  bool HostTextIsUtf8() override { return Native.HostTextIsUtf8(); }

 private:
  Platform& Native = NativePlatform();
};

/// Installs a platform for as long as it lives.
class TPlatformScope {
 public:
  explicit TPlatformScope(Platform& p) { SetPlatform(&p); }
  ~TPlatformScope() { SetPlatform(nullptr); }
  TPlatformScope(const TPlatformScope&) = delete;
  TPlatformScope& operator=(const TPlatformScope&) = delete;
};

uint32_t LittleEndian32(const unsigned char* b) {
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}

}  // namespace

std::string NotAFileReason(const std::string& path) {
  if (path.empty()) return "is not given";
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);  // (follows links; opens nothing)
  switch (status.type()) {
    case fs::file_type::regular: return {};
    case fs::file_type::not_found: return "does not exist";
    case fs::file_type::directory: return "is a folder, not a file";
    case fs::file_type::fifo: return "is a named pipe (FIFO), not a file";
    case fs::file_type::block:
    case fs::file_type::character: return "is a device, not a file";
    case fs::file_type::socket: return "is a socket, not a file";
    case fs::file_type::none: return "cannot be looked at: " + ec.message();
    default: return "is not a regular file";
  }
}

void RequireFile(const std::string& what, const std::string& path) {
  const std::string reason = NotAFileReason(path);
  if (!reason.empty()) throw RenderError(what + " " + Quoted(path) + " " + reason);
}

std::string CheckBankFile(const std::string& path) {
  RequireFile("SoundFont bank", path);
  std::ifstream in(path, std::ios::binary);
  unsigned char head[12] = {};
  if (!in.read(reinterpret_cast<char*>(head), sizeof head))
    throw RenderError("cannot read SoundFont bank " + Quoted(path));
  if (std::string(reinterpret_cast<char*>(head), 4) != "RIFF" ||
      std::string(reinterpret_cast<char*>(head) + 8, 4) != "sfbk")
    throw RenderError(Quoted(path) + " is not a SoundFont 2 bank");
  std::error_code ec;
  const uintmax_t size = fs::file_size(path, ec);
  const uint64_t promised = uint64_t{LittleEndian32(head + 4)} + 8;
  if (!ec && size < promised)
    throw RenderError("SoundFont bank " + Quoted(path) + " is cut short: it holds " + std::to_string(size) +
                      " bytes of the " + std::to_string(promised) + " its header announces");
  fs::path full = fs::weakly_canonical(fs::absolute(path), ec);
  return ec ? fs::absolute(path).string() : full.string();
}

void CheckBankContents(const std::string& path) {
  TQuietPlatform quiet;
  std::unique_ptr<TSf2Riff> bank;
  {
    TPlatformScope scope(quiet);
    try {
      bank = std::make_unique<TSf2Riff>(path);
    } catch (const std::exception& e) {
      throw RenderError("cannot read SoundFont bank " + Quoted(path) + ": " + e.what());
    }
  }
  std::string said;
  for (const std::string& text : quiet.Boxes) said += (said.empty() ? " (" : "; ") + text;
  if (!said.empty()) said += ")";
  if (bank->FileType != kSf2Bank)
    throw RenderError("SoundFont bank " + Quoted(path) + " is damaged: the bank reader rejects it" + said);
  if (bank->numPresets <= 0) throw RenderError("SoundFont bank " + Quoted(path) + " holds no presets" + said);
  std::error_code ec;
  const uintmax_t size = fs::file_size(path, ec);
  const uint64_t end = std::max(uint64_t{bank->SampleFPos} + static_cast<uint64_t>(bank->SampleChunkSize),
                                bank->TablesEnd);
  if (!ec && size < end)
    throw RenderError("SoundFont bank " + Quoted(path) + " is cut short: its contents end at byte " +
                      std::to_string(end) + ", the file at byte " + std::to_string(size));
}

}  // namespace vstklm::render
