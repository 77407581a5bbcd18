// Cost of the voice loop per voice and output sample, and of building the
// voices of one note.
//
// The voices come from small banks made with the bank writer and are built
// by the engine itself, so they carry exactly what construction gives them:
//   plain     - a looping sample, fixed pitch a whole tone above its root
//               (fractional positions), no modulation;
//   modulated - the same with the filter at 8000 cents and 6 dB resonance,
//               vibrato 20 cents at 5 Hz, the modulation LFO (3 Hz) to pitch
//               10 cents, to cutoff 1500 cents and to volume 3 dB, and the
//               modulation envelope (10 ms attack, 1 s decay to 50 %) to
//               pitch 50 cents and cutoff 3000 cents;
//   oneshot   - a 10 s sample played once;
//   vibrato   - the looping sample as most instruments of a General MIDI
//               bank play it: vibrato 15 cents at the default rate, the
//               modulation LFO to volume 1 dB, the filter at 9000 cents
//               with the modulation envelope to cutoff 2000 cents, sustained.
// Every 1.5 s of audio the voices start again from their note-on state, so
// the measurement covers attack, decay and sustain alike. Voices are spread
// over the channels, one note slot each; 16 and 64 voices show the cost per
// voice when the filters of several voices run side by side, 1 voice the
// cost of a voice alone. `wide` chooses the 256-bit or the 128-bit vector
// forms (the results are the same bits). The counter s_per_voice_sample is
// the time per voice and output sample.
//
// The machine is shared: repeat (--benchmark_repetitions) and take the
// smallest figures; callgrind instruction counts are a stable second
// measure.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/ByteStream.h"
#include "soundfont/Sf2Riff.h"
#include "synth/SynthEngine.h"
#include "synth/VoiceKernels.h"
#include "synth/common/LookupTables.h"
#include "tools/bankwriter/BankWriter.h"

