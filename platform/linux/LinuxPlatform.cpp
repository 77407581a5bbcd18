#include "platform/linux/LinuxPlatform.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/linux/ConditionEvent.h"
#include "platform/linux/DesktopDialogs.h"
#include "platform/linux/IniSettings.h"
#include "platform/linux/StackWalk.h"
#include "platform/linux/VersionResource.h"
#include "platform/linux/XdgFolders.h"

namespace vstklm {

namespace {

/// The largest answer read from the file dialog helper.
constexpr size_t MaxDialogOutput = 64 * 1024;

constexpr const char* SettingsSection = "VSTKLM";

/// An address inside this shared object, for `dladdr`.
void AddressInThisObject() {}

}  // namespace

std::string LinuxPlatform::ModulePath() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&AddressInThisObject), &info) == 0 || !info.dli_fname ||
      !*info.dli_fname)
    return std::string();
  // The loader reports the name it was given, which may be relative.
  char resolved[PATH_MAX];
  if (::realpath(info.dli_fname, resolved)) return resolved;
  return info.dli_fname;
}

std::vector<uint8_t> LinuxPlatform::VersionResource() { return BuiltInVersionResource(); }

std::string LinuxPlatform::AppDataFolder() { return XdgDataHome(); }

std::string LinuxPlatform::DocumentsFolder() { return XdgDocumentsDir(); }

bool LinuxPlatform::FileExists(const std::string& path) {
  struct stat st{};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool LinuxPlatform::DirectoryExists(const std::string& path) {
  struct stat st{};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool LinuxPlatform::CreateDirectory(const std::string& path) {
  return !path.empty() && ::mkdir(path.c_str(), 0755) == 0;
}

std::string LinuxPlatform::ExpandFullPath(const std::string& path) {
  if (path.empty()) return std::string();
  std::error_code error;
  std::filesystem::path full = std::filesystem::absolute(path, error);
  if (error) return path;
  return full.lexically_normal().string();
}

std::string LinuxPlatform::SettingsFilePath() {
  std::string folder = XdgConfigHome();
  return folder.empty() ? std::string() : folder + "/VSTKLM.ini";
}

std::optional<std::string> LinuxPlatform::ReadSetting(const std::string& name) {
  std::string file = SettingsFilePath();
  if (file.empty()) return std::nullopt;
  return IniSettings(file, SettingsSection).Read(name);
}

bool LinuxPlatform::WriteSetting(const std::string& name, const std::string& value) {
  std::string file = SettingsFilePath();
  if (file.empty()) return false;
  return IniSettings(file, SettingsSection).Write(name, value);
}

std::unique_ptr<ManualResetEvent> LinuxPlatform::CreateManualResetEvent(bool signalled) {
  return std::make_unique<ConditionEvent>(signalled);
}

void LinuxPlatform::DebugOutput(const std::string& text) { Log.Write(text); }

int LinuxPlatform::MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
  if (std::optional<DialogTool> tool = FindDialogTool()) {
    ChildResult run = RunAndCapture(tool->Path, MessageBoxArguments(*tool, text, caption, flags), 0,
                                    ThreadDialogCancelFd());
    if (std::optional<int> answer = MessageBoxAnswerFrom(run, flags)) return *answer;
  } else if (FallbackMessageBoxFn fallback = MessageBoxFallback(); fallback && DisplayNamed()) {
    int answer = 0;
    if (fallback(text, caption, flags, answer)) return answer;
  }
  DebugOutput("MessageBox: " + caption + ": " + text + "\n");
  return UnshownMessageBoxAnswer(flags);
}

std::optional<std::string> LinuxPlatform::OpenFileDialog(const std::string& title,
                                                         const std::string& initialFolder) {
  std::optional<DialogTool> tool = FindDialogTool();
  if (!tool) {
    std::optional<std::string> chosen;
    FallbackFileDialogFn fallback = FileDialogFallback();
    if (fallback && DisplayNamed() && fallback(title, initialFolder, chosen)) return chosen;
    return std::nullopt;
  }
  ChildResult run =
      RunAndCapture(tool->Path, FileDialogArguments(*tool, title, initialFolder), MaxDialogOutput,
                    ThreadDialogCancelFd());
  return FileDialogAnswerFrom(run);
}

void LinuxPlatform::CaptureStack(StackTrace& trace) noexcept {
  CaptureStackHere(trace);
  // Not this function itself.
  if (trace.Count > 0) {
    for (uint32_t i = 1; i < trace.Count; ++i) trace.Frames[i - 1] = trace.Frames[i];
    --trace.Count;
  }
}

std::vector<StackFrameText> LinuxPlatform::DescribeStack(const StackTrace& trace) {
  return DescribeStackFrames(trace);
}

bool LinuxPlatform::ShowCrashReport(const std::string& summary, const std::string& details) {
  // Without a display (or a dialog helper) the report stays in the log and
  // its file.
  std::optional<DialogTool> tool = FindDialogTool();
  if (!tool) return false;
  return CrashReportAnswerFrom(RunAndCapture(tool->Path, CrashReportArguments(*tool, summary, details),
                                             0, CrashDialogCancelFd()));
}

bool LinuxPlatform::OpenUrl(const std::string& url) {
  std::string opener = FindOnPath("xdg-open");
  if (opener.empty()) return false;
  // The opener may wait for the mail program it starts; after a while it
  // counts as having opened it.
  ChildResult run = RunBriefly(opener, {"xdg-open", url}, 5000, CrashDialogCancelFd());
  return run.StillRunning || (run.Started && run.ExitCode == 0);
}

int LinuxPlatform::CrashDialogCancelFd() {
  std::lock_guard<std::mutex> lock(CancelMutex);
  if (CancelPipe[0] < 0 && ::pipe2(CancelPipe, O_CLOEXEC | O_NONBLOCK) != 0)
    CancelPipe[0] = CancelPipe[1] = -1;
  return CancelPipe[0];
}

void LinuxPlatform::SetCrashDialogsCancelled(bool cancelled) {
  int readEnd = CrashDialogCancelFd();
  std::lock_guard<std::mutex> lock(CancelMutex);
  if (readEnd < 0 || cancelled == Cancelled) return;
  Cancelled = cancelled;
  char byte = 1;
  if (cancelled) {
    while (::write(CancelPipe[1], &byte, 1) < 0 && errno == EINTR) {
    }
  } else {
    for (;;) {
      ssize_t n = ::read(CancelPipe[0], &byte, 1);
      if (n > 0 || (n < 0 && errno == EINTR)) continue;
      break;
    }
  }
}

LinuxPlatform::~LinuxPlatform() {
  for (int fd : CancelPipe)
    if (fd >= 0) ::close(fd);
}

Platform& NativePlatform() {
  // Constructed on first use, which is during the library's start-up, so it
  // is destroyed only after the library's end (and its last log line) ran.
  // A plain static also leaves nothing behind when the library is unloaded.
  static LinuxPlatform platform;
  return platform;
}

}  // namespace vstklm
