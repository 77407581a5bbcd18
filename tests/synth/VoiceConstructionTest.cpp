// Voice construction on small banks made with the bank writer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "SynthTestMain.h"
#include "platform/ByteStream.h"
#include "soundfont/Sf2Riff.h"
#include "tools/bankwriter/BankWriter.h"

namespace vstklm {
namespace {

namespace bw = bankwriter;
using bw::Gen;
using bw::Range;

bw::Zone Z(std::vector<bw::Generator> gens, std::vector<bw::Modulator> mods = {}) {
  bw::Zone z;
  z.Gens = std::move(gens);
  z.Mods = std::move(mods);
  return z;
}
bw::Instrument I(const char* name, std::vector<bw::Zone> zones) {
  bw::Instrument i;
  i.Name = name;
  i.Zones = std::move(zones);
  return i;
}
/// Preset "p", bank 0, program 0.
bw::Preset P(std::vector<bw::Zone> zones) {
  bw::Preset p;
  p.Name = "p";
  p.Zones = std::move(zones);
  return p;
}

/// One preset (bank 0, program 0) over instruments and samples built by
/// the test, read from memory, with an engine at 44100 Hz.
class ConstructionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    E = test::MakeEngine(44100);
    E->Channels[0].TrackInfo.Breath = 43;  // neutral: LFO rates as the zone gives them
  }

  /// A 2000-point sine sample with a loop 100..1900.
  static bw::Sample Sine(const char* name = "sine", uint8_t key = 60) {
    bw::Sample s;
    s.Name = name;
    s.Points = bw::MakeSine(2000, 100);
    s.LoopStart = 100;
    s.LoopEnd = 1900;
    s.OriginalKey = key;
    return s;
  }

  void Load(const bw::Bank& b) {
    Bank = std::make_unique<TSf2Riff>(std::make_unique<MemoryByteStream>(bw::BuildBank(b)), "test.sf2");
    ASSERT_EQ(Bank->FileType, kSf2Bank);
    ASSERT_GE(Bank->numPresets, 1);
    Preset = &Bank->Presets[0];
  }

  /// Builds the voices of key/velocity on channel 0 into `Slot`.
  int Play(int key, int vel, int channel = 0) {
    delete[] Slot.WTRz;
    Slot = TNoteEvent{};
    Slot.Chnl = static_cast<uint8_t>(channel);
    Slot.Note = static_cast<uint8_t>(key);
    Slot.Vel = static_cast<uint8_t>(vel);
    Slot.WKeyState = KEY_DOWN;
    return E->Builder.CreateWave(&Slot, Preset, E->Channels[Slot.Chnl].TrackInfo.Breath);
  }

  /// The one voice of a one-zone bank whose instrument zone has `gens`.
  const WNoteWaveRec& OneVoice(std::vector<bw::Generator> gens, int key = 60, int vel = 127,
                               std::vector<bw::Modulator> mods = {}) {
    bw::Bank b;
    b.Samples.push_back(Sine());
    gens.push_back(Gen(sfgen::sampleID, 0));
    b.Instruments.push_back(I("inst", {Z(gens, mods)}));
    b.Presets.push_back(P({Z({Gen(sfgen::instrument, 0)})}));
    Load(b);
    EXPECT_EQ(Play(key, vel), 1);
    return Slot.WTRz[0];
  }

  void TearDown() override { delete[] Slot.WTRz; }

  std::unique_ptr<test::TBareEngine> E;
  std::unique_ptr<TSf2Riff> Bank;
  RPresetData* Preset = nullptr;
  TNoteEvent Slot = {};
};

TEST_F(ConstructionTest, FreshVoiceStartsAtZeroWithItsSampleWindow) {
  const WNoteWaveRec& v = OneVoice({Gen(sfgen::sampleModes, 1), Gen(sfgen::startAddrsOffset, 40)});
  EXPECT_TRUE(v.WHasSound);
  EXPECT_EQ(v.Wf, 40 * 32768);
  EXPECT_EQ(v.WVolEnv.Envelope, 0.0f);
  EXPECT_EQ(v.WModEnv.Envelope, 0.0f);
  // Velocity 127 through the default velocity-to-cutoff modulator.
  EXPECT_EQ(v.WFilterFc, 13489);
  EXPECT_EQ(v.WFilterFcNew, 13489);
  EXPECT_EQ(v.WVibLFOTick, 0u);
  EXPECT_EQ(v.WSize, 2000u);
  EXPECT_EQ(v.WLoopType, 1);
  EXPECT_EQ(v.WSLoop, 100);
  EXPECT_EQ(v.WELoop, 1899);
  EXPECT_EQ(v.WShiftFactor0, 1.0f);  // root key 60, same rate
  EXPECT_EQ(v.WcShiftFactor, 32768u);
  EXPECT_EQ(v.WShiftFactorOld, 1000000.0f);
  EXPECT_EQ(Slot.WKeyState, KEY_DOWN);
  EXPECT_EQ(Slot.nWTRz, 1);
}

