// Broken banks: indices past their tables or running backwards, presets
// without zones, odd banks, bad sample windows, cut and mutated files.
// Every one loads without touching memory outside its tables, and the
// well-formed presets of the bank stay usable.
#include <gtest/gtest.h>

#include <functional>

#include "tests/soundfont/BankTestSupport.h"

namespace vstklm::testing {
namespace {

using bw::Gen;

/// Walks every table the bank exposes, checks that each pointer stays in
/// its array, runs every lookup and loads and reads every sample a preset
/// can play. Answers the number of sample points read.
int64_t ExerciseBank(TSf2Riff& bank) {
  int64_t points = 0;
  const int64_t smplPoints = bank.SampleChunkSize / 2;
  for (int s = 0; s + 1 < bank.numSmpls; ++s) {
    const RSampleData& smp = bank.AllSamples[s];
    EXPECT_LE(int64_t{smp.FileOfs} + smp.NumSamples, smplPoints) << s;
    EXPECT_LE(smp.Startloop, smp.Endloop);
    EXPECT_LE(smp.Endloop, smp.NumSamples);
  }
  for (int i = 0; i < bank.numInsts; ++i) {
    const RInstData& inst = bank.Insts[i];
    EXPECT_EQ(inst.numSplits == 0, inst.SplitIGENs == nullptr);
    for (int z = 0; z < inst.numSplits; ++z) {
      const RInstGenList& zone = inst.SplitIGENs[z];
      if (zone.Sample) {
        EXPECT_GE(zone.Sample, bank.AllSamples);
        EXPECT_LT(zone.Sample, bank.AllSamples + bank.numSmpls - 1);
      }
      EXPECT_EQ(zone.numMods == 0, zone.Mods == nullptr);
      for (int m = 0; m < zone.numMods; ++m) EXPECT_LT(zone.Mods[m].GenOp, kGenSlots);
      PCCModulator list[kModulatorListSize];
      EXPECT_LE(TSf2Riff::GetNoteOnModulators(&zone, list, &inst.SplitIGENs[0]), kModulatorListSize);
      EXPECT_LE(TSf2Riff::GetCCModulators(&zone, list, &inst.SplitIGENs[0]), kModulatorListSize);
    }
  }
  for (int p = 0; p < bank.numPresets; ++p) {
    const RPresetData& pre = bank.Presets[p];
    EXPECT_EQ(pre.numSplits == 0, pre.SplitPGENs == nullptr);
    for (int z = 0; z < pre.numSplits; ++z) {
      const RPresetGenList& zone = pre.SplitPGENs[z];
      if (zone.Inst) {
        EXPECT_GE(zone.Inst, bank.Insts);
        EXPECT_LT(zone.Inst, bank.Insts + bank.numInsts);
      }
      EXPECT_EQ(zone.numMods == 0, zone.Mods == nullptr);
      int16_t v;
      EXPECT_TRUE(TSf2Riff::GetZoneGenerator(&zone, sfgen::keyRange, v));
    }
    RPresetDataPtr pd = nullptr;
    EXPECT_TRUE(bank.GetRPresetData(pre.Bank, pre.Preset, pd, false));
    for (int z = 1; pd && z < pd->numSplits; ++z) {
      const RInstData* inst = pd->SplitPGENs[z].Inst;
      for (int iz = 1; inst && iz < inst->numSplits; ++iz) {
        const RSampleData* s = inst->SplitIGENs[iz].Sample;
        if (!s || !s->AWave) continue;
        for (uint32_t k = 0; k < s->NumSamples; ++k) points += s->AWave[k] != 0 ? 1 : 0;
        points += s->NumSamples;
      }
    }
  }
  for (unsigned b : {0u, 1u, 127u, 128u, 129u, 255u, 256u})
    for (unsigned pr : {0u, 1u, 5u, 127u, 128u}) {
      bank.GetRPresetData(static_cast<uint16_t>(b), static_cast<uint16_t>(pr), true);
      bank.GetRPresetDataIx(static_cast<uint16_t>(b), static_cast<uint16_t>(pr));
      bank.GetPresetName(static_cast<uint16_t>(b), static_cast<uint16_t>(pr));
    }
  TPresetNameList list;
  EXPECT_LE(bank.GetPresetNames(list, true), bank.numPresets);
  bank.GetPresetNamesOnly(list);
  for (int s = 0; s < bank.numSmpls + 2; ++s) bank.GetRSampleDataWav(static_cast<uint16_t>(s));
  return points;
}

/// A preset that plays: found, with an instrument zone whose sample loads
/// with the points it was written with.
void ExpectPlayable(TSf2Riff& bank, uint16_t b, uint16_t p, int16_t firstPoint) {
  RPresetDataPtr pd = nullptr;
  ASSERT_TRUE(bank.GetRPresetData(b, p, pd, false)) << b << ":" << p;
  ASSERT_GE(pd->numSplits, 2);
  const RInstData* inst = pd->SplitPGENs[1].Inst;
  ASSERT_NE(inst, nullptr);
  ASSERT_GE(inst->numSplits, 2);
  const RSampleData* s = inst->SplitIGENs[1].Sample;
  ASSERT_NE(s, nullptr);
  ASSERT_NE(s->AWave, nullptr);
  EXPECT_EQ(s->AWave[0], firstPoint);
  EXPECT_EQ(s->AWave[s->NumSamples - 1], firstPoint + static_cast<int16_t>(s->NumSamples) - 1);
}

/// Three presets (0:0, 0:1, 0:2) on three instruments and samples; the
/// middle one has a global zone and modulators in both layers.
bw::Bank ThreePresetBank() {
  bw::Bank b;
  bw::Modulator cc1{bw::ModSource(1, true), sfgen::vibLfoToPitch, 50, 0, 0};
  for (int i = 0; i < 3; ++i) {
    b.Samples.push_back(RampSample("s" + std::to_string(i), 64, static_cast<int16_t>(100 * (i + 1))));
    b.Instruments.push_back({"i" + std::to_string(i),
                             {bw::Zone({Gen(sfgen::pan, 10)}, {cc1}),
                              SampleZone(static_cast<uint16_t>(i), {Gen(sfgen::releaseVolEnv, 100)}, {cc1})}});
    bw::Preset p;
    p.Name = "p" + std::to_string(i);
    p.Program = static_cast<uint16_t>(i);
    p.Zones = {bw::Zone({Gen(sfgen::pan, 5)}, {cc1}), InstZone(static_cast<uint16_t>(i), {}, {cc1})};
    b.Presets.push_back(p);
  }
  return b;
}

struct MalformedCase {
  const char* Label;
  std::function<void(bw::PdtaTables&)> Edit;
  std::vector<int> Playable;  ///< programs of bank 0 that still play
  std::function<void(TSf2Riff&, RecordingPlatform&)> Check;
};

class MalformedTables : public BankTest, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedTables, LoadSafelyAndKeepGoodPresets) {
  const MalformedCase& c = GetParam();
  bw::Bank b = ThreePresetBank();
  bw::PdtaTables t = bw::MakePdta(b);
  c.Edit(t);
  auto bank = Load(b, t);
  ASSERT_EQ(bank->FileType, kSf2Bank);
  ExerciseBank(*bank);
  for (int p : c.Playable) ExpectPlayable(*bank, 0, static_cast<uint16_t>(p), static_cast<int16_t>(100 * (p + 1)));
  if (c.Check) c.Check(*bank, platform);
}

// In the tables of ThreePresetBank: preset i owns pbag 2i and 2i + 1 and
// instrument i owns ibag 2i and 2i + 1; every zone has one modulator and
// generator records 2i (global) and 2i + 1 (the zone) at the preset level,
// 2i and 2i+1, 2i+2 at the instrument level.
const MalformedCase kMalformed[] = {
    {"well_formed", [](bw::PdtaTables&) {}, {0, 1, 2}, nullptr},
    {"preset_without_zones",
     [](bw::PdtaTables& t) { t.Phdr[1].BagIndex = t.Phdr[2].BagIndex; },
     {0, 2},
     [](TSf2Riff& b, RecordingPlatform&) {
       // Preset 0:0 now owns bags 0..3; preset 0:1 has none.
       RPresetDataPtr pd = b.GetRPresetData(0, 1, false);
       ASSERT_NE(pd, nullptr);
       EXPECT_EQ(pd->numSplits, 1);
       EXPECT_EQ(pd->Name, "p1");
     }},
    {"bag_index_past_the_table",
     [](bw::PdtaTables& t) { t.Phdr[2].BagIndex = 60000; t.Phdr[3].BagIndex = 60001; },
     {0, 1},
     [](TSf2Riff&, RecordingPlatform& p) { EXPECT_EQ(p.LogLines(), std::vector<std::string>{"PBAG too small"}); }},
    {"terminal_bag_index_past_the_table",
     [](bw::PdtaTables& t) { t.Phdr[3].BagIndex = 60000; },
     {0, 1, 2},
     nullptr},
    {"bag_indices_backwards",
     // Preset 0:1 runs 5 -> 4; 0:0 takes bags 0..4, so 0:2 (4..5) finds
     // its first bag taken.
     [](bw::PdtaTables& t) { t.Phdr[1].BagIndex = 5; },
     {0},
     [](TSf2Riff& b, RecordingPlatform&) {
       EXPECT_EQ(b.GetRPresetData(0, 1, false)->numSplits, 1);
       EXPECT_EQ(b.GetRPresetData(0, 0, false)->numSplits, 5);  // bags 0..4
     }},
    {"bags_shared_by_two_presets",
     [](bw::PdtaTables& t) { t.Phdr[2].BagIndex = 0; },  // 0:2 would reuse every bag
     {0},
     [](TSf2Riff& b, RecordingPlatform&) { EXPECT_EQ(b.GetRPresetData(0, 2, false)->numSplits, 1); }},
    {"generator_index_past_the_table",
     [](bw::PdtaTables& t) { t.Pbag[3].GenIndex = 65000; },
     {0, 2},
     nullptr},
    {"generator_indices_backwards",
     [](bw::PdtaTables& t) { t.Pbag[3].GenIndex = 0; t.Ibag[3].GenIndex = 0; },
     {0, 2},
     nullptr},
    {"modulator_index_past_the_table",
     [](bw::PdtaTables& t) { t.Pbag[3].ModIndex = 65000; t.Pbag[4].ModIndex = 65001; },
     {0, 1, 2},
     [](TSf2Riff&, RecordingPlatform& p) { EXPECT_EQ(p.LogLines(), std::vector<std::string>{"nPMOD too small"}); }},
    {"modulator_indices_backwards",
     [](bw::PdtaTables& t) { t.Pbag[2].ModIndex = 6; t.Imod.resize(1); t.Ibag[5].ModIndex = 3; },
     {0, 1, 2},
     nullptr},
    {"instrument_bags_past_the_table",
     [](bw::PdtaTables& t) { t.Inst[2].BagIndex = 40000; t.Inst[3].BagIndex = 40001; },
     {0, 1},
     [](TSf2Riff& b, RecordingPlatform&) { EXPECT_EQ(b.Insts[2].numSplits, 0); }},
    {"instrument_bags_backwards",
     [](bw::PdtaTables& t) { t.Inst[1].BagIndex = 5; },
     {0},
     nullptr},
    {"instrument_index_past_the_table",
     [](bw::PdtaTables& t) { t.Pgen[5].Amount = 3; },
     {0, 1},
     nullptr},
    {"sample_index_past_the_table",
     [](bw::PdtaTables& t) { t.Igen[5].Amount = 3; t.Igen[8].Amount = 0xFFFF; },
     {0},
     nullptr},
    {"unknown_generators_and_link_destinations",
     [](bw::PdtaTables& t) {
       t.Pgen[0].Oper = 0xFFFF;
       t.Igen[0].Oper = 59;
       t.Imod[0].DestOper = 0x8000;
       t.Pmod[0].SrcOper = 0xFFFF;
     },
     {0, 1, 2},
     nullptr},
    {"sample_windows_outside_the_data",
     [](bw::PdtaTables& t) {
       t.Shdr[0].End = t.Shdr[0].Start;           // empty
       t.Shdr[1].Start = 0xFFFFFF00;              // past the data
       t.Shdr[1].End = 0xFFFFFFFF;
       t.Shdr[2].End = 0x7FFFFFFF;                // runs past the data
       t.Shdr[2].StartLoop = t.Shdr[2].Start + 5;
       t.Shdr[2].EndLoop = 0x7FFFFFF0;
     },
     {},
     [](TSf2Riff& b, RecordingPlatform&) {
       EXPECT_EQ(b.AllSamples[0].NumSamples, 0u);
       EXPECT_EQ(b.AllSamples[1].NumSamples, 0u);
       EXPECT_EQ(b.AllSamples[2].NumSamples, b.SampleChunkSize / 2 - b.AllSamples[2].FileOfs);
       EXPECT_EQ(b.AllSamples[2].Startloop, 0u);  // its loop end lies past the data
       EXPECT_EQ(b.AllSamples[2].Endloop, 0u);
     }},
    {"sample_end_before_start",
     [](bw::PdtaTables& t) { std::swap(t.Shdr[1].Start, t.Shdr[1].End); },
     {0, 2},
     [](TSf2Riff& b, RecordingPlatform&) { EXPECT_EQ(b.AllSamples[1].NumSamples, 0u); }},
    {"banks_above_128",
     [](bw::PdtaTables& t) { t.Phdr[0].BankNumber = 200; t.Phdr[1].BankNumber = 129; },
     {2},
     [](TSf2Riff& b, RecordingPlatform&) {
       ExpectPlayable(b, 200, 0, 100);
       ExpectPlayable(b, 129, 1, 200);
       EXPECT_EQ(b.Presets[2].Bank, 200);  // after the lower banks
       EXPECT_EQ(b.GetRPresetData(300, 1, true), nullptr);  // 300 -> 128, which has none
     }},
    {"empty_tables",
     [](bw::PdtaTables& t) {
       t.Pmod.clear();
       t.Imod.clear();
       t.Pgen.clear();
     },
     {},
     nullptr},
    {"no_sample_headers",
     [](bw::PdtaTables& t) { t.Shdr.clear(); },
     {},
     [](TSf2Riff& b, RecordingPlatform&) { EXPECT_EQ(b.numSmpls, 0); }},
    {"no_preset_headers",
     [](bw::PdtaTables& t) { t.Phdr.clear(); },
     {},
     [](TSf2Riff& b, RecordingPlatform&) { EXPECT_EQ(b.numPresets, 0); }},
};

INSTANTIATE_TEST_SUITE_P(Cases, MalformedTables, ::testing::ValuesIn(kMalformed),
                         [](const ::testing::TestParamInfo<MalformedCase>& i) { return std::string(i.param.Label); });

TEST_F(BankTest, OverlappingRangesDoNotMultiplyTheWork) {
  // 4000 instruments and presets that all claim the same 4000 bags, each
  // bag claiming all generators and modulators: taken once, not 4000 times.
  bw::Bank b;
  b.Samples.push_back(RampSample("s", 10));
  bw::PdtaTables t;
  for (int i = 0; i < 4000; ++i) {
    t.Inst.push_back({"i", i % 2 ? uint16_t{0} : uint16_t{3999}});
    t.Phdr.push_back({"p", 0, 0, static_cast<uint16_t>(i % 2 ? 0 : 3999), 0, 0, 0});
    t.Ibag.push_back({static_cast<uint16_t>(i % 2 ? 0 : 3999), static_cast<uint16_t>(i % 2 ? 0 : 3999)});
    t.Pbag.push_back(t.Ibag.back());
    t.Igen.push_back(bw::Gen(sfgen::pan, 1));
    t.Pgen.push_back(bw::Gen(sfgen::pan, 1));
    t.Imod.push_back({static_cast<uint16_t>(0x80 | (i % 128)), static_cast<uint16_t>(i % 59), 1, 0, 0});
    t.Pmod.push_back(t.Imod.back());
  }
  t.Inst.push_back({"EOI", 3999});
  t.Phdr.push_back({"EOP", 0, 0, 3999, 0, 0, 0});
  t.Shdr = bw::MakePdta(b).Shdr;
  auto bank = Load(b, t);
  int64_t zones = 0, gens = 0, mods = 0;
  for (int i = 0; i < bank->numInsts; ++i)
    for (int z = 0; z < bank->Insts[i].numSplits; ++z) {
      ++zones;
      gens += bank->Insts[i].SplitIGENs[z].numGens;
      mods += bank->Insts[i].SplitIGENs[z].numMods;
    }
  EXPECT_LE(zones, 4000 + 4000);
  EXPECT_LE(mods, 4000);
  EXPECT_LE(gens, 4000);
  ExerciseBank(*bank);
}

TEST_F(BankTest, RenamedOrMisplacedChunksAreSafe) {
  const bw::Chunk good = bw::MakeRiff(ThreePresetBank());
  std::vector<std::function<void(bw::Chunk&)>> edits;
  for (int i = 0; i < 9; ++i) edits.push_back([i](bw::Chunk& r) { r.Find("pdta")->Children[i].Id = "junk"; });
  for (int i = 0; i < 9; ++i)
    edits.push_back([i](bw::Chunk& r) { r.Find("pdta")->Children[i].Data.resize(r.Find("pdta")->Children[i].Data.size() / 2 + 1); });
  for (int i = 0; i < 9; ++i) edits.push_back([i](bw::Chunk& r) { r.Find("pdta")->Children[i].DeclaredSize = 0xFFFFFFF0u; });
  edits.push_back([](bw::Chunk& r) { r.Find("pdta")->DeclaredSize = 0xFFFFFFFFu; });
  edits.push_back([](bw::Chunk& r) { r.Find("pdta")->DeclaredSize = 2; });
  edits.push_back([](bw::Chunk& r) { r.Find("INFO")->DeclaredSize = 0xFFFFFFFFu; });
  edits.push_back([](bw::Chunk& r) { r.Find("INFO")->DeclaredSize = 3; });
  edits.push_back([](bw::Chunk& r) { r.Find("INFO")->Children[1].DeclaredSize = 0xFFFFFFFFu; });
  edits.push_back([](bw::Chunk& r) { r.Find("INFO")->Children[1].Data.push_back('x'); r.Find("INFO")->Children[1].NoPad = true; });
  edits.push_back([](bw::Chunk& r) { r.Find("sdta")->Children[0].DeclaredSize = 0xFFFFFFFFu; });
  edits.push_back([](bw::Chunk& r) { std::swap(r.Children[1], r.Children[2]); });
  edits.push_back([](bw::Chunk& r) { r.Children.erase(r.Children.begin() + 1); });
  edits.push_back([](bw::Chunk& r) { r.Find("pdta")->Children.clear(); });
  for (size_t e = 0; e < edits.size(); ++e) {
    SCOPED_TRACE(e);
    bw::Chunk riff = good;
    edits[e](riff);
    auto bank = Load(riff);
    ExerciseBank(*bank);
  }
}

TEST_F(BankTest, EveryCutOfAFileIsSafe) {
  std::vector<uint8_t> bytes = bw::BuildBank(ThreePresetBank());
  for (size_t n = 0; n < bytes.size(); n += n < 64 ? 1 : 3) {
    auto bank = LoadBytes(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(n)));
    ExerciseBank(*bank);
  }
}

TEST_F(BankTest, EveryByteChangedInTheHeadersAndTablesIsSafe) {
  std::vector<uint8_t> bytes = bw::BuildBank(ThreePresetBank());
  auto ref = LoadBytes(bytes);
  size_t smplFrom = ref->SampleFPos, smplTo = smplFrom + static_cast<size_t>(ref->SampleChunkSize);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i >= smplFrom && i < smplTo) continue;
    for (uint8_t v : {uint8_t{0x00}, uint8_t{0xFF}, static_cast<uint8_t>(bytes[i] + 1), static_cast<uint8_t>(bytes[i] ^ 0x80)}) {
      if (v == bytes[i]) continue;
      std::vector<uint8_t> m = bytes;
      m[i] = v;
      auto bank = LoadBytes(std::move(m));
      ExerciseBank(*bank);
      if (::testing::Test::HasFailure()) FAIL() << "byte " << i << " := " << int(v);
    }
  }
}

}  // namespace
}  // namespace vstklm::testing
