#include "platform/linux/DesktopDialogs.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/Platform.h"
#include "platform/linux/XdgFolders.h"

namespace vstklm {

namespace {

constexpr unsigned ButtonMask = 0x0F;
constexpr unsigned IconMask = 0xF0;

bool EnvSet(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

bool IsFolder(const std::string& path) {
  struct stat st{};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::atomic<FallbackMessageBoxFn> BoxFallback{nullptr};
std::atomic<FallbackFileDialogFn> FileFallback{nullptr};

}  // namespace

void SetDialogFallbacks(FallbackMessageBoxFn messageBox, FallbackFileDialogFn fileDialog) {
  BoxFallback.store(messageBox);
  FileFallback.store(fileDialog);
}

FallbackMessageBoxFn MessageBoxFallback() { return BoxFallback.load(); }
FallbackFileDialogFn FileDialogFallback() { return FileFallback.load(); }

namespace {
thread_local int DialogCancelFd = -1;
}

void SetThreadDialogCancelFd(int fd) { DialogCancelFd = fd; }
int ThreadDialogCancelFd() { return DialogCancelFd; }

bool DisplayNamed() { return EnvSet("DISPLAY") || EnvSet("WAYLAND_DISPLAY"); }

std::optional<DialogTool> FindDialogTool() {
  if (!DisplayNamed()) return std::nullopt;
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  bool kde = desktop && std::strstr(desktop, "KDE");
  DialogTool::Kind order[2] = {DialogTool::Zenity, DialogTool::Kdialog};
  if (kde) std::swap(order[0], order[1]);
  for (DialogTool::Kind kind : order) {
    std::string path = FindOnPath(kind == DialogTool::Zenity ? "zenity" : "kdialog");
    if (!path.empty()) return DialogTool{kind, path};
  }
  return std::nullopt;
}

int UnshownMessageBoxAnswer(unsigned flags) {
  switch (flags & ButtonMask) {
    case MbOkCancel:
      return IdCancel;
    case MbYesNo:
      return IdNo;
    default:
      return IdOk;
  }
}

std::vector<std::string> MessageBoxArguments(const DialogTool& tool, const std::string& text,
                                             const std::string& caption, unsigned flags) {
  unsigned buttons = flags & ButtonMask;
  unsigned icon = flags & IconMask;
  if (tool.Which == DialogTool::Zenity) {
    std::vector<std::string> args{"zenity"};
    if (buttons == MbOkCancel || buttons == MbYesNo) {
      args.push_back("--question");
      args.push_back(buttons == MbYesNo ? "--ok-label=Yes" : "--ok-label=OK");
      args.push_back(buttons == MbYesNo ? "--cancel-label=No" : "--cancel-label=Cancel");
    } else if (icon == MbIconError) {
      args.push_back("--error");
    } else if (icon == MbIconWarning) {
      args.push_back("--warning");
    } else {
      args.push_back("--info");
    }
    // Plain text: a caption or message with '<' or '&' is shown as written.
    args.insert(args.end(), {"--no-markup", "--title", caption, "--text", text});
    return args;
  }
  std::vector<std::string> args{"kdialog", "--title", caption};
  if (buttons == MbOkCancel || buttons == MbYesNo) {
    args.push_back(icon == MbIconWarning ? "--warningyesno" : "--yesno");
    args.push_back(text);
    if (buttons == MbOkCancel) args.insert(args.end(), {"--yes-label", "OK", "--no-label", "Cancel"});
  } else {
    args.push_back(icon == MbIconError ? "--error" : icon == MbIconWarning ? "--sorry" : "--msgbox");
    args.push_back(text);
  }
  return args;
}

std::optional<int> MessageBoxAnswerFrom(const ChildResult& run, unsigned flags) {
  // 0 is OK or Yes; 1 is Cancel, No or a closed window; kdialog also uses 2
  // for Cancel. Anything else means the box was never on screen.
  if (!run.Started || run.ExitCode < 0 || run.ExitCode > 2) return std::nullopt;
  bool confirmed = run.ExitCode == 0;
  switch (flags & ButtonMask) {
    case MbOkCancel:
      return confirmed ? IdOk : IdCancel;
    case MbYesNo:
      return confirmed ? IdYes : IdNo;
    default:
      return IdOk;
  }
}

std::vector<std::string> CrashReportArguments(const DialogTool& tool, const std::string& summary,
                                              const std::string& details) {
  const std::string text = Platform::CrashDialogText(summary, details);
  const std::string title = "VSTKLM crash report";
  if (tool.Which == DialogTool::Zenity)
    return {"zenity", "--question", "--no-markup", "--width=640", "--title", title,
            "--ok-label=Send by e-mail", "--cancel-label=Close", "--text", text};
  return {"kdialog", "--title", title, "--yes-label", "Send by e-mail", "--no-label", "Close",
          "--warningyesno", text};
}

bool CrashReportAnswerFrom(const ChildResult& run) { return run.Started && run.ExitCode == 0; }

std::vector<std::string> FileDialogArguments(const DialogTool& tool, const std::string& title,
                                             const std::string& initialFolder) {
  bool folder = IsFolder(initialFolder);
  if (tool.Which == DialogTool::Zenity) {
    std::vector<std::string> args{"zenity", "--file-selection", "--title", title};
    if (!initialFolder.empty()) {
      // A trailing separator makes zenity open the folder rather than
      // preselect a file of that name.
      std::string start = initialFolder;
      if (folder && start.back() != '/') start.push_back('/');
      args.insert(args.end(), {"--filename", start});
    }
    args.insert(args.end(), {"--file-filter", "SoundFonts | *.sf2 *.SF2"});
    return args;
  }
  std::string start = initialFolder.empty() ? HomeFolder() : initialFolder;
  if (start.empty()) start.push_back('.');
  return {"kdialog", "--title", title, "--getopenfilename", start, "SoundFonts (*.sf2 *.SF2)"};
}

std::optional<std::string> FileDialogAnswerFrom(const ChildResult& run) {
  if (!run.Started || run.ExitCode != 0) return std::nullopt;
  std::string path = run.Output;
  if (!path.empty() && path.back() == '\n') path.pop_back();
  if (path.empty()) return std::nullopt;
  return path;
}

}  // namespace vstklm
