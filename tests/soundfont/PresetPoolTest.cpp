// Building the preset, instrument and sample tables: sorting, bank
// numbers, global zones, generator rules, quantisation, modulators, loops
// and sample loading.
#include <gtest/gtest.h>


#include "soundfont/GeneratorQuantise.h"
#include "tests/soundfont/BankTestSupport.h"

namespace vstklm::testing {
namespace {

using bw::Gen;
using bw::Range;

std::vector<std::pair<int, int>> BankProgramOrder(const TSf2Riff& bank) {
  std::vector<std::pair<int, int>> out;
  for (int i = 0; i < bank.numPresets; ++i) out.emplace_back(bank.Presets[i].Bank, bank.Presets[i].Preset);
  return out;
}

TEST_F(BankTest, PresetsAreSortedByBankThenProgram) {
  auto bank = Load(SmallBank({{"d", 128, 0}, {"five", 0, 5}, {"zero", 0, 0}, {"b1", 1, 2}, {"three", 0, 3},
                              {"high", 200, 1}, {"d2", 128, 35}}));
  EXPECT_EQ(BankProgramOrder(*bank),
            (std::vector<std::pair<int, int>>{{0, 0}, {0, 3}, {0, 5}, {1, 2}, {128, 0}, {128, 35}, {200, 1}}));
  EXPECT_EQ(bank->Presets[0].Name, "zero");
  EXPECT_EQ(bank->Presets[0].Riff, bank.get());
}

TEST_F(BankTest, BankNumbersAboveAByteAreShifted) {
  auto bank = Load(SmallBank({{"a", 16384, 1}, {"b", 300, 2}, {"c", 128, 3}, {"d", 255, 4}, {"e", 0, 0x105}}));
  std::map<std::string, std::pair<int, int>> got;
  for (int i = 0; i < bank->numPresets; ++i)
    got[bank->Presets[i].Name] = {bank->Presets[i].Bank, bank->Presets[i].Preset};
  EXPECT_EQ(got["a"], std::make_pair(128, 1));
  EXPECT_EQ(got["b"], std::make_pair(2, 2));
  EXPECT_EQ(got["c"], std::make_pair(128, 3));
  EXPECT_EQ(got["d"], std::make_pair(255, 4));
  EXPECT_EQ(got["e"], std::make_pair(0, 5));  // program: low byte
}

TEST_F(BankTest, GlobalZonesAreDetected) {
  bw::Bank b = SmallBank({});
  b.Instruments.push_back({"with global", {bw::Zone{{Gen(sfgen::pan, 100)}}, SampleZone(0), SampleZone(0)}});
  b.Instruments.push_back({"no zones", {}});
  bw::Preset withGlobal{"g", 0, 0, {bw::Zone{{Gen(sfgen::pan, 50)}}, InstZone(1)}};
  bw::Preset without{"n", 0, 1, {InstZone(0), InstZone(1)}};
  b.Presets = {withGlobal, without};
  auto bank = Load(b);

  EXPECT_EQ(bank->Presets[0].numSplits, 2);  // bag count
  EXPECT_TRUE(PZone(*bank, 0, 0).Gens[sfgen::pan].Defined);
  EXPECT_EQ(PZone(*bank, 0, 0).Inst, nullptr);
  EXPECT_EQ(PZone(*bank, 0, 1).Inst, &bank->Insts[1]);

  EXPECT_EQ(bank->Presets[1].numSplits, 3);  // bag count + 1
  const RPresetGenList& empty = PZone(*bank, 1, 0);
  EXPECT_EQ(empty.numGens, 0);
  EXPECT_EQ(empty.Inst, nullptr);
  EXPECT_EQ(empty.KeyHi, 0);  // an added global zone has all ranges 0
  EXPECT_EQ(PZone(*bank, 1, 1).Inst, &bank->Insts[0]);
  EXPECT_EQ(PZone(*bank, 1, 1).KeyHi, 127);

  EXPECT_EQ(bank->Insts[0].numSplits, 2);
  EXPECT_EQ(bank->Insts[1].numSplits, 3);
  EXPECT_TRUE(IZone(*bank, 1, 0).Gens[sfgen::pan].Defined);
  EXPECT_EQ(IZone(*bank, 1, 0).Sample, nullptr);
  EXPECT_EQ(IZone(*bank, 1, 2).Sample, &bank->AllSamples[0]);
  EXPECT_EQ(bank->Insts[2].numSplits, 1);  // one empty global zone
  EXPECT_EQ(bank->Insts[2].Name, "no zones");
}

TEST_F(BankTest, InstrumentGeneratorRules) {
  bw::Bank b = SmallBank({{"p", 0, 0}}, 2);  // numSmpls 3: index 2 is the terminal record
  b.Instruments[0].Zones = {
      SampleZone(2, {Gen(sfgen::pan, 10)}),                                      // terminal sampleID
      SampleZone(1, {Range(sfgen::velRange, 0, 127), Gen(sfgen::coarseTune, 3)}),  // full velRange
      SampleZone(0, {Range(sfgen::velRange, 20, 200), Gen(sfgen::startloopAddrsOffset, 0),
                     Gen(sfgen::endloopAddrsOffset, 4), Gen(70, 1), Gen(sfgen::pan, 5), Gen(sfgen::pan, -7)}),
      SampleZone(0, {Range(sfgen::keyRange, 200, 3), Gen(sfgen::initialFilterFc, 13508)}),
  };
  auto bank = Load(b);
  const RInstGenList& z1 = IZone(*bank, 0, 1);
  EXPECT_EQ(z1.Sample, nullptr);
  EXPECT_FALSE(z1.Gens[sfgen::sampleID].Defined);
  EXPECT_EQ(z1.numGens, 1);

  const RInstGenList& z2 = IZone(*bank, 0, 2);
  EXPECT_FALSE(z2.Gens[sfgen::velRange].Defined);
  EXPECT_EQ(z2.Sample, &bank->AllSamples[1]);
  EXPECT_EQ(z2.numGens, 2);

  const RInstGenList& z3 = IZone(*bank, 0, 3);
  EXPECT_EQ(z3.Gens[sfgen::velRange].Value, 20 | (127 << 8));
  EXPECT_FALSE(z3.Gens[sfgen::startloopAddrsOffset].Defined);
  EXPECT_EQ(z3.Gens[sfgen::endloopAddrsOffset].Value, 4);
  EXPECT_EQ(z3.Gens[sfgen::pan].Value, -7);  // the later value wins and counts once
  EXPECT_EQ(z3.numGens, 4);                  // velRange, endloop, pan, sampleID

  const RInstGenList& z4 = IZone(*bank, 0, 4);
  EXPECT_EQ(static_cast<uint16_t>(z4.Gens[sfgen::keyRange].Value), 200 | (3 << 8));  // stored as it is
  EXPECT_EQ(z4.Gens[sfgen::initialFilterFc].Value, 13508);  // defaults stay at instrument level
}

TEST_F(BankTest, PresetGeneratorRules) {
  bw::Bank b = SmallBank({});
  b.Presets.push_back({"p", 0, 0,
                       {InstZone(0, {Range(sfgen::keyRange, 0, 127), Range(sfgen::velRange, 10, 90),
                                     Gen(sfgen::initialFilterFc, 13508), Gen(sfgen::pan, 0), Gen(sfgen::pan, 30),
                                     Gen(sfgen::pan, 40), Gen(sfgen::sampleModes, -1), Gen(59, 3),
                                     Gen(sfgen::attackVolEnv, 4336), Gen(sfgen::initialFilterFc, 20000)})}});
  auto bank = Load(b);
  const RPresetGenList& z = PZone(*bank, 0, 1);
  EXPECT_FALSE(z.Gens[sfgen::keyRange].Defined);
  EXPECT_EQ(z.KeyLo, 0);
  EXPECT_EQ(z.KeyHi, 127);
  EXPECT_EQ(z.VelLo, 10);
  EXPECT_EQ(z.VelHi, 90);
  EXPECT_EQ(z.Gens[sfgen::pan].Value, 40);
  EXPECT_FALSE(z.Gens[sfgen::sampleModes].Defined);
  EXPECT_EQ(z.Gens[sfgen::attackVolEnv].Value, 4336);                 // not quantised
  EXPECT_EQ(z.Gens[sfgen::initialFilterFc].Value, 20000);             // not clamped
  EXPECT_EQ(z.numGens, 6);  // velRange, pan twice, attack, cutoff, instrument
  EXPECT_EQ(z.Inst, &bank->Insts[0]);
}

TEST_F(BankTest, PresetZoneWithBadInstrumentIndexHasNoInstrument) {
  bw::Bank b = SmallBank({});
  b.Presets.push_back({"p", 0, 0, {InstZone(0), InstZone(1), InstZone(0xFFFF), bw::Zone{{Gen(sfgen::pan, 4)}}}});
  auto bank = Load(b);
  ASSERT_EQ(bank->Presets[0].numSplits, 5);
  EXPECT_EQ(PZone(*bank, 0, 1).Inst, &bank->Insts[0]);
  for (int z : {2, 3, 4}) {
    EXPECT_EQ(PZone(*bank, 0, z).Inst, nullptr) << z;
    EXPECT_FALSE(PZone(*bank, 0, z).Gens[sfgen::instrument].Defined) << z;
  }
}

struct QuantCase {
  uint8_t Gen;
  int16_t In;
  int16_t Out;
};

TEST_F(BankTest, TimeAndFrequencyGeneratorsAreQuantised) {
  const QuantCase cases[] = {
      {sfgen::initialFilterFc, 4336, 4337}, {sfgen::initialFilterFc, 13500, 13500},
      {sfgen::initialFilterFc, 100, 1500},  {sfgen::releaseVolEnv, 4500, 4499},
      {sfgen::attackVolEnv, -12000, -12000}, {sfgen::attackVolEnv, -13000, -12000},
      {sfgen::freqVibLFO, 5000, 4500},       {sfgen::freqModLFO, -16000, -16000},
      {sfgen::decayModEnv, 0, 0},            {sfgen::sustainVolEnv, 1234, 1234},
      {sfgen::holdVolEnv, 5001, 5000},       {sfgen::pan, 4336, 4336},
  };
  bw::Bank b = SmallBank({{"p", 0, 0}});
  b.Instruments[0].Zones.clear();
  for (const QuantCase& c : cases) b.Instruments[0].Zones.push_back(SampleZone(0, {Gen(c.Gen, c.In)}));
  auto bank = Load(b);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const RGenSlot& slot = IZone(*bank, 0, static_cast<int>(i) + 1).Gens[cases[i].Gen];
    EXPECT_TRUE(slot.Defined);
    EXPECT_EQ(slot.Value, cases[i].Out) << "generator " << int(cases[i].Gen) << " value " << cases[i].In;
    EXPECT_EQ(QuantiseGenerator(cases[i].Gen, cases[i].In), cases[i].Out);
  }
}

TEST(GeneratorQuantise, KeepsFourSignificantDigitsAcrossTheRange) {
  // Every value maps to one whose time, written with four digits, is the
  // same; quantising twice changes nothing.
  for (int v = -12000; v <= 8000; v += 7) {
    int16_t q = QuantiseGenerator(sfgen::decayVolEnv, static_cast<int16_t>(v));
    EXPECT_LE(std::abs(q - v), 1) << v;
    EXPECT_EQ(QuantiseGenerator(sfgen::decayVolEnv, q), q) << v;
  }
}

TEST(ModSourceDecoding, GivesSourceAndCurveCodes) {
  struct Case {
    uint16_t Op;
    uint8_t Source, Curve;
  } cases[] = {
      {0x0081, 129, 0}, {0x0502, 2, 5}, {0x020E, 14, 2}, {0x0D0A, 10, 13}, {0x0F03, 3, 15},
      {0x1302, 2, 0},  // type 4 is no curve
      {0xFFFF, 255, 0},
  };
  for (const Case& c : cases) {
    TModSourceCode d = DecodeModSource(c.Op);
    EXPECT_EQ(d.Source, c.Source) << std::hex << c.Op;
    EXPECT_EQ(d.Curve, c.Curve) << std::hex << c.Op;
  }
}

bw::Modulator Mod(uint16_t src, uint16_t dest, int16_t amount, uint16_t amtSrc = 0) {
  return {src, dest, amount, amtSrc, 0};
}

TEST_F(BankTest, ZoneModulatorsAreDeduplicatedAndLinksDropped) {
  bw::Bank b = SmallBank({});
  std::vector<bw::Modulator> mods = {
      Mod(0x0081, 6, 10),            // controller 1 -> vibrato depth
      Mod(0x0502, 48, 300),          // velocity -> attenuation
      Mod(0x0081, 6, 20),            // same route: replaces the first
      Mod(0x0081, 0x8000 | 1, 5),    // link destination: dropped
      Mod(0x0081, 59, 5),            // unknown destination: dropped
      Mod(0x0081, 6, 30, 0x0002),    // other amount source: distinct
  };
  b.Instruments[0].Zones = {SampleZone(0, {}, mods)};
  b.Presets.push_back({"p", 0, 0, {InstZone(0, {}, mods)}});
  auto bank = Load(b);
  for (auto [count, list] : {std::pair<int, const TCCModulator*>{IZone(*bank, 0, 1).numMods, IZone(*bank, 0, 1).Mods},
                             {PZone(*bank, 0, 1).numMods, PZone(*bank, 0, 1).Mods}}) {
    ASSERT_EQ(count, 3);
    EXPECT_EQ(list[0].GenOp, 48);
    EXPECT_EQ(list[0].Amount, 300);
    EXPECT_EQ(list[0].Source1, 2);
    EXPECT_EQ(list[0].Curve1, 5);
    EXPECT_EQ(list[1].Amount, 20);
    EXPECT_EQ(list[1].Source1, 129);
    EXPECT_EQ(list[2].Amount, 30);
    EXPECT_EQ(list[2].Source2, 2);
  }
}

TEST_F(BankTest, VelocitySwitchOnPositiveCutoffModulatorIsDropped) {
  uint16_t velLinearNeg = 0x0102;  // velocity, linear, max to min: curve 1
  uint16_t velSwitchBi = 0x0F02;   // velocity, switch, negative, bipolar: curve 15
  uint16_t velSwitch13 = 0x0D02;   // curve 13
  bw::Bank b = SmallBank({});
  b.Instruments[0].Zones = {SampleZone(0, {}, {Mod(velLinearNeg, 8, 2400, velSwitch13), Mod(velLinearNeg, 8, -2400, velSwitchBi),
                                               Mod(0x0202, 8, 100, velSwitch13)})};
  auto bank = Load(b);
  const RInstGenList& z = IZone(*bank, 0, 1);
  ASSERT_EQ(z.numMods, 3);
  EXPECT_EQ(z.Mods[0].Source2, 0);
  EXPECT_EQ(z.Mods[0].Curve2, 0);
  EXPECT_EQ(z.Mods[1].Source2, 2);  // negative amount: kept
  EXPECT_EQ(z.Mods[1].Curve2, 15);
  EXPECT_EQ(z.Mods[2].Curve2, 13);  // curve 2 source: kept
}

TEST_F(BankTest, ZoneKeepsAtMost101DistinctModulators) {
  std::vector<bw::Modulator> mods;
  for (int i = 0; i < 120; ++i) mods.push_back(Mod(static_cast<uint16_t>(0x80 | (i % 128)), static_cast<uint16_t>(i % 59), 1));
  mods.push_back(Mod(0x80, 0, 77));  // a duplicate of the first still replaces it
  bw::Bank b = SmallBank({});
  b.Instruments[0].Zones = {SampleZone(0, {}, mods)};
  auto bank = Load(b);
  const RInstGenList& z = IZone(*bank, 0, 1);
  ASSERT_EQ(z.numMods, 101);
  EXPECT_EQ(z.Mods[0].Source1, 0x81);
  EXPECT_EQ(z.Mods[100].Amount, 77);
}

TEST_F(BankTest, InstrumentZoneWithMoreThan255RecordsKeepsAllOfThem) {
  std::vector<bw::Generator> gens;
  for (int i = 0; i < 300; ++i) gens.push_back(Gen(sfgen::pan, static_cast<int16_t>(i)));
  bw::Bank b = SmallBank({});
  b.Instruments[0].Zones = {SampleZone(0, gens)};
  auto bank = Load(b);
  const RInstGenList& z = IZone(*bank, 0, 1);
  EXPECT_EQ(z.Sample, &bank->AllSamples[0]);  // the sampleID at record 300 is read
  EXPECT_EQ(z.Gens[sfgen::pan].Value, 299);
  EXPECT_EQ(z.numGens, 2);
}

struct LoopCase {
  int64_t Start, End;  ///< relative to the sample's first point (100 points)
  uint32_t WantStart, WantEnd;
};

TEST_F(BankTest, LoopPointsAreValidated) {
  const LoopCase cases[] = {
      {10, 90, 10, 90},  {91, 100, 0, 0},  {90, 100, 90, 100}, {50, 50, 50, 50}, {60, 40, 0, 0},
      {10, 0, 0, 0},     {10, 101, 0, 0},  {-1, 50, 0, 0},     {0, 100, 0, 100},
  };
  bw::Bank b = SmallBank({});
  b.Samples.clear();
  b.Instruments.clear();
  for (size_t i = 0; i < std::size(cases); ++i) b.Samples.push_back(RampSample("s", 100));
  bw::PdtaTables t = bw::MakePdta(b);
  for (size_t i = 0; i < std::size(cases); ++i) {
    t.Shdr[i].StartLoop = static_cast<uint32_t>(t.Shdr[i].Start + cases[i].Start);
    t.Shdr[i].EndLoop = static_cast<uint32_t>(t.Shdr[i].Start + cases[i].End);
  }
  t.Shdr[0].SampleRate = 22050;
  t.Shdr[0].OriginalKey = 64;
  t.Shdr[0].Correction = -12;
  auto bank = Load(b, t);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const RSampleData& s = bank->AllSamples[i];
    EXPECT_EQ(s.Startloop, cases[i].WantStart) << i;
    EXPECT_EQ(s.Endloop, cases[i].WantEnd) << i;
    EXPECT_EQ(s.NumSamples, 100u);
    EXPECT_EQ(s.Indx, i);
  }
  EXPECT_EQ(bank->AllSamples[0].SampleRate, 22050u);
  EXPECT_EQ(bank->AllSamples[0].OriginalKey, 64);
  EXPECT_EQ(bank->AllSamples[0].Correction, -12);
  EXPECT_EQ(bank->AllSamples[1].FileOfs, 146u);
}

