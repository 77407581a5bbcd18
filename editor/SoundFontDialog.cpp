#include "editor/SoundFontDialog.h"

#include <optional>

#include "platform/Platform.h"

namespace vstklm {

bool OpenSoundFontDialog(std::string& path) {
  Platform& sys = Sys();
  // The dialog starts in the path's folder with the file name preset when
  // that folder exists; otherwise only the file name is preset and the
  // dialog picks its own folder.
  std::string start = path;
  size_t cut = path.find_last_of(sys.PathSeparator());
  if (cut != std::string::npos) {
    std::string folder = path.substr(0, cut);
    if (folder.empty()) folder = path.substr(0, 1);
    if (!sys.DirectoryExists(folder)) start = path.substr(cut + 1);
  }
  std::optional<std::string> chosen = sys.OpenFileDialog("Open SoundFont", start);
  if (!chosen || chosen->empty()) return false;
  path = *chosen;
  return true;
}

}  // namespace vstklm
