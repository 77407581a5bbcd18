// The synthesis engine of one plug-in instance: note slots, channel state,
// render buffers, filter tables and every engine operation from MIDI intake
// to the mixed output block.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/Platform.h"
#include "synth/common/CCModulator.h"
#include "synth/common/ChannelRecords.h"
#include "synth/common/FilterTables.h"
#include "synth/common/VoiceRecords.h"
#include "synth/PresetExchange.h"

namespace vst2 {
struct VstEvents;
}

namespace vstklm {

namespace voiceloop {
struct TRenderScratch;
}

class TMVerb;
class TSf2Riff;
struct RPresetData;

/// Number of MIDI channels.
constexpr int kNumChannels = 16;
/// Frames the render buffers hold.
constexpr int kMaxBlockFrames = 4096;
/// Declared note slots; at most kMaxNoteSlotsInUse are ever used.
constexpr int kNumNoteSlots = 8191;
constexpr int kMaxNoteSlotsInUse = 4096;
/// Generator numbers 0..58.
constexpr int kNumGenerators = 59;
/// Entries of an amounts array handed to ApplyModulators.
constexpr int kModAmounts = 1000;

/// One generator of a merged zone set: whether it is set, and its value.
struct TGenSetSlot {
  bool Defined;
  int16_t Value;
};
using TGenSet = TGenSetSlot[kNumGenerators];

/// The engine state and operations of one plug-in instance. The plug-in
/// object derives from it, so these fields are fields of the plug-in
/// object. It is large (several megabytes): allocate it on the heap.
///
/// Threads: everything runs on the host's processing thread except
/// `BuildFilterTables`, `ResetNow` from `Suspend`, `AllControllersOff` at
/// construction and `Find_Preset1` from the bank switch, which the host and
/// the handshake events keep apart from processing.
class TSynthEngine {
 public:
  TSynthEngine();
  virtual ~TSynthEngine();
  TSynthEngine(const TSynthEngine&) = delete;
  TSynthEngine& operator=(const TSynthEngine&) = delete;

  // ---- Note slots -------------------------------------------------------
  int32_t NumNoteEvents = 0;
  TNoteEvent NoteEvents[kNumNoteSlots] = {};

  // ---- Host output of the current block -----------------------------------
  POutBuffer POutBufferL[16] = {};
  POutBuffer POutBufferR[16] = {};
  bool replace = false;
  bool Suspended = false;
  uint32_t sample_Frames = 0;
  POutBuffers VSTOutputBufferArray = nullptr;

  // ---- Channel controllers (reset values: AllControllersOff) ------------
  float CPitchWheel[kNumChannels] = {};
  float PitchWheelFactor[kNumChannels] = {};
  TCtrlRamp CVolume[kNumChannels] = {};
  TCtrlRamp CExpression[kNumChannels] = {};
  TCtrlRamp CChnlPress[kNumChannels] = {};
  TPanRamp CPan[kNumChannels] = {};
  int32_t CReleaseTime[kNumChannels] = {};
  int32_t CAttackTime[kNumChannels] = {};
  int32_t CBrightness[kNumChannels] = {};
  int32_t CFilterRes[kNumChannels] = {};
  float CAftertouch[kNumChannels][128] = {};
  bool CHoldPedal[kNumChannels] = {};
  bool CLegato[kNumChannels] = {};

  uint32_t noteShutOff = 0;      ///< samples in 50 ms
  uint32_t samplesPerSec_2 = 0;  ///< half the rate, at most 20000

  // ---- Render buffers, [channel][frame], 16-bit sample units ------------
  alignas(64) float chnlBufL[kNumChannels][kMaxBlockFrames] = {};
  alignas(64) float chnlBufR[kNumChannels][kMaxBlockFrames] = {};

  // ---- Controller history and portamento --------------------------------
  TCCHistoryEntry CCHistory[128] = {};
  bool CPortamento[kNumChannels] = {};
  float CPortaTime[kNumChannels] = {};  ///< seconds per semitone
  uint8_t CPortaCtrl[kNumChannels] = {};
  uint8_t PortaNotes[kNumChannels] = {};

  // ---- Rate, identity, channels, reverb ----------------------------------
  // (Preset and bank exchanges are kept apart from rendering by `Exchange`.)
  uint32_t samplesPerSec = 44100;
  uint16_t Instance = 0;
  TTrackInfo TrackInfo[kNumChannels] = {};
  std::atomic<bool> ResetSynth{false};
  std::unique_ptr<TMVerb> MainVerb;

  // ---- Voice construction work area --------------------------------------
  /// Voices of the note being built; copied into the slot at the end.
  std::unique_ptr<WNoteWaveRec[]> ScratchVoices;
  /// Generators of the current preset zone (falling back to its global zone).
  TGenSet PresetGens = {};
  /// Generators of the current instrument zone (falling back to its global
  /// zone, except the loop offsets).
  TGenSet InstGens = {};

  /// This instance's filter coefficient tables.
  TFilterTables FilterTables;
  /// Working buffers of the voice renderer.
  std::unique_ptr<voiceloop::TRenderScratch> RenderScratch;

  // ---- Lifecycle hooks used by the plug-in object -------------------------
  /// Rebuilds the filter coefficient tables for `rate` in place.
  void BuildFilterTables(uint32_t rate);
  /// Empties the note-slot table, releasing every voice array, and clears
  /// the reverb's tail. Setting `ResetSynth` (the editor's reset) has the
  /// next block do this on the processing thread.
  void ResetNow();