TEST_F(BankTest, RomSampleKeepsOnlySizeIndexAndName) {
  bw::Bank b = SmallBank({{"p", 0, 0}});
  b.Samples[0].Type = 0x8001;
  b.Samples[0].LoopStart = 10;
  b.Samples[0].LoopEnd = 50;
  auto bank = Load(b);
  const RSampleData& s = bank->AllSamples[0];
  EXPECT_EQ(s.NumSamples, 100u);
  EXPECT_EQ(s.Name, "s0");
  EXPECT_EQ(s.SampleRate, 0u);
  EXPECT_EQ(s.Endloop, 0u);
  EXPECT_EQ(s.OriginalKey, 0);
}

TEST_F(BankTest, SampleDataLoadOnceAndOnlyForRealSamples) {
  bw::Bank b = SmallBank({{"p", 0, 0}}, 2);
  b.Samples[1].Points = {-32768, 32767, -1, 0, 258};
  auto bank = Load(b);
  EXPECT_EQ(bank->AllSamples[1].AWave, nullptr);
  ASSERT_TRUE(bank->GetRSampleDataWav(1));
  const int16_t* w = bank->AllSamples[1].AWave;
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(std::vector<int16_t>(w, w + 5), (std::vector<int16_t>{-32768, 32767, -1, 0, 258}));
  EXPECT_EQ(bank->AllSamples[0].AWave, nullptr);  // only what was asked for
  EXPECT_TRUE(bank->GetRSampleDataWav(1));
  EXPECT_EQ(bank->AllSamples[1].AWave, w);
  EXPECT_FALSE(bank->GetRSampleDataWav(2));  // the terminal record
  EXPECT_FALSE(bank->GetRSampleDataWav(3));
  EXPECT_FALSE(bank->GetRSampleDataWav(65535));
}

}  // namespace
}  // namespace vstklm::testing
