// Finding presets by bank and program, the fallbacks, the preload and the
// preset listings.
#include <gtest/gtest.h>

#include "tests/soundfont/BankTestSupport.h"

namespace vstklm::testing {
namespace {

TEST_F(BankTest, SinglePresetAnswersEveryRequest) {
  auto bank = Load(SmallBank({{"Only", 3, 7}}));
  RPresetDataPtr pd = nullptr;
  EXPECT_TRUE(bank->GetRPresetData(0, 0, pd, false));
  EXPECT_EQ(pd, &bank->Presets[0]);
  EXPECT_EQ(bank->GetRPresetData(999, 300, false), &bank->Presets[0]);
  EXPECT_EQ(bank->GetRPresetDataIx(5, 5), 0);
  EXPECT_EQ(bank->GetPresetName(128, 0), "Only");
}

TEST_F(BankTest, EmptyBankFindsNothing) {
  bw::Bank b;
  auto bank = Load(b);
  ASSERT_EQ(bank->FileType, kSf2Bank);
  RPresetData other{};
  RPresetDataPtr pd = &other;
  EXPECT_FALSE(bank->GetRPresetData(0, 0, pd, true));
  EXPECT_EQ(pd, nullptr);
  EXPECT_EQ(bank->GetRPresetDataIx(0, 0), -1);
  EXPECT_EQ(bank->NumBankPresets(0), 0);
  EXPECT_EQ(bank->GetPresetName(0, 0), "");
  TPresetNameList list{{"stale", nullptr}};
  EXPECT_EQ(bank->GetPresetNames(list, false), 0);
  EXPECT_TRUE(list.empty());
}

struct LookupCase {
  uint16_t Bank, Program;
  bool Optional;
  const char* Want;  ///< name found, or null
};

TEST_F(BankTest, LookupsAndFallbacks) {
  auto bank = Load(SmallBank({{"Piano", 0, 5}, {"Kit", 128, 5}, {"Strings", 0, 48}, {"Room", 128, 8},
                              {"Bank1", 1, 0}, {"First", 2, 9}, {"Second", 2, 9}}));
  const LookupCase cases[] = {
      {0, 5, false, "Piano"},   {128, 5, false, "Kit"},    {129, 5, true, "Kit"},      {129, 5, false, nullptr},
      {128, 48, true, "Strings"}, {128, 48, false, nullptr}, {8, 5, true, "Piano"},     {8, 5, false, nullptr},
      {256, 5, true, "Kit"},    {256, 5, false, nullptr},  {256, 8, true, "Room"},     {1, 0, false, "Bank1"},
      {0, 0, true, nullptr},    {2, 9, false, "First"},    {0, 261, false, nullptr},   {300, 48, true, nullptr},
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Bank << ":" << c.Program << (c.Optional ? " optional" : ""));
    RPresetDataPtr pd = &bank->Presets[0];
    bool found = bank->GetRPresetData(c.Bank, c.Program, pd, c.Optional);
    EXPECT_EQ(found, c.Want != nullptr);
    if (c.Want) {
      ASSERT_NE(pd, nullptr);
      EXPECT_EQ(pd->Name, c.Want);
    } else {
      EXPECT_EQ(pd, nullptr);
    }
    if (!c.Optional) {
      int32_t ix = bank->GetRPresetDataIx(c.Bank, c.Program);
      EXPECT_EQ(ix >= 0 ? &bank->Presets[ix] : nullptr, pd);
      EXPECT_EQ(bank->GetPresetName(c.Bank, c.Program), c.Want ? c.Want : "");
    }
  }
  EXPECT_EQ(bank->NumBankPresets(0), 2);
  EXPECT_EQ(bank->NumBankPresets(128), 2);
  EXPECT_EQ(bank->NumBankPresets(2), 2);
  EXPECT_EQ(bank->NumBankPresets(3), 0);
}

TEST_F(BankTest, PresetNamesListsEveryPresetOrTheDrums) {
  auto bank = Load(SmallBank({{"Kit", 128, 0}, {"Piano", 0, 5}, {"Organ", 1, 17}}));
  TPresetNameList list;
  EXPECT_EQ(bank->GetPresetNames(list, false), 3);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].Text, "000:005=Piano");
  EXPECT_EQ(list[1].Text, "001:017=Organ");
  EXPECT_EQ(list[2].Text, "128:000=Kit");
  EXPECT_EQ(list[2].Preset, &bank->Presets[2]);
  EXPECT_EQ(bank->GetPresetNames(list, true), 1);
  EXPECT_EQ(list.at(0).Text, "128:000=Kit");

  bank->GetPresetNamesOnly(list);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1].Text, "Organ");
  EXPECT_EQ(list[1].Preset, &bank->Presets[1]);

  auto melodic = Load(SmallBank({{"A", 0, 0}, {"B", 3, 1}}));
  EXPECT_EQ(melodic->GetPresetNames(list, true), 2);  // no drums: all of them
  auto single = Load(SmallBank({{"Solo", 5, 5}}));
  EXPECT_EQ(single->GetPresetNames(list, true), 1);
  EXPECT_EQ(list.at(0).Text, "005:005=Solo");
}

TEST_F(BankTest, LookupPreloadsExactlyTheSamplesThePresetPlays) {
  bw::Bank b = SmallBank({}, 5);
  // Instrument i plays sample i; instrument 1 gets a global zone and zones
  // for samples 1 and 2. The preset's own global zone and its zone without
  // an instrument are passed over.
  b.Instruments[1].Zones = {bw::Zone{{bw::Gen(sfgen::pan, 3)}}, SampleZone(1), SampleZone(2)};
  b.Instruments[1].Zones[0].Gens.push_back(bw::Gen(sfgen::coarseTune, 1));
  b.Presets.push_back({"two", 0, 0, {bw::Zone{{bw::Gen(sfgen::pan, 1)}}, InstZone(1), bw::Zone{{bw::Gen(sfgen::pan, 2)}}}});
  b.Presets.push_back({"other", 0, 1, {InstZone(4)}});
  auto bank = Load(b);
  RPresetDataPtr pd = bank->GetRPresetData(0, 0, false);
  ASSERT_NE(pd, nullptr);
  std::vector<bool> loaded;
  for (int i = 0; i < bank->numSmpls; ++i) loaded.push_back(bank->AllSamples[i].AWave != nullptr);
  EXPECT_EQ(loaded, (std::vector<bool>{false, true, true, false, false, false}));
  EXPECT_EQ(platform.BusyOn, 1);
  EXPECT_EQ(platform.BusyOff, 1);
  EXPECT_TRUE(platform.LogLines().empty());
  // No preload without a match.
  EXPECT_EQ(bank->GetRPresetData(7, 7, false), nullptr);
  EXPECT_EQ(platform.BusyOn, 1);
}

TEST_F(BankTest, DuplicatePresetsFindTheFirstInFileOrder) {
  auto bank = Load(SmallBank({{"one", 0, 4}, {"x", 0, 1}, {"two", 0, 4}}));
  EXPECT_EQ(bank->GetPresetName(0, 4), "one");
  EXPECT_EQ(bank->GetRPresetDataIx(0, 4), 1);
}

}  // namespace
}  // namespace vstklm::testing
