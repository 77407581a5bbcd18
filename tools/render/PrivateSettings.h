// A private, temporary settings folder for one run of the plug-in, so that
// rendering never reads or writes the user's own plug-in settings.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vstklm::render {

/// Creates a temporary folder holding VSTKLM.ini with the bank to play and
/// points the environment the plug-in reads at it (on Windows: a private
/// view of the registry instead, see PrivateSettingsWin32.cpp): XDG_CONFIG_HOME (the
/// settings file), XDG_DATA_HOME (the data folder the plug-in creates),
/// VSTKLM_LOG (its diagnostic lines, unless the user set that variable) and
/// no DISPLAY / WAYLAND_DISPLAY, so that no dialog can stop a render.
/// Must exist before the plug-in library is loaded and outlive it. On
/// destruction the environment is restored and the folder removed.
class PrivateSettings {
public:
  /// Throws std::runtime_error when the folder or file cannot be made.
  explicit PrivateSettings(const std::string& bankPath);
  ~PrivateSettings();
  PrivateSettings(const PrivateSettings&) = delete;
  PrivateSettings& operator=(const PrivateSettings&) = delete;

  const std::string& Folder() const { return Dir; }
  /// Texts of the message boxes the plug-in wanted to show (they land in
  /// its log because no dialog is available); empty when the user's own
  /// VSTKLM_LOG was kept.
  std::vector<std::string> MessageBoxTexts() const;

private:
  void SetEnv(const char* name, const std::string* value);

  std::string Dir;
  std::string LogPath;  // empty when the user's VSTKLM_LOG is in force
  size_t FirstLogLine = 0;  // Windows: this run's first line of debugger output
  std::vector<std::pair<std::string, std::optional<std::string>>> SavedEnv;
};

/// The "Default SoundFont" of the user's own settings file
/// ($XDG_CONFIG_HOME/VSTKLM.ini, else ~/.config/VSTKLM.ini), read only;
/// empty when there is none.
std::string UserDefaultBank();

/// The value of `name` in section `section` of an ini text (names and the
/// section compared without letter case); nullopt when absent.
std::optional<std::string> IniValue(const std::string& text, const std::string& section,
                                    const std::string& name);

}  // namespace vstklm::render
