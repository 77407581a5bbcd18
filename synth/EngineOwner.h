// What the engine asks of the plug-in object that owns it.
#pragma once

namespace vstklm {

class TMVerb;
class TSf2Riff;

/// The reverb and loudness settings of one block.
struct TOutputSettings {
  bool ReverbOn = false;
  bool LoudnessOn = false;
  int Loudness = 0;  ///< 1 to 8
};

/// The owner of an engine: the bank presets come from, the instance's
/// reverb, the settings of the output stage, and the editor window the
/// engine reports to. Called on the processing thread, except where an
/// engine operation that runs elsewhere (a bank switch) asks.
class TEngineOwner {
 public:
  virtual ~TEngineOwner() = default;
  /// The bank every instance plays from (null when none).
  virtual TSf2Riff* CurrentBank() = 0;
  /// The instance's reverb (null when none).
  virtual TMVerb* Reverb() = 0;
  /// The reverb and loudness settings for the next block.
  virtual TOutputSettings OutputSettings() = 0;
  /// The editor shows the channel's preset (after a program change).
  virtual void ShowPreset(int channel) { (void)channel; }
  /// The editor shows how many note slots a channel holds.
  virtual void ShowTrackActivity(int channel, int numNotes) {
    (void)channel;
    (void)numNotes;
  }
  /// Whether the editor wants an activity report now (its window is open
  /// and visible and its timer ticked); the engine then calls
  /// ShowTrackActivity for every channel. Answering true consumes the tick.
  virtual bool TakeActivityRequest() { return false; }
};

}  // namespace vstklm
