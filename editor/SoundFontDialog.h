// The bank-selection dialog, used by the editor's Change button and by
// plug-in creation when no bank file is found.
#pragma once

#include <string>

namespace vstklm {

/// The modal file dialog "Open SoundFont" for SoundFont files (*.sf2), its
/// file name field preset to `path` and starting in `path`'s folder when
/// that folder exists. When the user confirms, `path` becomes the chosen
/// file and the answer is true; otherwise `path` is unchanged.
bool OpenSoundFontDialog(std::string& path);

}  // namespace vstklm
