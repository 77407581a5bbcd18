// The zone queries of voice construction and the built-in modulators.
#include <gtest/gtest.h>

#include "tests/soundfont/BankTestSupport.h"

namespace vstklm::testing {
namespace {

TCCModulator M(uint8_t src1, uint8_t curve1, uint8_t genOp, int16_t amount = 100, uint8_t src2 = 0,
               uint8_t curve2 = 0) {
  return {amount, genOp, src1, curve1, src2, curve2};
}

/// An instrument zone holding `mods`.
struct ZoneWith {
  explicit ZoneWith(std::vector<TCCModulator> mods) : Mods(std::move(mods)) {
    Zone.Mods = Mods.empty() ? nullptr : Mods.data();
    Zone.numMods = static_cast<uint8_t>(Mods.size());
  }
  std::vector<TCCModulator> Mods;
  RInstGenList Zone{};
};

bool Same(const TCCModulator& a, const TCCModulator& b) {
  return a.Amount == b.Amount && a.GenOp == b.GenOp && a.Source1 == b.Source1 && a.Curve1 == b.Curve1 &&
         a.Source2 == b.Source2 && a.Curve2 == b.Curve2;
}

TEST(DefaultModulators, RowsAndControllerSet) {
  const TCCModulator noteOn[] = {{960, 48, 2, 5, 0, 0}, {-2400, 8, 2, 1, 0, 0}};
  const TCCModulator voice[] = {{50, 6, 129, 0, 0, 0}, {50, 6, 13, 0, 0, 0}, {12700, 52, 14, 2, 16, 0}};
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(Same(TSf2Riff::DefaultNoteOnModulators[i], noteOn[i])) << i;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Same(TSf2Riff::DefaultVoiceModulators[i], voice[i])) << i;
  std::vector<unsigned> members;
  for (unsigned cc = 0; cc < 256; ++cc)
    if (TSf2Riff::NonModulatingControllers.Contains(cc)) members.push_back(cc);
  std::vector<unsigned> want = {0, 5, 6, 7, 8, 10, 11};
  for (unsigned cc = 32; cc <= 63; ++cc) want.push_back(cc);
  for (unsigned cc : {65u, 84u, 98u, 99u, 100u, 101u}) want.push_back(cc);
  for (unsigned cc = 120; cc <= 127; ++cc) want.push_back(cc);
  EXPECT_EQ(members, want);
}

TEST(ZoneGenerator, OwnSlotOrFullRange) {
  RPresetGenList zone{};
  zone.Gens[sfgen::pan] = {1, -250};
  zone.Gens[sfgen::velRange] = {1, static_cast<int16_t>(10 | (20 << 8))};
  int16_t v = 99;
  EXPECT_TRUE(TSf2Riff::GetZoneGenerator(&zone, sfgen::pan, v));
  EXPECT_EQ(v, -250);
  EXPECT_TRUE(TSf2Riff::GetZoneGenerator(&zone, sfgen::keyRange, v));
  EXPECT_EQ(v, 32512);
  EXPECT_TRUE(TSf2Riff::GetZoneGenerator(&zone, sfgen::velRange, v));
  EXPECT_EQ(v, 10 | (20 << 8));
  EXPECT_FALSE(TSf2Riff::GetZoneGenerator(&zone, sfgen::reverbEffectsSend, v));
  EXPECT_EQ(v, 0);
  v = 5;
  EXPECT_FALSE(TSf2Riff::GetZoneGenerator(&zone, 59, v));
  EXPECT_EQ(v, 0);
}

TEST_F(BankTest, ZoneGeneratorWithoutZoneLogs) {
  int16_t v = 3;
  EXPECT_FALSE(TSf2Riff::GetZoneGenerator(nullptr, sfgen::pan, v));
  EXPECT_EQ(v, 0);
  EXPECT_EQ(platform.LogLines(), std::vector<std::string>{"?"});
}

TEST(ZoneModulators, PresetZonesGiveNone) {
  ZoneWith z({M(2, 0, 48)});
  RPresetGenList pz{};
  pz.Mods = z.Mods.data();
  pz.numMods = 1;
  PCCModulator list[kModulatorListSize];
  for (auto& e : list) e = &z.Mods[0];
  EXPECT_EQ(TSf2Riff::GetPresetZoneModulators(&pz, list, &pz), 0);
  for (auto e : list) EXPECT_EQ(e, nullptr);
}

struct NoteOnCase {
  const char* Label;
  std::vector<TCCModulator> Zone, Global;
  int Count;
  bool Attenuation, Filter;  ///< which default rows are appended
};

TEST(ZoneModulators, NoteOnDefaultsUnlessReplaced) {
  const NoteOnCase cases[] = {
      {"none", {}, {}, 2, true, true},
      {"own attenuation curve 5", {M(2, 5, 48, 500)}, {}, 2, false, true},
      {"attenuation curve 4", {M(2, 4, 48, 500)}, {}, 3, true, true},
      {"attenuation with amount source", {M(2, 5, 48, 500, 3, 0)}, {}, 3, true, true},
      {"global filter", {}, {M(2, 1, 8, -10, 129, 0)}, 2, true, false},
      {"key to filter is no velocity", {M(3, 1, 8)}, {}, 3, true, true},
      {"controllers are not note-on", {M(129, 0, 48), M(14, 2, 52)}, {}, 2, true, true},
  };
  for (const NoteOnCase& c : cases) {
    SCOPED_TRACE(c.Label);
    ZoneWith zone(c.Zone), global(c.Global);
    PCCModulator list[kModulatorListSize];
    int n = TSf2Riff::GetNoteOnModulators(&zone.Zone, list, &global.Zone);
    ASSERT_EQ(n, c.Count);
    int own = c.Count - (c.Attenuation ? 1 : 0) - (c.Filter ? 1 : 0);
    int k = own;
    if (c.Attenuation) {
      EXPECT_EQ(list[k++], &TSf2Riff::DefaultNoteOnModulators[0]);
    }
    if (c.Filter) {
      EXPECT_EQ(list[k++], &TSf2Riff::DefaultNoteOnModulators[1]);
    }
    for (int i = n; i < kModulatorListSize; ++i) ASSERT_EQ(list[i], nullptr);
  }
}

TEST(ZoneModulators, NoteOnTakesZoneThenGlobalAndStopsAtAFullList) {
  ZoneWith zone({M(2, 0, 17), M(129, 0, 6), M(3, 0, 17)});
  ZoneWith global({M(2, 0, 17), M(3, 4, 9)});
  PCCModulator list[kModulatorListSize];
  ASSERT_EQ(TSf2Riff::GetNoteOnModulators(&zone.Zone, list, &global.Zone), 6);
  EXPECT_EQ(list[0], &zone.Mods[0]);
  EXPECT_EQ(list[1], &zone.Mods[2]);
  EXPECT_EQ(list[2], &global.Mods[0]);  // equal to a zone modulator: both are taken
  EXPECT_EQ(list[3], &global.Mods[1]);

  std::vector<TCCModulator> many(98, M(2, 0, 17));
  ZoneWith full(many), none({});
  EXPECT_EQ(TSf2Riff::GetNoteOnModulators(&full.Zone, list, &none.Zone), 98);  // no defaults
  EXPECT_EQ(list[97], &full.Mods[97]);

  ZoneWith ninetySix(std::vector<TCCModulator>(96, M(2, 0, 17)));
  EXPECT_EQ(TSf2Riff::GetNoteOnModulators(&ninetySix.Zone, list, &none.Zone), 98);  // both defaults

  // Together 100 or more: the global zone is left out.
  ZoneWith sixty(std::vector<TCCModulator>(60, M(3, 0, 17))), forty(std::vector<TCCModulator>(40, M(2, 0, 9)));
  EXPECT_EQ(TSf2Riff::GetNoteOnModulators(&sixty.Zone, list, &forty.Zone), 62);
  ZoneWith thirtyNine(std::vector<TCCModulator>(39, M(2, 0, 9)));
  EXPECT_EQ(TSf2Riff::GetNoteOnModulators(&sixty.Zone, list, &thirtyNine.Zone), 99);
}

TEST(ZoneModulators, ControllerListLeavesOutNonModulatingControllers) {
  ZoneWith zone({M(135, 0, 48), M(202, 0, 8), M(2, 5, 48), M(128 + 120, 0, 17), M(128 + 64, 3, 48)});
  ZoneWith global({M(128 + 32, 0, 8), M(13, 0, 9)});
  PCCModulator list[kModulatorListSize];
  int n = TSf2Riff::GetCCModulators(&zone.Zone, list, &global.Zone);
  ASSERT_EQ(n, 4 + 3);
  EXPECT_EQ(list[0], &zone.Mods[1]);    // controller 74
  EXPECT_EQ(list[1], &zone.Mods[2]);    // velocity is taken too
  EXPECT_EQ(list[2], &zone.Mods[4]);    // controller 64
  EXPECT_EQ(list[3], &global.Mods[1]);  // channel pressure
  for (int i = 0; i < 3; ++i) EXPECT_EQ(list[4 + i], &TSf2Riff::DefaultVoiceModulators[i]);
}

TEST(ZoneModulators, ControllerDefaultsUnlessTheRouteIsDefined) {
  ZoneWith none({});
  PCCModulator list[kModulatorListSize];
  EXPECT_EQ(TSf2Riff::GetCCModulators(&none.Zone, list, &none.Zone), 3);

  ZoneWith modWheel({M(129, 0, 6, 100)});  // amount differs from the default row: still replaces it
  ASSERT_EQ(TSf2Riff::GetCCModulators(&modWheel.Zone, list, &none.Zone), 3);
  EXPECT_EQ(list[0], &modWheel.Mods[0]);
  EXPECT_EQ(list[1], &TSf2Riff::DefaultVoiceModulators[1]);
  EXPECT_EQ(list[2], &TSf2Riff::DefaultVoiceModulators[2]);

  ZoneWith pitchWheel({M(14, 2, 52, 200, 16, 0)}), otherCurve({M(14, 0, 52, 200, 16, 0)});
  EXPECT_EQ(TSf2Riff::GetCCModulators(&none.Zone, list, &pitchWheel.Zone), 3);
  EXPECT_EQ(TSf2Riff::GetCCModulators(&otherCurve.Zone, list, &none.Zone), 4);

  ZoneWith ninetyNine(std::vector<TCCModulator>(99, M(202, 0, 8)));
  EXPECT_EQ(TSf2Riff::GetCCModulators(&ninetyNine.Zone, list, &none.Zone), 100);  // room for one row
  EXPECT_EQ(list[99], &TSf2Riff::DefaultVoiceModulators[0]);
}

TEST_F(BankTest, QueriesOnLoadedZones) {
  bw::Bank b = SmallBank({{"p", 0, 0}});
  bw::Modulator velToAtt{bw::ModSource(2, false, 1, true), 48, 960, 0, 0};
  bw::Modulator cc7{bw::ModSource(7, true), 48, 100, 0, 0};
  bw::Modulator cc74{bw::ModSource(74, true), 8, 100, 0, 0};
  b.Instruments[0].Zones = {bw::Zone{{bw::Gen(sfgen::pan, 1)}, {cc74}}, SampleZone(0, {}, {velToAtt, cc7})};
  auto bank = Load(b);
  const RInstData& inst = bank->Insts[0];
  PCCModulator list[kModulatorListSize];
  ASSERT_EQ(TSf2Riff::GetNoteOnModulators(&inst.SplitIGENs[1], list, &inst.SplitIGENs[0]), 2);
  EXPECT_EQ(list[0]->Curve1, 5);
  EXPECT_EQ(list[1], &TSf2Riff::DefaultNoteOnModulators[1]);
  ASSERT_EQ(TSf2Riff::GetCCModulators(&inst.SplitIGENs[1], list, &inst.SplitIGENs[0]), 5);
  EXPECT_EQ(list[0]->Source1, 2);
  EXPECT_EQ(list[1]->Source1, 128 + 74);
}

}  // namespace
}  // namespace vstklm::testing
