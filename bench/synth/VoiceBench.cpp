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
// cost of a voice alone. `level` chooses the vector forms (the results are
// the same bits). The counter s_per_voice_sample is
// the time per voice and output sample.
//
// The machine is shared: repeat (--benchmark_repetitions) and take the
// smallest figures; callgrind instruction counts are a stable second
// measure.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/synth/VoiceLoopWork.h"
#include "platform/ByteStream.h"
#include "soundfont/Sf2Riff.h"
#include "synth/SynthEngine.h"
#include "synth/simd/VectorLevel.h"
#include "tools/bankwriter/BankWriter.h"

namespace vstklm {
namespace bench {
namespace {

namespace bw = bankwriter;

/// Renders `voices` voices of one kind, each in its own note slot spread
/// over the channels, block after block.
void BM_VoiceLoop(benchmark::State& state) {
  const auto kind = static_cast<TVoiceKind>(state.range(0));
  const int voices = static_cast<int>(state.range(1));
  simd::LimitVectorLevel(static_cast<simd::TVectorLevel>(state.range(2)));
  {
    TVoiceLoopWork work(kind, voices);
    if (!work.Ready()) {
      state.SkipWithError("no voice built");
    } else {
      for (auto _ : state) {
        work.RenderBlock();
        benchmark::DoNotOptimize(work.Probe());
      }
      state.counters["s_per_voice_sample"] = benchmark::Counter(
          static_cast<double>(voices) * kFrames,
          benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }
  }
  simd::LimitVectorLevel(simd::TVectorLevel::Avx512);
}
// level: 0 = the plain forms, 1 = the 128-bit vector forms every x86-64
// processor has, 2 = the 256-bit forms, 3 = the 512-bit forms (each where
// the processor has it, else the widest below; the widest is what the
// instrument uses).
BENCHMARK(BM_VoiceLoop)
    ->ArgNames({"kind", "voices", "level"})
    ->ArgsProduct({{kPlain, kModulated, kOneShot, kVibrato}, {1, 16, 64}, {0, 1, 2, 3}});

/// A block with no voice: clearing the channel buffers.
void BM_EmptyBlock(benchmark::State& state) {
  EnsureTables();
  auto e = std::make_unique<TBenchEngine>();
  for (auto _ : state) {
    e->PlayNotes_Complete(kFrames);
    benchmark::DoNotOptimize(e->Buffers.chnlBufL[0][0]);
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
  auto e = std::make_unique<TBenchEngine>();
  e->Rate.samplesPerSec = kRate;
  e->FilterTables.Build(kRate);
  TNoteEvent slot = {};
  int key = 36;
  int voices = 0;
  for (auto _ : state) {
    slot.Note = static_cast<uint8_t>(key);
    slot.Vel = 100;
    voices = e->Builder.CreateWave(&slot, preset, e->Channels[slot.Chnl].TrackInfo.Breath);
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
}  // namespace bench
}  // namespace vstklm
