// The operating-system services the instrument uses, behind one seam.
//
// Every piece of the instrument that needs the operating system (its own
// file path and version resource, special folders, files and folders, the
// per-user settings, manual-reset events, the debugger output, message
// boxes, the bank file dialog and the busy cursor) calls the current
// `Platform`. The Linux and Windows implementations live beside this file;
// tests install their own subclass with `SetPlatform` (for example one whose
// message box records its text instead of blocking).
//
// Texts are UTF-8 inside the instrument; the Windows implementation converts
// at its boundary.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/FaultRecord.h"
#include "platform/Utf16Text.h"

namespace vstklm {

/// A manual-reset event: once set it stays signalled until reset.
class ManualResetEvent {
public:
  virtual ~ManualResetEvent() = default;
  virtual void Set() = 0;
  virtual void Reset() = 0;
  /// Waits until the event is signalled. A negative timeout waits forever.
  /// Answers true when the event was signalled, false on timeout.
  virtual bool Wait(int timeoutMs) = 0;
};

/// Buttons and icon of a message box (Windows MB_* values).
enum MessageBoxFlags : unsigned {
  MbOk = 0x0,
  MbOkCancel = 0x1,
  MbYesNo = 0x4,
  MbIconError = 0x10,
  MbIconQuestion = 0x20,
  MbIconWarning = 0x30,
  MbIconInformation = 0x40,
};

/// Answers of a message box (Windows ID* values).
enum MessageBoxResult : int { IdOk = 1, IdCancel = 2, IdYes = 6, IdNo = 7 };

/// One frame of a stack trace as a report shows it.
struct StackFrameText {
  uintptr_t Address = 0;
  /// The module's file name and full path; empty when no module holds the
  /// address.
  std::string Module;
  std::string ModulePath;
  /// The address relative to the module's load address.
  uint64_t Offset = 0;
  /// The function, demangled; empty when the symbols do not tell.
  std::string Function;
};

class Platform {
public:
  virtual ~Platform() = default;

  // --- The library itself ---------------------------------------------
  /// Full path of the loaded plug-in library file (empty when unknown).
  virtual std::string ModulePath() = 0;
  /// Raw bytes of the library's version resource (empty when none).
  virtual std::vector<uint8_t> VersionResource() = 0;

  // --- Folders and files ----------------------------------------------
  /// The user's application-data folder, whether or not it exists.
  virtual std::string AppDataFolder() = 0;
  /// The user's documents folder, whether or not it exists.
  virtual std::string DocumentsFolder() = 0;
  virtual bool FileExists(const std::string& path) = 0;
  virtual bool DirectoryExists(const std::string& path) = 0;
  /// Creates one folder level; answers false on failure.
  virtual bool CreateDirectory(const std::string& path) = 0;
  /// Expands a path to an absolute, normalised one.
  virtual std::string ExpandFullPath(const std::string& path) = 0;
  /// The path separator ('/' on Linux, '\\' on Windows).
  virtual char PathSeparator() = 0;
  /// Whether two paths name the same file as the system compares file
  /// names: ordinally, ignoring letter case.
  virtual bool SameFileName(const std::string& a, const std::string& b) {
    return SameFileNameIgnoringCase(a, b);
  }

  // --- Per-user settings (an ini-style view of one section) ------------
  /// Reads a string value; nullopt when absent or unreadable.
  virtual std::optional<std::string> ReadSetting(const std::string& name) = 0;
  /// Writes a string value; answers false when it could not be stored.
  virtual bool WriteSetting(const std::string& name, const std::string& value) = 0;

  // --- Synchronisation --------------------------------------------------
  virtual std::unique_ptr<ManualResetEvent> CreateManualResetEvent(bool signalled) = 0;

  // --- User interaction and diagnostics ---------------------------------
  /// Sends text to the debugger output as it stands (no line feed added).
  virtual void DebugOutput(const std::string& text) = 0;
  /// A modal message box; answers one of `MessageBoxResult`.
  virtual int MessageBox(const std::string& text, const std::string& caption, unsigned flags) = 0;
  /// The modal bank file dialog; nullopt when the user cancels.
  virtual std::optional<std::string> OpenFileDialog(const std::string& title,
                                                    const std::string& initialFolder) = 0;
  /// Shows or hides the busy mouse cursor.
  virtual void SetBusyCursor(bool busy) = 0;

  // --- Faults -------------------------------------------------------------
  /// Captures the calling thread's stack, innermost first, from the
  /// caller's frame. Safe on the processing thread: no allocation, no lock.
  virtual void CaptureStack(StackTrace& trace) noexcept { trace.Count = 0; }
  /// Names the module, offset and function of each frame (for a report; may
  /// allocate and read files).
  virtual std::vector<StackFrameText> DescribeStack(const StackTrace& trace);
  /// The crash report dialog: a short text, the report's details, and the
  /// choice to send the report by e-mail. Answers true when the user chose
  /// to send it. Without a display nothing is shown and the answer is
  /// false. This base shows a Yes/No message box.
  virtual bool ShowCrashReport(const std::string& summary, const std::string& details);
  /// Opens `url` with the desktop's handler (a mailto: address opens the
  /// mail program). The URL is handed over as one argument, never to a
  /// shell. Answers false when nothing could open it.
  virtual bool OpenUrl(const std::string& url) {
    (void)url;
    return false;
  }
  /// The longest URL `OpenUrl` can hand over.
  virtual size_t UrlLengthLimit() { return 100000; }
  /// While set (from any thread), an open crash dialog closes as if
  /// declined, later ones answer so at once, and the URL handler is not
  /// waited for: the reporter sets it when the library goes away.
  virtual void SetCrashDialogsCancelled(bool cancelled) { (void)cancelled; }

  /// The text a crash dialog shows: the summary and the report's first
  /// `kCrashDialogLines` lines (the whole report is in its file and in the
  /// e-mail).
  static std::string CrashDialogText(const std::string& summary, const std::string& details);
  static constexpr int kCrashDialogLines = 32;

  // --- Texts handed to the host --------------------------------------------
  /// Converts a text to the system's 8-bit encoding for the host's buffers
  /// (UTF-8 on Linux, the ANSI code page on Windows).
  virtual std::string ToHostText(const std::string& utf8) { return utf8; }
  /// Whether `ToHostText` produces UTF-8 (so texts are cut at character
  /// boundaries when they are shortened).
  virtual bool HostTextIsUtf8() { return true; }
};

/// The platform in use. Never null: the native implementation by default.
Platform& Sys();

/// Installs `platform` (not owned) as the current one; null restores the
/// native implementation. Meant for tests.
void SetPlatform(Platform* platform);

/// The native implementation for this operating system.
Platform& NativePlatform();

}  // namespace vstklm
