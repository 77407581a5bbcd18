// The user's folders as the freedesktop.org conventions place them.
#pragma once

#include <string>

namespace vstklm {

/// The user's home folder: $HOME, else the password database; empty when
/// neither knows it.
std::string HomeFolder();

/// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share.
std::string XdgDataHome();

/// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config.
std::string XdgConfigHome();

/// The documents folder: $XDG_DOCUMENTS_DIR when set, else the entry
/// XDG_DOCUMENTS_DIR of user-dirs.dirs in the configuration folder, else
/// $HOME/Documents.
std::string XdgDocumentsDir();

/// Reads the value of `key` from the text of a user-dirs.dirs file: a line
/// KEY="$HOME/sub" or KEY="/absolute" (backslash escapes allowed). Answers
/// the expanded path of the last such line (the file is shell syntax), or
/// empty when the key is absent or malformed.
std::string ParseUserDirsEntry(const std::string& text, const std::string& key,
                               const std::string& home);

}  // namespace vstklm
