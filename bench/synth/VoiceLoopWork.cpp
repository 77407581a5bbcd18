#include "bench/synth/VoiceLoopWork.h"

#include <cmath>
#include <cstring>

#include "platform/ByteStream.h"
#include "synth/common/LookupTables.h"

namespace vstklm::bench {

namespace bw = bankwriter;

void EnsureTables() {
  static const bool built = [] {
    BuildEnvelopeTables();
    BuildVelocityCurve();
    return true;
  }();
  (void)built;
}

bw::Zone Zone(std::vector<bw::Generator> gens) {
  bw::Zone z;
  z.Gens = std::move(gens);
  return z;
}

/// A sample with a few harmonics, `seconds` long.
std::vector<int16_t> Tone(double seconds) {
  const size_t n = static_cast<size_t>(seconds * kRate);
  std::vector<int16_t> w(n);
  for (size_t i = 0; i < n; ++i) {
    const double p = 2.0 * 3.14159265358979 * 261.6 * static_cast<double>(i) / kRate;
    w[i] = static_cast<int16_t>(9000 * std::sin(p) + 4000 * std::sin(2 * p + 0.3) + 2000 * std::sin(5 * p));
  }
  return w;
}

std::unique_ptr<TSf2Riff> MakeBank(TVoiceKind kind) {
  bw::Bank b;
  bw::Sample s;
  s.Name = "tone";
  s.Points = Tone(kind == kOneShot ? 10.0 : 1.0);
  s.LoopStart = 1000;
  s.LoopEnd = static_cast<uint32_t>(s.Points.size() - 1000);
  b.Samples.push_back(s);
  std::vector<bw::Generator> gens;
  if (kind != kOneShot) gens.push_back(bw::Gen(sfgen::sampleModes, 1));
  if (kind == kModulated) {
    const std::vector<bw::Generator> mod = {
        bw::Gen(sfgen::initialFilterFc, 8000),   bw::Gen(sfgen::initialFilterQ, 60),
        bw::Gen(sfgen::vibLfoToPitch, 20),       bw::Gen(sfgen::freqVibLFO, -851),
        bw::Gen(sfgen::modLfoToPitch, 10),       bw::Gen(sfgen::modLfoToFilterFc, 1500),
        bw::Gen(sfgen::modLfoToVolume, 30),      bw::Gen(sfgen::freqModLFO, -1736),
        bw::Gen(sfgen::modEnvToPitch, 50),       bw::Gen(sfgen::modEnvToFilterFc, 3000),
        bw::Gen(sfgen::attackModEnv, -7973),     bw::Gen(sfgen::decayModEnv, 0),
        bw::Gen(sfgen::sustainModEnv, 500),
    };
    gens.insert(gens.end(), mod.begin(), mod.end());
  }
  if (kind == kVibrato) {
    const std::vector<bw::Generator> mod = {
        bw::Gen(sfgen::initialFilterFc, 9000),   bw::Gen(sfgen::vibLfoToPitch, 15),
        bw::Gen(sfgen::modLfoToVolume, 10),      bw::Gen(sfgen::modEnvToFilterFc, 2000),
        bw::Gen(sfgen::decayModEnv, -12000),     bw::Gen(sfgen::sustainModEnv, 1000),
    };
    gens.insert(gens.end(), mod.begin(), mod.end());
  }
  gens.push_back(bw::Gen(sfgen::sampleID, 0));
  bw::Instrument inst;
  inst.Name = "inst";
  inst.Zones.push_back(Zone(gens));
  b.Instruments.push_back(inst);
  bw::Preset p;
  p.Name = "p";
  p.Zones.push_back(Zone({bw::Gen(sfgen::instrument, 0)}));
  b.Presets.push_back(p);
  return std::make_unique<TSf2Riff>(std::make_unique<MemoryByteStream>(bw::BuildBank(b)), "bench.sf2");
}

TVoiceLoopWork::TVoiceLoopWork(TVoiceKind kind, int voices) : Count(voices) {
  EnsureTables();
  Bank = MakeBank(kind);
  RPresetData* preset = Bank->GetRPresetData(0, 0, false);
  Engine = std::make_unique<TBenchEngine>();
  TSynthEngine* e = Engine.get();
  e->Rate.samplesPerSec = kRate;
  e->FilterTables.Build(kRate);
  Initial.resize(static_cast<size_t>(voices));
  for (int i = 0; i < voices; ++i) {
    TNoteEvent& slot = e->Slots.NoteEvents[i];
    slot = TNoteEvent{};
    slot.Chnl = static_cast<uint8_t>(i % 16);
    slot.Note = static_cast<uint8_t>(62 + i % 5);
    slot.Vel = 100;
    slot.WKeyState = KEY_DOWN;
    e->Channels[slot.Chnl].TrackInfo.Breath = 43;
    if (e->Builder.CreateWave(&slot, preset, 43) != 1) return;
    Initial[static_cast<size_t>(i)] = slot;
    Initial[static_cast<size_t>(i)].WTRz = new WNoteWaveRec(slot.WTRz[0]);
  }
  e->Slots.NumNoteEvents = voices;
  Built = true;
}

TVoiceLoopWork::~TVoiceLoopWork() {
  for (auto& s : Initial) delete s.WTRz;
}

void TVoiceLoopWork::RenderBlock() {
  static const int restartBlocks = static_cast<int>(1.5 * kRate / kFrames);
  TSynthEngine* e = Engine.get();
  if (++Block == restartBlocks) {
    Block = 0;
    for (int i = 0; i < Count; ++i) {
      TNoteEvent& slot = e->Slots.NoteEvents[i];
      WNoteWaveRec* arr = slot.WTRz;
      std::memcpy(static_cast<void*>(arr), Initial[static_cast<size_t>(i)].WTRz, sizeof(WNoteWaveRec));
      slot = Initial[static_cast<size_t>(i)];
      slot.WTRz = arr;
      slot.nWTRz = 1;
    }
  }
  e->PlayNotes_Complete(kFrames);
}

}  // namespace vstklm::bench
