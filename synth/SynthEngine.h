// The synthesis engine of one plug-in instance: its parts, each with one
// job, and the two operations the host's processing thread drives, the
// event list of a block and the block itself.
#pragma once

#include <atomic>
#include <cstdint>

#include "synth/ChannelBuffers.h"
#include "synth/ChannelControllers.h"
#include "synth/ChannelState.h"
#include "synth/EngineOwner.h"
#include "synth/EngineRate.h"
#include "synth/Modulators.h"
#include "synth/NoteScheduler.h"
#include "synth/NoteSlots.h"
#include "synth/OutputStage.h"
#include "synth/PresetExchange.h"
#include "synth/VoiceBuilder.h"
#include "synth/VoiceRenderer.h"
#include "synth/VoiceSetters.h"
#include "synth/common/EngineLimits.h"
#include "synth/common/FilterTables.h"

namespace vst2 {
struct VstEvents;
}

namespace vstklm {

/// The engine of one plug-in instance, a member of the plug-in object (its
/// owner), which hands it the current bank, the reverb, the output
/// settings and the editor. It is large (several megabytes): its owner
/// lives on the heap.
///
/// Threads: everything runs on the host's processing thread except SetRate,
/// ResetNow from Suspend, AllControllersOff at construction and Find_Preset1
/// from the bank switch, which the host and the exchange keep apart from
/// processing.
class TSynthEngine {
 public:
  explicit TSynthEngine(TEngineOwner& owner);
  TSynthEngine(const TSynthEngine&) = delete;
  TSynthEngine& operator=(const TSynthEngine&) = delete;

  /// Handles one block's event list; answers 1.
  int32_t ProcessEvents(const vst2::VstEvents* ev);
  /// Renders one host block into `out` (in pieces when it is longer than
  /// the render buffers) and reports the channels' activity to the editor.
  void RenderBlock(const TBlockOutput& out);
  /// Renders the voices of one block of at most kMaxBlockFrames frames into
  /// the channel buffers.
  void PlayNotes_Complete(uint32_t frames) { Renderer.PlayNotes_Complete(Slots, frames, Buffers); }

  /// Sets the output rate, rebuilding the filter coefficient tables in
  /// place (rate 0 builds them for 1 Hz).
  void SetRate(uint32_t rate);
  /// Empties the note-slot table, releasing every voice array, and clears
  /// the reverb's tail. Setting `ResetSynth` (the editor's reset) has the
  /// next block or event list do this on the processing thread.
  void ResetNow();
  /// Resets the controllers of one channel 0..15, or of all for a negative
  /// channel.
  void AllControllersOff(int chnl) { Controllers.AllControllersOff(chnl); }
  /// The preset for the request, with fallbacks (see TChannelControllers).
  RPresetData* Find_Preset1(int track, int bank, int preset) { return Controllers.Find_Preset1(track, bank, preset); }

  /// Waits until no block is being rendered and no other exchange runs (at
  /// most `timeoutMs` ms, negative = without limit), then holds off
  /// note-ons and rendering until EndPresetExchange. Answers false on
  /// timeout; the caller must not exchange then. Any thread.
  bool BeginPresetExchange(int timeoutMs) { return Exchange.BeginExchange(timeoutMs); }
  /// Ends an exchange begun by a successful BeginPresetExchange.
  void EndPresetExchange() { Exchange.EndExchange(); }

  /// The editor's reset request, carried out by the next block or event
  /// list.
  std::atomic<bool> ResetSynth{false};

  // The engine's parts (in the order they are built).
  TEngineOwner& Owner;
  TEngineRate Rate;
  /// This instance's filter coefficient tables.
  TFilterTables FilterTables;
  TChannels Channels;
  TNoteSlots Slots;
  TChannelBuffers Buffers;
  /// The exclusion between rendering, note-ons and exchanges.
  TPresetExchange Exchange;
  TVoiceSetters Setters{Rate, FilterTables};
  TModulators Modulators{Setters, Channels};
  TVoiceBuilder Builder{Rate, FilterTables, Modulators};
  TNoteScheduler Scheduler{Slots, Channels, Builder, Modulators, Setters, Rate, Exchange};
  TChannelControllers Controllers{Channels, Slots, Scheduler, Modulators, Setters, Rate, Exchange, Owner};
  TVoiceRenderer Renderer;

 private:
  /// Shows the editor how many note slots each channel holds, when it asks.
  void ReportTrackActivity();
};

}  // namespace vstklm
