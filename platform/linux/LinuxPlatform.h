// The platform seam on Linux.
#pragma once

#include <mutex>

#include "platform/Platform.h"
#include "platform/linux/DebugSink.h"

namespace vstklm {

/// The operating-system services on Linux: the shared object's own path,
/// the built-in version block, the XDG folders, settings in
/// $XDG_CONFIG_HOME/VSTKLM.ini (section [VSTKLM]), condition-variable
/// events, the debugger output selected by $VSTKLM_LOG, and dialogs through
/// zenity or kdialog when a display is available (else through the
/// instrument's own dialogs, when installed). Without a display nothing
/// waits for a user: message boxes are logged and answered at once, and the
/// file dialog counts as cancelled.
class LinuxPlatform : public Platform {
public:
  std::string ModulePath() override;
  std::vector<uint8_t> VersionResource() override;

  std::string AppDataFolder() override;
  std::string DocumentsFolder() override;
  bool FileExists(const std::string& path) override;
  bool DirectoryExists(const std::string& path) override;
  bool CreateDirectory(const std::string& path) override;
  std::string ExpandFullPath(const std::string& path) override;
  char PathSeparator() override { return '/'; }

  std::optional<std::string> ReadSetting(const std::string& name) override;
  bool WriteSetting(const std::string& name, const std::string& value) override;

  std::unique_ptr<ManualResetEvent> CreateManualResetEvent(bool signalled) override;

  void DebugOutput(const std::string& text) override;
  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;
  std::optional<std::string> OpenFileDialog(const std::string& title,
                                            const std::string& initialFolder) override;
  void SetBusyCursor(bool) override {}

  void CaptureStack(StackTrace& trace) noexcept override;
  std::vector<StackFrameText> DescribeStack(const StackTrace& trace) override;
  bool ShowCrashReport(const std::string& summary, const std::string& details) override;
  bool OpenUrl(const std::string& url) override;
  void SetCrashDialogsCancelled(bool cancelled) override;

  /// The settings file: VSTKLM.ini in $XDG_CONFIG_HOME (else ~/.config),
  /// looked up anew at each use.
  static std::string SettingsFilePath();

  LinuxPlatform() = default;
  ~LinuxPlatform() override;
  LinuxPlatform(const LinuxPlatform&) = delete;
  LinuxPlatform& operator=(const LinuxPlatform&) = delete;

private:
  /// The read end of a pipe that holds a byte while crash dialogs are
  /// cancelled (created on first use); -1 when it could not be made.
  int CrashDialogCancelFd();

  DebugSink Log;
  std::mutex CancelMutex;
  int CancelPipe[2] = {-1, -1};
  bool Cancelled = false;
};

}  // namespace vstklm