namespace vstklm {
namespace {

namespace bw = bankwriter;

enum TVoiceKind { kPlain = 0, kModulated = 1, kOneShot = 2, kVibrato = 3 };

constexpr uint32_t kRate = 44100;
constexpr uint32_t kFrames = 256;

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

/// Renders `voices` voices of one kind, each in its own note slot spread
/// over the channels, block after block.
void BM_VoiceLoop(benchmark::State& state) {
  EnsureTables();
  const auto kind = static_cast<TVoiceKind>(state.range(0));
  const int voices = static_cast<int>(state.range(1));
#ifdef VSTKLM_AVX2_KERNELS
  render::AllowAvx2Kernels(state.range(2) > 0);
  render::AllowAvx512Kernels(state.range(2) > 1);
#endif
  auto bank = MakeBank(kind);
  RPresetData* preset = bank->GetRPresetData(0, 0, false);
  auto e = std::make_unique<TSynthEngine>();
  e->samplesPerSec = kRate;
  e->BuildFilterTables(kRate);
  std::vector<TNoteEvent> initial(static_cast<size_t>(voices));
  for (int i = 0; i < voices; ++i) {
    TNoteEvent& slot = e->NoteEvents[i];
    slot = TNoteEvent{};
    slot.Chnl = static_cast<uint8_t>(i % 16);
    slot.Note = static_cast<uint8_t>(62 + i % 5);
    slot.Vel = 100;
    slot.WKeyState = KEY_DOWN;
    e->TrackInfo[slot.Chnl].Breath = 43;
    if (e->CreateWave(&slot, preset) != 1) {
      state.SkipWithError("no voice built");
      return;
    }
    initial[static_cast<size_t>(i)] = slot;
    initial[static_cast<size_t>(i)].WTRz = new WNoteWaveRec(slot.WTRz[0]);
  }
  e->NumNoteEvents = voices;
  e->sample_Frames = kFrames;
  const int restartBlocks = static_cast<int>(1.5 * kRate / kFrames);
  int block = 0;
  for (auto _ : state) {
    if (++block == restartBlocks) {
      block = 0;
      for (int i = 0; i < voices; ++i) {
        TNoteEvent& slot = e->NoteEvents[i];
        WNoteWaveRec* arr = slot.WTRz;
        std::memcpy(static_cast<void*>(arr), initial[static_cast<size_t>(i)].WTRz, sizeof(WNoteWaveRec));
        slot = initial[static_cast<size_t>(i)];
        slot.WTRz = arr;
        slot.nWTRz = 1;
      }
    }
    e->PlayNotes_Complete();
    benchmark::DoNotOptimize(e->chnlBufL[0][0]);
  }
  state.counters["s_per_voice_sample"] = benchmark::Counter(
      static_cast<double>(voices) * kFrames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  for (auto& s : initial) delete s.WTRz;
#ifdef VSTKLM_AVX2_KERNELS
  render::AllowAvx2Kernels(true);
  render::AllowAvx512Kernels(true);
#endif
}
// wide: 0 = the 128-bit vector forms every x86-64 processor has, 1 = the
// 256-bit forms, 2 = the widest the processor has (the 512-bit forms of
// the powers and the mixing where it has them; what the instrument uses).
BENCHMARK(BM_VoiceLoop)
    ->ArgNames({"kind", "voices", "wide"})
    ->ArgsProduct({{kPlain, kModulated, kOneShot, kVibrato}, {1, 16, 64}, {0, 1, 2}});

/// A block with no voice: clearing the channel buffers.
void BM_EmptyBlock(benchmark::State& state) {
  EnsureTables();
  auto e = std::make_unique<TSynthEngine>();
  e->sample_Frames = kFrames;
  for (auto _ : state) {
    e->PlayNotes_Complete();
    benchmark::DoNotOptimize(e->chnlBufL[0][0]);
  }
}
BENCHMARK(BM_EmptyBlock);

/// Building the voices of one note: a preset of two layered zones over
/// instruments of sixteen key splits each, with a global zone and a
/// controller modulator per zone; each note pairs two zones.
void BM_CreateWave(benchmark::State& state) {
  EnsureTables();
  bw::Bank b;
  bw::Sample s;
  s.Name = "tone";
  s.Points = Tone(0.5);
  s.LoopStart = 1000;
  s.LoopEnd = 20000;
  b.Samples.push_back(s);
  for (int layer = 0; layer < 2; ++layer) {
    bw::Instrument inst;
    inst.Name = std::string(1, static_cast<char>('a' + layer));
    inst.Zones.push_back(Zone({bw::Gen(sfgen::releaseVolEnv, -2000), bw::Gen(sfgen::attackVolEnv, -9000),
                               bw::Gen(sfgen::vibLfoToPitch, 10)}));
    for (int split = 0; split < 16; ++split) {
      bw::Zone z = Zone({bw::Range(sfgen::keyRange, static_cast<uint8_t>(split * 8), static_cast<uint8_t>(split * 8 + 7)),
                         bw::Gen(sfgen::sampleModes, 1), bw::Gen(sfgen::overridingRootKey, static_cast<int16_t>(split * 8 + 4)),
                         bw::Gen(sfgen::initialFilterFc, 9000), bw::Gen(sfgen::pan, layer == 0 ? -200 : 200),
                         bw::Gen(sfgen::sampleID, 0)});
      z.Mods.push_back({bw::ModSource(74, true), sfgen::initialFilterFc, 2400, 0, 0});
      inst.Zones.push_back(z);
    }
    b.Instruments.push_back(inst);
  }
  bw::Preset p;
  p.Name = "p";
  p.Zones.push_back(Zone({bw::Gen(sfgen::instrument, 0)}));
  p.Zones.push_back(Zone({bw::Gen(sfgen::instrument, 1)}));
  b.Presets.push_back(p);
  TSf2Riff bank(std::make_unique<MemoryByteStream>(bw::BuildBank(b)), "bench.sf2");
  RPresetData* preset = bank.GetRPresetData(0, 0, false);
  auto e = std::make_unique<TSynthEngine>();
  e->samplesPerSec = kRate;
  e->BuildFilterTables(kRate);
  TNoteEvent slot = {};
  int key = 36;
  int voices = 0;
  for (auto _ : state) {
    slot.Note = static_cast<uint8_t>(key);
    slot.Vel = 100;
    voices = e->CreateWave(&slot, preset);
    benchmark::DoNotOptimize(slot.WTRz);
    if (++key > 96) key = 36;
  }
  delete[] slot.WTRz;
  state.counters["voices_per_note"] = voices;
  state.counters["s_per_note"] =
      benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CreateWave);

}  // namespace
}  // namespace vstklm