  // ---- MIDI intake and note scheduling -----------------------------------
  /// Handles one block's event list; answers 1.
  int32_t ProcessEvents(const vst2::VstEvents* ev);
  void CompactNoteEvents();
  void NoteOn(int channel, int key, int velocity, int32_t deltaFrames);
  void NoteOff(int channel, int key, int32_t deltaFrames);
  void ProgramChange(int channel, int program);
  void ReleaseNote(TNoteEvent& slot, bool honourPedals);
  void CutNote(TNoteEvent& slot);
  void ApplyAftertouch(TNoteEvent& slot);
  void StartPortamento(TNoteEvent& slot, WNoteWaveRec& voice);
  void ApplyNoteOnModulators(TNoteEvent& slot);
  /// The amount plus the secondary controller source's contribution.
  int32_t AddSecondarySource(int32_t amount, const TCCModulator& mod, int channel);

  // ---- Preset and bank exchange -------------------------------------------
  /// Waits until no block is being rendered and no other exchange runs (at
  /// most `timeoutMs` ms, negative = without limit), then holds off note-ons
  /// and rendering until EndPresetExchange. Answers false on timeout; the
  /// caller must not exchange then. Any thread.
  bool BeginPresetExchange(int timeoutMs) { return Exchange.BeginExchange(timeoutMs); }
  /// Ends an exchange begun by a successful BeginPresetExchange.
  void EndPresetExchange() { Exchange.EndExchange(); }
  /// The exclusion between rendering, note-ons and exchanges.
  TPresetExchange Exchange;
  /// Note-on offsets of the slots while a host block longer than the render
  /// buffers is rendered in pieces.
  uint16_t BlockStartOn[kMaxNoteSlotsInUse] = {};

  // ---- Channel controllers -----------------------------------------------
  void ControlChange(int channel, int controller, int value);
  void BankSelect(int channel, int controller, int value);
  void ChannelPressure(int channel, int value);
  /// `value` is the most significant 7 bits of the wheel position.
  void PitchWheelChange(int channel, int value);
  /// Answers whether any modulator had the controller as primary source.
  bool ApplyControllerModulators(int channel, int controller, int value);
  /// A negative channel requests an immediate set.
  void SetChannelRamp(TCtrlRamp& ramp, int raw, double factor, int channel);
  void SetChannelPan(int channel, int raw, bool immediate);
  /// One channel 0..15, or all of them for a negative channel.
  void AllControllersOff(int chnl);
  void AllNotesOff(int chnl);
  /// The preset for the request, with fallbacks; null when none.
  RPresetData* Find_Preset1(int track, int bank, int preset);

  // ---- Block processing and output ---------------------------------------
  void RenderBlock();
  void MixAndOutput();
  void ReportTrackActivity();

  // ---- Voice construction -------------------------------------------------
  /// Builds the voices of a new note into the slot; answers their number.
  int CreateWave(TNoteEvent* eventData, RPresetData* currPreset);
  /// A merged generator value (instrument value or default, plus the
  /// preset offset, clamped); `present` tells whether either set has it.
  int32_t GetGenValue(int gen, bool* present = nullptr) const;

  // ---- Voice rendering -----------------------------------------------------
  /// Renders one block of every sounding voice into chnlBufL/chnlBufR.
  void PlayNotes_Complete();

  // ---- Modulator evaluation -----------------------------------------------
  /// The transfer function of curve `curve` at x, times amount, rounded.
  /// (The amount is a 16-bit value; a wider argument keeps sums of two
  /// sources from wrapping.)
  static int32_t ModulatorValue(uint8_t curve, int32_t amount, float x);
  /// Limits `value` to the generator's range.
  static void ClampGen(int gen, int32_t& value);
  /// The note-on pass over the velocity and key modulators of a new voice.
  void ApplyVelocityKeyModulators(const PCCModulator* list, int count, WNoteWaveRec& voice,
                                  int velocity, int key, float& velocityGain,
                                  int32_t& startOffset, bool& velocityAttenuation);
  /// Applies one evaluation's amounts (entry k for CCModulators[k]).
  void ApplyModulators(const int32_t* amounts, WNoteWaveRec& voice, int channel);

  int32_t SetVoiceFilterFc(WNoteWaveRec& v, int32_t value, int32_t offset);
  int32_t SetVoiceFilterQ(WNoteWaveRec& v, int32_t value, int32_t offset);
  int32_t SetVoiceDelay(WNoteWaveRec& v, int32_t value, int32_t offset);
  int32_t SetVoiceAttack(WNoteWaveRec& v, int32_t value, int32_t offset);
  int32_t SetVoiceHold(WNoteWaveRec& v, int32_t value, int32_t offset);
  int32_t SetVoiceDecay(WNoteWaveRec& v, int32_t value, int32_t offset);
  int32_t SetVoiceSustain(WNoteWaveRec& v, int32_t value, int32_t offset);
  int32_t SetVoiceRelease(WNoteWaveRec& v, int32_t value, int32_t offset);
  int32_t SetModEnvDelay(WNoteWaveRec& v, int32_t value, int32_t offset);
  int32_t SetModEnvAttack(WNoteWaveRec& v, int32_t value, int32_t offset);
  int32_t SetModEnvHold(WNoteWaveRec& v, int32_t value, int32_t offset);
  int32_t SetModEnvDecay(WNoteWaveRec& v, int32_t value, int32_t offset);
  int32_t SetModEnvSustain(WNoteWaveRec& v, int32_t value, int32_t offset);
  int32_t SetModEnvRelease(WNoteWaveRec& v, int32_t value, int32_t offset);
  int32_t SetModLfoDelay(WNoteWaveRec& v, int32_t value, int32_t offset);
  int32_t SetModLfoFreq(WNoteWaveRec& v, int32_t value, int32_t offset);
  int32_t SetVibLfoDelay(WNoteWaveRec& v, int32_t value, int32_t offset);
  int32_t SetVibLfoFreq(WNoteWaveRec& v, int32_t value, int32_t offset);

 protected:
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