TEST_F(ConstructionTest, PresetRangesFromTheZoneInstrumentRangesWithGlobalFallback) {
  bw::Bank b;
  b.Samples.push_back(Sine());
  // Instrument: global zone with key range 40..70, then a zone without
  // its own range (falls back) and one with 65..127 of its own.
  b.Instruments.push_back(I("inst",
                           {Z({Range(sfgen::keyRange, 40, 70)}),
                            Z({Gen(sfgen::sampleID, 0)}),
                            Z({Range(sfgen::keyRange, 65, 127), Gen(sfgen::sampleID, 0)})}));
  // Preset: a global zone whose key range must not be consulted, and one
  // zone for key 60 only.
  b.Presets.push_back(P({Z({Range(sfgen::keyRange, 0, 10)}),
                        Z({Range(sfgen::keyRange, 60, 60), Gen(sfgen::instrument, 0)})}));
  Load(b);
  EXPECT_EQ(Play(60, 100), 1);
  EXPECT_EQ(Play(59, 100), 0);
  EXPECT_EQ(Slot.WTRz, nullptr);
  EXPECT_EQ(Slot.nWTRz, 0);
  EXPECT_EQ(Play(5, 100), 0);  // the preset global zone's range plays nothing
}

TEST_F(ConstructionTest, VoicesInPresetZoneThenInstrumentZoneOrder) {
  bw::Bank b;
  for (uint8_t k : {50, 51, 52, 53}) b.Samples.push_back(Sine("s", k));
  b.Instruments.push_back(I("a", {Z({Gen(sfgen::sampleID, 0)}), Z({Gen(sfgen::sampleID, 1)})}));
  b.Instruments.push_back(I("b", {Z({Gen(sfgen::sampleID, 2)}), Z({Gen(sfgen::sampleID, 3)})}));
  b.Presets.push_back(P({Z({Gen(sfgen::instrument, 0)}), Z({Gen(sfgen::instrument, 1)})}));
  Load(b);
  ASSERT_EQ(Play(60, 100), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Slot.WTRz[i].WOriginKey, 50 + i) << i;
}

TEST_F(ConstructionTest, FixedVelocityCarriesIntoLaterZones) {
  bw::Bank b;
  b.Samples.push_back(Sine());
  b.Instruments.push_back(I("fixed", {Z({Gen(sfgen::velocity, 20), Gen(sfgen::sampleID, 0)})}));
  b.Instruments.push_back(I("soft", {Z({Range(sfgen::velRange, 0, 30), Gen(sfgen::sampleID, 0)})}));
  b.Presets.push_back(P({Z({Gen(sfgen::instrument, 0)}),
                        Z({Range(sfgen::velRange, 0, 30), Gen(sfgen::instrument, 1)})}));
  Load(b);
  EXPECT_EQ(Play(60, 100), 2);
  EXPECT_EQ(Slot.Vel, 20);
}

