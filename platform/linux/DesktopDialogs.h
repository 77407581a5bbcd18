// Message boxes and the file dialog through the desktop's dialog helper
// (zenity or kdialog), with answers for a system without a display.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/linux/ChildProcess.h"

namespace vstklm {

/// A desktop dialog helper program.
struct DialogTool {
  enum Kind { Zenity, Kdialog } Which = Zenity;
  std::string Path;
};

/// The helper to use: only when $DISPLAY or $WAYLAND_DISPLAY is set and
/// zenity or kdialog is on $PATH (kdialog first on a KDE desktop, zenity
/// first elsewhere); nullopt otherwise.
std::optional<DialogTool> FindDialogTool();

/// The answer of a message box that cannot be shown: the one that lets
/// nothing go ahead. OK for a box with only OK, Cancel for OK/Cancel, No for
/// Yes/No.
int UnshownMessageBoxAnswer(unsigned flags);

/// The argument vector that shows the box with the helper.
std::vector<std::string> MessageBoxArguments(const DialogTool& tool, const std::string& text,
                                             const std::string& caption, unsigned flags);

/// The box's answer from how the helper ended; nullopt when the helper did
/// not show it (not started, killed, or an error exit).
std::optional<int> MessageBoxAnswerFrom(const ChildResult& run, unsigned flags);

/// The argument vector of the crash report dialog: a question box with the
/// summary and the head of the report, whose buttons send the report by
/// e-mail or close it.
std::vector<std::string> CrashReportArguments(const DialogTool& tool, const std::string& summary,
                                              const std::string& details);

/// Whether the user chose to send the report.
bool CrashReportAnswerFrom(const ChildResult& run);

/// The argument vector of the bank file dialog (files *.sf2 and *.SF2).
/// `initialFolder` is used when it is an existing folder; any other
/// non-empty text is offered as the preselected file.
std::vector<std::string> FileDialogArguments(const DialogTool& tool, const std::string& title,
                                             const std::string& initialFolder);

/// The chosen path from how the helper ended; nullopt when cancelled.
std::optional<std::string> FileDialogAnswerFrom(const ChildResult& run);

/// Dialogs of the instrument's own, for a display without zenity or
/// kdialog. Each answers false when it could not show its window.
using FallbackMessageBoxFn = bool (*)(const std::string& text, const std::string& caption,
                                      unsigned flags, int& answer);
using FallbackFileDialogFn = bool (*)(const std::string& title, const std::string& initial,
                                      std::optional<std::string>& chosen);

/// Installs the fallbacks (null removes them). Set once at library load.
void SetDialogFallbacks(FallbackMessageBoxFn messageBox, FallbackFileDialogFn fileDialog);
FallbackMessageBoxFn MessageBoxFallback();
FallbackFileDialogFn FileDialogFallback();

/// Whether $DISPLAY or $WAYLAND_DISPLAY names a display.
bool DisplayNamed();

/// A descriptor that, once readable, makes the calling thread's dialogs
/// give up (as cancelled); -1 for none. A window's thread sets it so that
/// closing the window also ends a dialog it shows.
void SetThreadDialogCancelFd(int fd);
int ThreadDialogCancelFd();

}  // namespace vstklm
