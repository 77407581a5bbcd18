// The plug-in object: one instance of the instrument as the host sees it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "editor/PluginEditor.h"
#include "platform/vst2/AudioEffectX.h"
#include "synth/SynthEngine.h"

namespace vstklm {

/// One instance of the instrument: the host-facing operations on top of the
/// synthesis engine's state.
class AVstXSynth : public AudioEffectX, public TSynthEngine, public TEditorPlugin {
public:
  explicit AVstXSynth(vst2::AudioMasterCallback audioMaster);
  ~AVstXSynth() override;

  // Lifecycle.
  void Open() override {}
  void Close() override {}
  void Suspend() override;
  void Resume() override;
  void SetSampleRate(float sampleRate) override;
  void SetBlockSize(int32_t blockSize) override;
  void Process(float** inputs, float** outputs, int32_t sampleFrames) override;
  void ProcessReplacing(float** inputs, float** outputs, int32_t sampleFrames) override;
  int32_t ProcessEvents(vst2::VstEvents* events) override;

  // Names, capabilities and properties.
  void GetProgramName(char* name) override;
  bool GetProgramNameIndexed(int32_t category, int32_t index, char* text) override;
  bool GetOutputProperties(int32_t index, vst2::VstPinProperties* properties) override;
  bool GetEffectName(char* name) override;
  bool GetVendorString(char* text) override;
  bool GetProductString(char* text) override;
  int32_t GetVendorVersion() override { return 1; }
  int32_t CanDo(char* text) override;
  int32_t GetVstVersion() override { return 2300; }
  int32_t BeginLoadBank(vst2::VstPatchChunkInfo* info) override;
  int32_t BeginLoadProgram(vst2::VstPatchChunkInfo* info) override;

  // State chunk and MIDI program names.
  int32_t GetChunk(void** data, bool isPreset) override;
  int32_t SetChunk(void* data, int32_t byteSize, bool isPreset) override;
  int32_t GetMidiProgramName(int32_t channel, vst2::MidiProgramName* name) override;
  int32_t GetCurrentMidiProgram(int32_t channel, vst2::MidiProgramName* name) override;

  /// Exchanges the bank every instance plays from and refreshes the
  /// channels' presets.
  void SwitchBank(const std::string& path) override;

  // What the editor window asks of the instance.
  void SelectNewReverbProgram(int mode) override;
  /// The editor's Reset: empties the note slots at the next block and
  /// brings an instance a fault silenced back.
  void RequestReset() override {
    ResetSynth = true;
    RequestFaultReset();
  }
  void ReportWindowFault(const std::exception* caught) noexcept override {
    SubmitInstanceFault(FaultEntry::EditorThread, FaultOutcome::WindowStepFailed, caught);
  }
  bool ChannelPresetName(int track, std::string& name) override;
  bool ChannelHasPreset(int track) override;

  /// Gives every channel its initial bank, program and preset.
  void InitTrackInfo();

  /// The editor adaptor registered with the interface layer (null after
  /// destruction began).
  APluginEditor* PluginEditor() const { return EditorAdaptor.get(); }

  /// The host's product string as it answered at construction.
  const std::string& HostProduct() const { return HostProductText; }
  /// The host's answer to the version request, for crash reports.
  void SetHostVersion(int64_t version) { HostVersion = version; }

protected:
  void ShowPreset(int channel) override;
  void ShowTrackActivity(int channel, int numNotes) override;
  bool TakeActivityRequest() override;
  void DescribeForFault(FaultContext& context) noexcept override;
  void RecoverFromFault() override;

private:
  /// Buffer the state chunk is built in.
  alignas(8) uint8_t ProgChunk[1024] = {};
  std::unique_ptr<APluginEditor> EditorAdaptor;
  std::string HostProductText;
  /// This instance's hold on the shared banks (plugin/SharedBanks.h).
  uint64_t BankTicket = 0;
  int64_t HostVersion = 0;
};

}  // namespace vstklm
