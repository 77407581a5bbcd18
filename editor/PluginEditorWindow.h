// The editor window as a model: what its controls show and what each of
// them does, with no toolkit in it. A view (one per platform) draws the
// controls from `Controls()` and turns the user's input into the change
// calls below; tests drive the same calls directly.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "editor/EditorHandOver.h"
#include "editor/EditorPlugin.h"

namespace vstklm {

/// The texts the window shows.
namespace editor_text {
inline constexpr const char* TabSoundFont = "SoundFont";
inline constexpr const char* TabEffects = "Effects";
inline constexpr const char* Reset = "Reset";
inline constexpr const char* ResetHint = "Press to reset the synth engine (if you think it is needed)";
inline constexpr const char* VersionPrefix = "V. ";
inline constexpr const char* SoundFontLabel = "SoundFont";
inline constexpr const char* Change = "Change";
inline constexpr const char* ChangeHint = "Select...";
inline constexpr const char* Reverb = "Reverb";
inline constexpr const char* Loudness = "Loudness";
/// Reverb button captions by program number - 1.
inline constexpr const char* ReverbPrograms[5] = {"Subtle", "Cupboard", "Dark", "Club", "Stadium"};
inline constexpr const char* GridHeader[3] = {"CH", "Playing", "SoundFont Preset"};
inline constexpr const char* NoPreset = "N/A";
}  // namespace editor_text

/// One row of the channel grid.
struct TTrackRow {
  std::string Channel;  ///< "01" to "16"
  std::string Playing;  ///< "|" per sounding note, at most 25
  std::string Preset;   ///< the preset's name; "N/A" until one is shown
};

/// The state of every control of the window.
struct TEditorControls {
  enum Page { SoundFontPage = 0, EffectsPage = 1 };
  /// `PageControl1`: the page shown.
  int ActivePage = SoundFontPage;
  /// `paVersion`: "V. " + the version text.
  std::string paVersion;
  /// `stDefaultSoundFont`: the bank path (shortened by the view to fit).
  std::string stDefaultSoundFont;
  /// The reverb group's banner check box (`RzGBReverb`) and the selected
  /// reverb button by program number: 1 `rbSubtle`, 2 `rbCupboard`,
  /// 3 `rbDark`, 4 `rbCLub`, 5 `rbStadium`.
  bool ReverbChecked = false;
  int ReverbButton = 1;
  /// The loudness group's banner check box (`RzGBLoudness`) and the number
  /// box (`nbLoudness`, 1 to 8).
  bool LoudnessChecked = false;
  int nbLoudness = 1;
  /// `TracksInfoGrid`, rows 1 to 16 (channels 0 to 15).
  std::array<TTrackRow, 16> Rows;

  /// A group's controls are enabled only while its check box is checked.
  bool ReverbControlsEnabled() const { return ReverbChecked; }
  bool LoudnessControlsEnabled() const { return LoudnessChecked; }
};

/// The editor window of one plug-in instance (`TPluginEditorWindow`).
///
/// Threads: every member runs on the window's thread (the thread that
/// created the window until its view takes over). Other threads reach the
/// window only through the `TEditorHandOver` it is given; the window takes
/// their posts in `DeliverPending`.
class TPluginEditorWindow {
public:
  explicit TPluginEditorWindow(TEditorHandOver& handOver);

  /// `FEffect` := `effect` (not owned; may be null, then the plug-in's
  /// part of each handler is skipped).
  void SetEffect(TEditorPlugin* effect) { FEffect = effect; }
  TEditorPlugin* Effect() const { return FEffect; }

  /// Window creation: lays out the controls, shows the version and the bank
  /// path, and applies the stored "Loudness" and "Reverb mode" settings
  /// through the controls (their handlers run as for a user's change).
  /// Then shows the presets of the channels that have one.
  void FormCreate();

  // ---- Control state -----------------------------------------------------
  const TEditorControls& Controls() const { return State; }
  /// Grows by one whenever any control's state changes, so a view knows
  /// when to draw again.
  uint64_t Revision() const { return ChangeCount; }

  // ---- Changes of control state (by the user or the system) ---------------
  // Each runs the control's handler when the state actually changes.
  void SelectPage(int page);
  void SetReverbChecked(bool checked);
  /// Selects the reverb button of program `mode` (1 to 5; any other value
  /// selects Stadium).
  void SelectReverbButton(int mode);
  void SetLoudnessChecked(bool checked);
  /// Sets the number box; the value is limited to 1 to 8.
  void SetLoudnessValue(int value);
  /// Presses a button.
  void ClickChange() { btnDefaultSoundfontClick(); }
  void ClickReset() { btnResetClick(); }

  // ---- Handlers ---------------------------------------------------------------
  void RzGBReverbCheckBoxClick();
  void RzGBLoudnessCheckBoxClick();
  void nbLoudnessChangeValue();
  /// A reverb button became selected: `SetReverbMode` with its number.
  void ReverbButtonClick(int mode) { SetReverbMode(mode); }
  /// The bank change: the bank dialog, then the switch to the chosen bank.
  void btnDefaultSoundfontClick();
  void btnResetClick();
  /// The 100 ms timer: allows the next block to report activity.
  void ActivityTimerTimer();

  /// `ReverbMode` := mode, the reverb engine is asked for that program,
  /// and "Reverb mode" is stored (negative while the reverb is off).
  void SetReverbMode(int mode);

  // ---- Shown data (window thread) -------------------------------------------
  /// Row `track` + 1 shows the channel's preset name from the current bank;
  /// nothing changes while there is no bank.
  void Show_Preset(int track);
  /// Row `track` + 1 shows `numNotes` sounding notes as bars.
  void Show_TrackActivity(int track, int numNotes);
  /// Takes what other threads handed over and shows it. Answers whether a
  /// control changed.
  bool DeliverPending();

  /// `CanShowActivity` (kept in the hand-over, where the block clears it).
  bool CanShowActivity() const { return HandOver.CanShowActivity.load(); }

private:
  void Changed() { ++ChangeCount; }
  /// The check boxes' and radio buttons' states as the chunk left the
  /// module's settings.
  void ShowRestoredReverb();
  void ShowRestoredLoudness();
  void ShowBankPath();

  TEditorHandOver& HandOver;
  TEditorPlugin* FEffect = nullptr;
  TEditorControls State;
  /// The count each "Playing" cell shows.
  int ShownCounts[16] = {};
  uint64_t ChangeCount = 0;
};

/// Reads a stored signed-integer setting; absent or unreadable counts as 0.
int32_t ReadIntSetting(const std::string& name);
/// Stores a signed-integer setting.
void WriteIntSetting(const std::string& name, int32_t value);

}  // namespace vstklm
