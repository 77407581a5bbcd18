// What the editor window needs of the plug-in object it works on.
#pragma once

#include <exception>
#include <string>

namespace vstklm {

/// The plug-in object as the editor window sees it. The plug-in implements
/// it; tests may implement it with a fake. Every operation is called on the
/// window's thread.
class TEditorPlugin {
public:
  virtual ~TEditorPlugin() = default;

  /// Exchanges the bank every instance plays from for the bank at `path`
  /// (the caller has already made `path` the module's bank path) and
  /// refreshes the channels' presets. Throws the platform's file-open error
  /// when the file cannot be opened; the exchange is over by then.
  virtual void SwitchBank(const std::string& path) = 0;

  /// Asks the reverb engine for program `mode` (1 to 5); it takes it at its
  /// next block.
  virtual void SelectNewReverbProgram(int mode) = 0;

  /// Requests a reset of all note slots and of the reverb's tail; the next
  /// event list or block carries it out.
  virtual void RequestReset() = 0;

  /// The name of the preset channel `track` (0 to 15) plays, looked up in
  /// the current bank by the channel's bank and program numbers (empty when
  /// the bank has no such preset). Answers false, leaving `name` alone, when
  /// there is no current bank.
  virtual bool ChannelPresetName(int track, std::string& name) = 0;

  /// Whether channel `track` has a preset at all.
  virtual bool ChannelHasPreset(int track) = 0;

  /// A step of the window's thread threw (`caught` when it was a
  /// std::exception); called inside the handler, so the plug-in can report
  /// the fault as one of this instance. Must not throw.
  virtual void ReportWindowFault(const std::exception* caught) noexcept { (void)caught; }
};

}  // namespace vstklm
