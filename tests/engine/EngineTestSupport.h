// Shared helpers of the engine tests: an engine instance with recording
// editor hooks, event lists as a host builds them, and output buffers.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/vst2/VstAbi.h"
#include "reverb/MVerb.h"
#include "soundfont/Sf2Riff.h"
#include "synth/SynthEngine.h"
#include "synth/common/LookupTables.h"
#include "synth/common/ModuleState.h"

namespace vstklm::enginetest {

/// An engine as the plug-in object sets it up, owning a reverb, with the
/// module's bank and settings, and with the editor hooks recorded instead of
/// shown.
class TTestEngine : public TEngineOwner, public TSynthEngine {
 public:
  TTestEngine() : TSynthEngine(static_cast<TEngineOwner&>(*this)) {
    static const bool tables = [] {
      BuildEnvelopeTables();
      BuildVelocityCurve();
      return true;
    }();
    (void)tables;
    MainVerb = std::make_unique<TMVerb>();
    MainVerb->SetRate(44100);
    SetRate(44100);
    AllControllersOff(-1);
  }

  /// Gives every channel its initial bank and program and the preset the
  /// current bank has for it (as the plug-in object does at creation).
  void InitTracks() {
    TSf2Riff* bank = Module().CurrentBank.load();
    for (int ch = 0; ch < kNumChannels; ++ch) {
      TTrackInfo& track = Channels[ch].TrackInfo;
      track = TTrackInfo{};
      track.Bank = ch == kDrumChannel ? 128 : 0;
      track.Preset = bank ? bank->GetRPresetData(track.Bank, 0, true) : nullptr;
    }
  }

  TSf2Riff* CurrentBank() override { return Module().CurrentBank.load(); }
  TMVerb* Reverb() override { return MainVerb.get(); }
  TOutputSettings OutputSettings() override {
    const TModuleState& m = Module();
    return TOutputSettings{m.ReverbOn.load(), m.LoudnessOn.load(), m.Loudness.load()};
  }

  std::unique_ptr<TMVerb> MainVerb;
  std::vector<int> ShownPresets;
  struct Activity {
    int Channel;
    int Notes;
  };
  std::vector<Activity> ShownActivity;
  bool ActivityRequested = false;

  void ShowPreset(int channel) override { ShownPresets.push_back(channel); }
  void ShowTrackActivity(int channel, int numNotes) override {
    ShownActivity.push_back({channel, numNotes});
  }
  bool TakeActivityRequest() override {
    const bool wanted = ActivityRequested;
    ActivityRequested = false;
    return wanted;
  }
};

/// One MIDI message at a frame of the block.
struct TMidi {
  int Frame;
  int Status;
  int Data1;
  int Data2;
};

/// An event list laid out as a host lays it out: the events, then the list
/// of pointers to them, terminated by a null pointer.
class TEventList {
 public:
  TEventList() = default;
  explicit TEventList(const std::vector<TMidi>& midi) {
    for (const TMidi& m : midi) Add(m);
  }
  TEventList& Add(const TMidi& m) {
    vst2::VstMidiEvent e{};
    e.type = vst2::kVstMidiType;
    e.byteSize = sizeof(vst2::VstMidiEvent);
    e.deltaFrames = m.Frame;
    e.midiData[0] = static_cast<char>(m.Status);
    e.midiData[1] = static_cast<char>(m.Data1);
    e.midiData[2] = static_cast<char>(m.Data2);
    Events.push_back(e);
    return *this;
  }
  /// The host's list.
  const vst2::VstEvents* List() { return List(static_cast<int32_t>(Events.size())); }
  /// The host's list claiming `count` events.
  const vst2::VstEvents* List(int32_t count) {
    const size_t n = Events.size();
    Bytes.assign(offsetof(vst2::VstEvents, events) + sizeof(vst2::VstEvent*) * (n + 1), 0);
    auto* list = reinterpret_cast<vst2::VstEvents*>(Bytes.data());
    list->numEvents = count;
    vst2::VstEvent** ptrs = list->events;
    for (size_t i = 0; i < n; ++i) ptrs[i] = reinterpret_cast<vst2::VstEvent*>(&Events[i]);
    ptrs[n] = nullptr;
    return list;
  }
  std::vector<vst2::VstMidiEvent> Events;

 private:
  std::vector<uint8_t> Bytes;
};

/// The host's output buffers: `outputs` channels of `frames` samples, each
/// pre-filled with `fill`.
struct TOutputs {
  TOutputs(int outputs, int frames, float fill = 0.0f)
      : Buffers(outputs, std::vector<float>(frames, fill)), Pointers(outputs) {
    for (int i = 0; i < outputs; ++i) Pointers[i] = Buffers[i].data();
  }
  std::vector<std::vector<float>> Buffers;
  std::vector<float*> Pointers;
};

/// Renders one block into `out` (replacing or accumulating) as the
/// plug-in's processing calls do.
inline void Render(TSynthEngine& engine, TOutputs& out, int frames, bool replacing = true) {
  engine.RenderBlock(TBlockOutput{out.Pointers[0], out.Pointers.size() > 1 ? out.Pointers[1] : nullptr,
                                  static_cast<uint32_t>(frames), replacing});
}

/// Sends one event list and renders one block of `frames` frames, returning
/// the left and right output.
inline std::pair<std::vector<float>, std::vector<float>> Block(TSynthEngine& engine,
                                                               const std::vector<TMidi>& midi,
                                                               int frames) {
  TEventList list(midi);
  if (!midi.empty()) engine.ProcessEvents(list.List());
  TOutputs out(2, frames);
  Render(engine, out, frames);
  return {out.Buffers[0], out.Buffers[1]};
}

}  // namespace vstklm::enginetest
