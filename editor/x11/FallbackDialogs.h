// Message boxes and the bank file picker drawn by the instrument itself,
// for a desktop where neither zenity nor kdialog is installed.
#pragma once

#include <optional>
#include <string>

namespace vstklm::x11 {

/// Shows a modal message box (a top-level window) on $DISPLAY and waits on
/// the calling thread for the user's answer, one of the platform's
/// `MessageBoxResult` values. Answers false, leaving `answer` alone, when no
/// window can be shown.
bool ShowFallbackMessageBox(const std::string& text, const std::string& caption, unsigned flags,
                            int& answer);

/// Shows a modal file picker listing folders and SoundFont files (*.sf2),
/// with a path field, starting at `initial` (a folder, or a file whose
/// folder is shown and whose name is preset). `chosen` is the confirmed
/// file, or nullopt when the user cancels. Answers false when no window can
/// be shown.
bool ShowFallbackFileDialog(const std::string& title, const std::string& initial,
                            std::optional<std::string>& chosen);

}  // namespace vstklm::x11
