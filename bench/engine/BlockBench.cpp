// Cost of one 512-frame block through RenderBlock with 0, 16, 64 and 256
// sounding voices, on a bank from the bank writer (one looped voice per
// note) and, when it is installed, on FluidR3_GM (a sustaining organ).
// Counters: the voices actually sounding and the realtime factor (audio
// seconds rendered per second of processing time).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "platform/ByteStream.h"
#include "platform/vst2/VstAbi.h"
#include "reverb/MVerb.h"
#include "soundfont/Sf2Riff.h"
#include "synth/SynthEngine.h"
#include "synth/common/LookupTables.h"
#include "synth/common/ModuleState.h"
#include "tools/bankwriter/BankWriter.h"

namespace vstklm {
namespace {

namespace bw = bankwriter;

constexpr int kFrames = 512;
constexpr const char* kFluidPath = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

/// One preset of a 441 Hz sine looped forever, with a little vibrato and
/// a filter sweep so that the renderer's modulation paths are exercised.
TSf2Riff* WriterBank() {
  static std::unique_ptr<TSf2Riff> bank = [] {
    bw::Bank b;
    bw::Sample& s = b.Samples.emplace_back();
    s.Name = "loop";
    s.Points = bw::MakeSine(4410, 100);
    s.LoopStart = 100;
    s.LoopEnd = 4400;
    bw::Zone z;
    z.Gens = {bw::Gen(sfgen::vibLfoToPitch, 20), bw::Gen(sfgen::modLfoToFilterFc, 1200),
              bw::Gen(sfgen::initialFilterFc, 9000), bw::Gen(sfgen::sampleModes, 1),
              bw::Gen(sfgen::sampleID, 0)};
    b.Instruments.push_back({"Loop", {z}});
    bw::Preset p;
    p.Name = "Loop";
    bw::Zone pz;
    pz.Gens = {bw::Gen(sfgen::instrument, 0)};
    p.Zones = {pz};
    b.Presets.push_back(p);
    bw::Preset q = p;
    q.Program = 1;  // a second preset, so lookups are real lookups
    b.Presets.push_back(q);
    return std::make_unique<TSf2Riff>(std::make_unique<MemoryByteStream>(bw::BuildBank(b)), "bench.sf2");
  }();
  return bank.get();
}

TSf2Riff* FluidBank() {
  static std::unique_ptr<TSf2Riff> bank = []() -> std::unique_ptr<TSf2Riff> {
    if (!std::filesystem::exists(kFluidPath)) return nullptr;
    return std::make_unique<TSf2Riff>(kFluidPath);
  }();
  return bank.get();
}

/// An engine with its owner's part of the plug-in object: the module's
/// bank and settings, and a reverb.
class TBlockEngine : public TEngineOwner, public TSynthEngine {
 public:
  TBlockEngine() : TSynthEngine(static_cast<TEngineOwner&>(*this)) {}
  TSf2Riff* CurrentBank() override { return Module().CurrentBank.load(); }
  TMVerb* Reverb() override { return &MainVerb; }
  TOutputSettings OutputSettings() override {
    return TOutputSettings{Module().ReverbOn.load(), Module().LoudnessOn.load(), Module().Loudness.load()};
  }
  TMVerb MainVerb;
};

/// An engine set up as the plug-in object sets it up.
std::unique_ptr<TBlockEngine> MakeEngine(TSf2Riff* bank, int program) {
  static const bool tables = [] {
    BuildEnvelopeTables();
    BuildVelocityCurve();
    return true;
  }();
  (void)tables;
  Module().CurrentBank.store(bank);
  auto e = std::make_unique<TBlockEngine>();
  e->MainVerb.SetRate(44100);
  e->SetRate(44100);
  e->AllControllersOff(-1);
  for (int ch = 0; ch < kNumChannels; ++ch) {
    e->Channels[ch].TrackInfo.Bank = 0;
    e->Channels[ch].TrackInfo.Program = static_cast<uint8_t>(program);
    e->Channels[ch].TrackInfo.Preset = bank->GetRPresetData(0, static_cast<uint16_t>(program), true);
  }
  return e;
}

/// Strikes notes spread over the 16 channels until `voices` voices sound.
void StrikeVoices(TSynthEngine& e, int voices) {
  std::vector<vst2::VstMidiEvent> events;
  std::vector<vst2::VstEvent*> ptrs;
  int struck = 0;
  int sounding = 0;
  while (sounding < voices && struck < 4000) {
    events.assign(1, vst2::VstMidiEvent{});
    vst2::VstMidiEvent& m = events[0];
    m.type = vst2::kVstMidiType;
    m.byteSize = sizeof(m);
    const int ch = struck % 16 == 9 ? 10 : struck % 16;
    m.midiData[0] = static_cast<char>(0x90 | ch);
    m.midiData[1] = static_cast<char>(36 + (struck * 7) % 60);
    m.midiData[2] = 100;
    std::vector<uint8_t> list(sizeof(vst2::VstEvents));
    auto* l = reinterpret_cast<vst2::VstEvents*>(list.data());
    l->numEvents = 1;
    l->events[0] = reinterpret_cast<vst2::VstEvent*>(&events[0]);
    l->events[1] = nullptr;
    const int before = e.Slots.NumNoteEvents;
    e.ProcessEvents(l);
    ++struck;
    if (e.Slots.NumNoteEvents > before) {
      const TNoteEvent& slot = e.Slots.NoteEvents[e.Slots.NumNoteEvents - 1];
      if (sounding + slot.nWTRz > voices) {
        // Too many voices from this note: take it back.
        delete[] e.Slots.NoteEvents[e.Slots.NumNoteEvents - 1].WTRz;
        e.Slots.NoteEvents[e.Slots.NumNoteEvents - 1] = TNoteEvent{};
        --e.Slots.NumNoteEvents;
        continue;
      }
      sounding += slot.nWTRz;
    }
  }
}

int SoundingVoices(const TSynthEngine& e) {
  int n = 0;
  for (int s = 0; s < e.Slots.NumNoteEvents; ++s)
    for (int v = 0; v < e.Slots.NoteEvents[s].nWTRz; ++v) n += e.Slots.NoteEvents[s].WTRz[v].WHasSound ? 1 : 0;
  return n;
}

void RunBlocks(benchmark::State& state, TSf2Riff* bank, int program) {
  if (!bank) {
    state.SkipWithError("bank not installed");
    return;
  }
  const bool reverb = state.range(1) != 0;
  Module().ReverbOn = reverb;
  Module().LoudnessOn = reverb;
  Module().Loudness = 4;
  auto e = MakeEngine(bank, program);
  StrikeVoices(*e, static_cast<int>(state.range(0)));
  std::vector<float> left(kFrames), right(kFrames);
  const TBlockOutput out{left.data(), right.data(), kFrames, true};
  for (int i = 0; i < 20; ++i) e->RenderBlock(out);  // past the attacks
  const int voices = SoundingVoices(*e);
  for (auto _ : state) {
    e->RenderBlock(out);
    benchmark::DoNotOptimize(left.data());
    benchmark::ClobberMemory();
  }
  state.counters["voices"] = voices;
  state.counters["realtime"] =
      benchmark::Counter(static_cast<double>(kFrames) / 44100.0, benchmark::Counter::kIsIterationInvariantRate);
  state.SetItemsProcessed(state.iterations() * kFrames);
  Module().ReverbOn = false;
  Module().LoudnessOn = false;
}

void BM_Block512_WriterBank(benchmark::State& state) { RunBlocks(state, WriterBank(), 0); }
void BM_Block512_FluidR3Organ(benchmark::State& state) { RunBlocks(state, FluidBank(), 19); }

// Arguments: voices, reverb and loudness on (1) or off (0).
BENCHMARK(BM_Block512_WriterBank)->ArgsProduct({{0, 16, 64, 256}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Block512_FluidR3Organ)->ArgsProduct({{0, 16, 64, 256}, {0, 1}})->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vstklm