TEST_F(ConstructionTest, LevelsPanAndLfoRates) {
  {
    const WNoteWaveRec& v = OneVoice({Gen(sfgen::initialAttenuation, 200)}, 60, 127);
    // 10^(-0.4), times the default velocity curve at 127 (1 cB).
    EXPECT_NEAR(v.WAttenuation0, std::pow(10.0, -0.4) * std::pow(10.0, -1.0 / 200), 1e-6);
    EXPECT_EQ(v.WAttenuation, v.WAttenuation0);
  }
  {
    // A velocity-to-attenuation modulator of amount 0 replaces the default
    // one and leaves the gain from initialAttenuation alone.
    const bw::Modulator zeroVel{bw::ModSource(2, false, 1, true), sfgen::initialAttenuation, 0, 0, 0};
    const WNoteWaveRec& v = OneVoice({Gen(sfgen::initialAttenuation, 200)}, 60, 64, {zeroVel});
    EXPECT_NEAR(v.WAttenuation0, 0.398107, 1e-5);
  }
  {
    const WNoteWaveRec& v = OneVoice({Gen(sfgen::pan, 250)});
    EXPECT_FLOAT_EQ(v.WLpan, 0.25f);
    EXPECT_FLOAT_EQ(v.WRpan, 0.75f);
    EXPECT_FLOAT_EQ(v.WVolumeL, 0.25f * v.WAttenuation);
  }
  // Breath 43 leaves the LFO rates as given, breath 0 makes them a quarter.
  const uint32_t full = static_cast<uint32_t>(std::nearbyint(8.176f * 131072000.0 / 44100));
  EXPECT_EQ(OneVoice({}).WVibLFOfactor, full);
  EXPECT_EQ(OneVoice({}).WModLFOfactor, full);
  E->Channels[0].TrackInfo.Breath = 0;
  const uint32_t quarter = static_cast<uint32_t>(std::nearbyint(static_cast<float>(8.176f * 0.25) * 131072000.0 / 44100));
  EXPECT_EQ(OneVoice({}).WVibLFOfactor, quarter);
  EXPECT_EQ(OneVoice({}).WModLFOfactor, quarter);
}

TEST_F(ConstructionTest, EnvelopeTimesAndTheirLimits) {
  {
    const WNoteWaveRec& v = OneVoice({Gen(sfgen::holdVolEnv, 0), Gen(sfgen::attackVolEnv, -12000)});
    EXPECT_EQ(v.WVolEnv.Delay, 0u);  // -12000 timecents: under 1 ms
    EXPECT_EQ(v.WVolEnv.Attack, 44u);  // 1 ms
    EXPECT_EQ(v.WVolEnv.AttackStep, -1);
    EXPECT_EQ(v.WVolEnv.Hold, v.WVolEnv.Attack + 44100u);  // one second
    EXPECT_EQ(v.WVolEnv.iHold, 0);
  }
  {
    // 5000 + 1200 * (60 - 0) reaches past 32767: counts as 0, one second.
    const WNoteWaveRec& v =
        OneVoice({Gen(sfgen::holdVolEnv, 5000), Gen(sfgen::keynumToVolEnvHold, 1200)}, 0);
    EXPECT_EQ(v.WVolEnv.Hold, v.WVolEnv.Attack + 44100u);
  }
  {
    const WNoteWaveRec& v = OneVoice({Gen(sfgen::decayVolEnv, 8000), Gen(sfgen::releaseVolEnv, 8000),
                                      Gen(sfgen::attackVolEnv, 0)});
    EXPECT_EQ(v.WVolEnv.DecayStep, 1176);  // held at 40 s
    EXPECT_EQ(v.WVolEnv.Release, 441000u);  // held at 10 s
    EXPECT_EQ(v.WVolEnv.ReleaseStep, 294);
    EXPECT_EQ(v.WVolEnv.Attack, 44100u);  // 0 timecents: one second, stepped
    EXPECT_EQ(v.WVolEnv.AttackStep, 88);
    EXPECT_EQ(v.WVolEnv.CountStep, 88);
  }
  {
    // Times under 1 ms become 1 ms.
    const WNoteWaveRec& v = OneVoice({Gen(sfgen::decayVolEnv, -11990), Gen(sfgen::releaseVolEnv, -11990),
                                      Gen(sfgen::attackVolEnv, -11990)});
    EXPECT_EQ(v.WVolEnv.Attack, 44u);
    EXPECT_EQ(v.WVolEnv.Release, 44u);
    EXPECT_EQ(v.WVolEnv.ReleaseStep, -34);
    EXPECT_EQ(v.WVolEnv.DecayStep, -34);
  }
  {
    const WNoteWaveRec& v = OneVoice({Gen(sfgen::sustainVolEnv, 200), Gen(sfgen::sustainModEnv, 250)});
    EXPECT_NEAR(v.WVolEnv.Sustain, 0.1, 1e-6);
    EXPECT_EQ(v.WModEnv.Sustain, 0.75f);
  }
}

TEST_F(ConstructionTest, LoopModesAndPlayToEnd) {
  EXPECT_EQ(OneVoice({Gen(sfgen::sampleModes, 3)}).WLoopType, 3);
  EXPECT_EQ(OneVoice({}).WLoopType, 0);
  const WNoteWaveRec& v = OneVoice({Gen(sfgen::sampleModes, 1), Gen(sfgen::playSampleToEnd, 1)});
  EXPECT_TRUE(v.WplaySampleToEnd);
  EXPECT_EQ(v.WLoopType, 0);
}

TEST_F(ConstructionTest, ReadsStayInsideTheSampleData) {
  // A negative start, end offsets past the data and a loop end past the
  // data are held inside the sample's 2000 frames.
  const WNoteWaveRec& v = OneVoice({Gen(sfgen::sampleModes, 1), Gen(sfgen::startAddrsOffset, -500),
                                    Gen(sfgen::endAddrsOffset, 3000), Gen(sfgen::endloopAddrsOffset, 5000)});
  EXPECT_EQ(v.Wf, 0);
  EXPECT_EQ(v.WSize, 2000u);
  EXPECT_EQ(v.WELoop, 1999);
  // A start within 100 frames of the end plays from the start.
  EXPECT_EQ(OneVoice({Gen(sfgen::startAddrsOffset, 1950)}).Wf, 0);
  // End offsets that cut the whole sample leave nothing to read.
  EXPECT_EQ(OneVoice({Gen(sfgen::endAddrsCoarseOffset, -1)}).WSize, 0u);
}

TEST_F(ConstructionTest, SamplesWithoutDataBuildNoVoice) {
  bw::Bank b;
  b.Samples.push_back(Sine());
  b.Samples.push_back(Sine("rom"));
  b.Samples.back().Type = 0x8000;  // ROM sample: no rate, no data here
  b.Instruments.push_back(I("i", {Z({Gen(sfgen::sampleID, 1)}), Z({Gen(sfgen::sampleID, 0)})}));
  b.Presets.push_back(P({Z({Gen(sfgen::instrument, 0)})}));
  Load(b);
  ASSERT_EQ(Play(60, 100), 1);
  EXPECT_NE(Slot.WTRz[0].WSize, 0u);

  // A bank file that has gone away: its samples cannot be loaded.
  const std::string path = ::testing::TempDir() + "vanishing.sf2";
  ASSERT_TRUE(bw::WriteBank(b, path));
  Bank = std::make_unique<TSf2Riff>(path);
  Preset = &Bank->Presets[0];
  std::remove(path.c_str());
  EXPECT_EQ(Play(60, 100), 0);
  EXPECT_EQ(Slot.WTRz, nullptr);
}

TEST_F(ConstructionTest, AtMostAThousandVoicesPerNote) {
  bw::Bank b;
  b.Samples.push_back(Sine());
  bw::Instrument inst = I("many", {});
  for (int i = 0; i < 400; ++i) inst.Zones.push_back(Z({Gen(sfgen::sampleID, 0)}));
  b.Instruments.push_back(inst);
  b.Presets.push_back(P({Z({Gen(sfgen::instrument, 0)}), Z({Gen(sfgen::instrument, 0)}),
                        Z({Gen(sfgen::instrument, 0)})}));
  Load(b);
  EXPECT_EQ(Play(60, 100), kMaxVoicesPerNote);
  EXPECT_EQ(Slot.nWTRz, kMaxVoicesPerNote);
  EXPECT_TRUE(Slot.WTRz[kMaxVoicesPerNote - 1].WHasSound);
}

TEST_F(ConstructionTest, DefaultModulatorsReachTheVoice) {
  const WNoteWaveRec& v = OneVoice({}, 60, 64);
  EXPECT_EQ(v.WFilterFc, 12308);  // velocity 64: 13508 - 1200
  EXPECT_EQ(v.WFilterFc0, 12308);
  EXPECT_TRUE(v.WlpFilter.defined);
  EXPECT_EQ(v.WlpFilter.c, E->FilterTables.RowC(0)[12308 - 1500]);
  EXPECT_NEAR(v.WAttenuation0, std::pow(10.0, -120.0 / 200), 1e-6);
  EXPECT_EQ(v.numCCModulators, 3);  // modulation wheel, pressure, pitch wheel
}

}  // namespace
}  // namespace vstklm
