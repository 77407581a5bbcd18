// Reading bank files: names and extensions, the RIFF walk, INFO texts,
// sm24 checks, the pdta list and the messages given on the way.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "tests/soundfont/BankTestSupport.h"

namespace vstklm::testing {
namespace {

namespace fs = std::filesystem;

class BankFileTest : public BankTest {
protected:
  void SetUp() override {
    Dir = fs::temp_directory_path() / ("vstklm_sf_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(Dir);
  }
  void TearDown() override { fs::remove_all(Dir); }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string p = (Dir / name).string();
    EXPECT_TRUE(bw::WriteFile(p, bytes));
    return p;
  }
  fs::path Dir;
};

TEST_F(BankFileTest, NameWithoutExtensionOpensTheSf2File) {
  std::vector<uint8_t> bytes = bw::BuildBank(SmallBank({{"Piano", 0, 0}}));
  Write("piano.sf2", bytes);
  TSf2Riff bank((Dir / "piano").string());
  EXPECT_EQ(bank.FileType, kSf2Bank);
  EXPECT_EQ(bank.FileName, (Dir / "piano.sf2").string());
  EXPECT_EQ(bank.numPresets, 1);
  EXPECT_TRUE(platform.Boxes.empty());
}

TEST_F(BankFileTest, ExtensionTestIgnoresCaseAndPathIsMadeFull) {
  Write("BANK.SF2", bw::BuildBank(SmallBank({{"Piano", 0, 0}})));
  fs::path old = fs::current_path();
  fs::current_path(Dir);
  TSf2Riff bank("./sub/../BANK.SF2");
  fs::current_path(old);
  EXPECT_EQ(bank.FileType, kSf2Bank);
  EXPECT_EQ(bank.FileName, (Dir / "BANK.SF2").string());
}

TEST_F(BankFileTest, OtherExtensionIsRejectedWithoutTouchingTheFile) {
  // The file does not even exist: it is never opened.
  std::string name = (Dir / "bank.sf3").string();
  TSf2Riff bank(name);
  EXPECT_EQ(bank.FileType, kSf2Unknown);
  ASSERT_EQ(platform.Boxes.size(), 1u);
  EXPECT_EQ(platform.Boxes[0].Text, "Unknown file format: " + name);
  EXPECT_TRUE(platform.Boxes[0].IsError());
}

TEST_F(BankFileTest, MissingFileRaisesFileOpenError) {
  EXPECT_THROW(TSf2Riff((Dir / "absent.sf2").string()), FileOpenError);
  EXPECT_TRUE(platform.Boxes.empty());
}

TEST_F(BankFileTest, SamplesAreReadFromTheFileAndAFileGoneLaterRaises) {
  std::string p = Write("b.sf2", bw::BuildBank(SmallBank({{"Piano", 0, 0}}, 2)));
  TSf2Riff bank(p);
  ASSERT_TRUE(bank.GetRSampleDataWav(0));
  EXPECT_EQ(bank.AllSamples[0].AWave[5], 5);
  fs::remove(p);
  EXPECT_TRUE(bank.GetRSampleDataWav(0));  // loaded before: the file is not needed
  EXPECT_THROW(bank.GetRSampleDataWav(1), FileOpenError);
}

TEST_F(BankFileTest, FileThatShrankLoadsSilenceForTheMissingPart) {
  bw::Bank b = SmallBank({{"Piano", 0, 0}}, 2);
  std::vector<uint8_t> bytes = bw::BuildBank(b);
  std::string p = Write("b.sf2", bytes);
  TSf2Riff bank(p);
  // Cut the file in the middle of sample 1.
  uint64_t cut = bank.SampleFPos + 2 * (bank.AllSamples[1].FileOfs + 10);
  bytes.resize(cut);
  Write("b.sf2", bytes);
  ASSERT_TRUE(bank.GetRSampleDataWav(1));
  const RSampleData& s = bank.AllSamples[1];
  EXPECT_EQ(s.AWave[9], 1009);
  for (uint32_t i = 10; i < s.NumSamples; ++i) ASSERT_EQ(s.AWave[i], 0) << i;
}

TEST_F(BankTest, RiffOfAnotherFormIsNoBankAndNoMessage) {
  bw::Chunk wave;
  wave.Id = "RIFF";
  wave.ListType = "WAVE";
  wave.Children.push_back(bw::DataChunk("fmt ", std::vector<uint8_t>(16, 0)));
  auto bank = Load(wave);
  EXPECT_EQ(bank->FileType, kSf2NotSoundFont);
  EXPECT_EQ(bank->numPresets, 0);
  EXPECT_TRUE(platform.Boxes.empty());
}

TEST_F(BankTest, NotRiffGivesUnknownFormat) {
  auto bank = LoadBytes({'M', 'T', 'h', 'd', 0, 0, 0, 6}, "song.sf2");
  EXPECT_EQ(bank->FileType, kSf2Unknown);
  EXPECT_EQ(platform.BoxTexts(), std::vector<std::string>{"Unknown file format: song.sf2"});
}

TEST_F(BankTest, MissingInfoListIsNoBank) {
  bw::Chunk riff = bw::MakeRiff(SmallBank({{"P", 0, 0}}));
  riff.Children[0].ListType = "INFX";
  auto bank = Load(riff);
  EXPECT_EQ(bank->FileType, kSf2NotSoundFont);
  EXPECT_TRUE(platform.Boxes.empty());
}

TEST_F(BankTest, InfoTextsGoToTheirFields) {
  bw::Bank b = SmallBank({{"P", 0, 0}});
  b.Engine = "E-mu 10K2";
  b.Name = "My bank";
  b.Info = {{"IPRD", "product"}, {"ISFT", "tools"}, {"ICOP", "(c)"}, {"irom", "rom"},
            {"ICRD", "2024"},     {"ICMT", "note"},  {"IENG", "eng"}, {"IKEY", "keys"},
            {"iver", "", true},   {"ISBJ", "unknown"}};
  b.Info[8].Text = std::string("\x02\x00\x03\x00", 4);
  auto bank = Load(b);
  EXPECT_EQ(bank->ISNG, "E-mu 10K2");
  EXPECT_EQ(bank->INAM, "My bank");
  EXPECT_EQ(bank->IPRD, "product");
  EXPECT_EQ(bank->ISFT, "tools");
  EXPECT_EQ(bank->ICOP, "(c)");
  EXPECT_EQ(bank->IROM, "rom");
  EXPECT_EQ(bank->ICRD, "2024");
  EXPECT_EQ(bank->ICMT, "note");
  EXPECT_EQ(bank->IENG, "eng");
  EXPECT_EQ(bank->IKEY, "keys");
  EXPECT_EQ(bank->ifil.wMajor, 2);
  EXPECT_EQ(bank->ifil.wMinor, 1);
  EXPECT_EQ(bank->iver.wMajor, 2);
  EXPECT_EQ(bank->iver.wMinor, 3);
  EXPECT_EQ(bank->FileType, kSf2Bank);
  EXPECT_EQ(bank->numPresets, 1);
}

TEST_F(BankTest, InfoTextsKeepTheirBytes) {
  std::string latin1 = "Fl\xfcgel \xa9";  // 8-bit text, kept as stored
  std::string comment(60000, 'c');
  bw::Bank b = SmallBank({{"P", 0, 0}});
  b.Info = {{"ICOP", latin1 + "xy", true}, {"ICMT", comment}};  // ICOP has no zero byte
  auto bank = Load(b);
  EXPECT_EQ(bank->ICOP, latin1 + "xy");
  EXPECT_EQ(bank->ICMT, comment);
  EXPECT_EQ(bank->numPresets, 1);
}

TEST_F(BankTest, OversizedInfoTextIsLoggedCutAndSkipped) {
  bw::Bank b = SmallBank({{"P", 0, 0}});
  std::string huge(70000, 'h');
  huge[65000] = '\0';
  b.Info = {{"ICMT", huge, true}, {"IENG", "after"}};
  auto bank = Load(b);
  EXPECT_EQ(bank->ICMT, std::string(65000, 'h'));
  EXPECT_EQ(bank->IENG, "after");
  EXPECT_EQ(bank->numPresets, 1);
  EXPECT_EQ(platform.LogLines(), std::vector<std::string>{"isize>MAX_SIZE!!"});
}

struct Sm24Case {
  const char* Label;
  uint16_t Minor;
  bool WithSm24;
  int SizeDelta;  ///< added to the sm24 size the writer makes
  std::vector<std::string> Boxes;
  bool Loads = true;
};

class Sm24Test : public BankTest, public ::testing::WithParamInterface<Sm24Case> {};

TEST_P(Sm24Test, ChecksOnlyVersion204) {
  const Sm24Case& c = GetParam();
  bw::Bank b = SmallBank({{"P", 0, 0}});
  b.Samples[0].Points.resize(101);  // an odd number of points: sm24 needs a pad byte
  b.PadPoints = 46;
  b.VersionMinor = c.Minor;
  b.WithSm24 = c.WithSm24;
  bw::Chunk riff = bw::MakeRiff(b);
  if (c.WithSm24 && c.SizeDelta) {
    bw::Chunk& sm24 = *riff.Find("sdta")->Find("sm24");
    sm24.Data.resize(sm24.Data.size() + c.SizeDelta);
  }
  auto bank = LoadBytes(bw::Serialize(riff), "v.sf2");
  EXPECT_EQ(platform.BoxTexts(), c.Boxes);
  if (!c.Loads) {
    EXPECT_EQ(bank->FileType, kSf2Unknown);
    return;
  }
  EXPECT_EQ(bank->FileType, kSf2Bank);
  EXPECT_EQ(bank->numPresets, 1);
  EXPECT_EQ(bank->SampleChunkSize, 2 * (101 + 46));
  EXPECT_TRUE(bank->GetRSampleDataWav(0));
}

INSTANTIATE_TEST_SUITE_P(
    Versions, Sm24Test,
    ::testing::Values(Sm24Case{"v201_without", 1, false, 0, {}},
                      // A 2.01 bank is never checked for sm24, so one that has
                      // it does not find its pdta list.
                      Sm24Case{"v201_with_sm24", 1, true, 0,
                               {"Error in file v.sf2", "Unknown file format: v.sf2"}, false},
                      Sm24Case{"v204_half_plus_pad", 4, true, 0, {}},
                      Sm24Case{"v204_without", 4, false, 0, {"SF2: No sm24 sub-chunk!!!"}},
                      Sm24Case{"v204_wrong_size", 4, true, 2, {"SF2: Aargghhh!!!"}}),
    [](const ::testing::TestParamInfo<Sm24Case>& i) { return std::string(i.param.Label); });

TEST_F(BankTest, Sm24ExactlyHalfIsAccepted) {
  bw::Bank b = SmallBank({{"P", 0, 0}});  // 100 + 46 points: sm24 of 146 bytes
  b.VersionMinor = 4;
  b.WithSm24 = true;
  auto bank = Load(b);
  EXPECT_TRUE(platform.Boxes.empty());
  EXPECT_EQ(bank->numPresets, 1);
}

TEST_F(BankTest, MissingPdtaListGivesTwoErrorBoxes) {
  bw::Chunk riff = bw::MakeRiff(SmallBank({{"P", 0, 0}}));
  riff.Children[2].Id = "LIZT";
  bw::Bank b = SmallBank({{"P", 0, 0}});
  b.Name = "kept";
  auto bank = LoadBytes(bw::Serialize(riff), "x.sf2");
  EXPECT_EQ(bank->FileType, kSf2Unknown);
  EXPECT_EQ(platform.BoxTexts(), (std::vector<std::string>{"Error in file x.sf2", "Unknown file format: x.sf2"}));
  EXPECT_TRUE(platform.Boxes[0].IsError());
  EXPECT_TRUE(platform.Boxes[1].IsError());
  EXPECT_EQ(bank->INAM, "Test bank");  // INFO is kept
  EXPECT_EQ(bank->numPresets, 0);
}

TEST_F(BankTest, MissingPdtaTypeLeavesEmptyTables) {
  bw::Chunk riff = bw::MakeRiff(SmallBank({{"P", 0, 0}}));
  riff.Children[2].ListType = "pdtx";
  auto bank = Load(riff);
  EXPECT_EQ(bank->FileType, kSf2Bank);
  EXPECT_EQ(bank->numPresets, 0);
  EXPECT_EQ(bank->numSmpls, 0);
  EXPECT_TRUE(platform.Boxes.empty());
  EXPECT_FALSE(bank->GetRPresetData(0, 0, true));
}

TEST_F(BankTest, MissingSdtaGoesOnToThePdtaList) {
  // Without sample data the walk reads the next list header as the pdta
  // list only if it stands where sdta would: here sdta's list type is wrong,
  // so the next four bytes are not "LIST".
  bw::Chunk riff = bw::MakeRiff(SmallBank({{"P", 0, 0}}));
  riff.Children[1].ListType = "sdtx";
  auto bank = LoadBytes(bw::Serialize(riff), "y.sf2");
  EXPECT_EQ(bank->FileType, kSf2Unknown);
  EXPECT_EQ(platform.BoxTexts(), (std::vector<std::string>{"Error in file y.sf2", "Unknown file format: y.sf2"}));
}

TEST_F(BankTest, RecordCountsFollowChunkSizes) {
  bw::Bank b = SmallBank({{"A", 0, 0}, {"B", 0, 1}, {"C", 0, 2}}, 2);
  for (int i = 0; i < 3; ++i) b.Samples.push_back(RampSample("x", 10));
  auto bank = Load(b);
  EXPECT_EQ(bank->numPresets, 3);
  EXPECT_EQ(bank->numInsts, 2);
  EXPECT_EQ(bank->numSmpls, 6);
  // The terminal sample record stays empty.
  EXPECT_EQ(bank->AllSamples[5].NumSamples, 0u);
  EXPECT_TRUE(bank->AllSamples[5].Name.empty());
}

TEST_F(BankTest, PdtaChunkLongerThanTheListIsCutAtTheListEnd) {
  bw::Chunk riff = bw::MakeRiff(SmallBank({{"A", 0, 0}, {"B", 0, 1}}));
  bw::Chunk& pdta = *riff.Find("pdta");
  // Only phdr remains, declared far larger than the list.
  pdta.Children.resize(1);
  pdta.Children[0].DeclaredSize = 100000;
  auto bank = Load(riff);
  EXPECT_EQ(bank->FileType, kSf2Bank);
  EXPECT_EQ(bank->numPresets, 2);
  // Without bags the presets cannot be built.
  EXPECT_EQ(platform.LogLines(), std::vector<std::string>{"PBAG too small"});
}

TEST_F(BankTest, UnknownPdtaChunkEndsTheTables) {
  bw::Chunk riff = bw::MakeRiff(SmallBank({{"A", 0, 0}}));
  bw::Chunk& pdta = *riff.Find("pdta");
  pdta.Children.insert(pdta.Children.begin() + pdta.IndexOf("shdr"), bw::DataChunk("xtra", {1, 2, 3, 4}));
  auto bank = Load(riff);
  EXPECT_EQ(bank->numPresets, 1);
  EXPECT_EQ(bank->numInsts, 1);
  EXPECT_EQ(bank->numSmpls, 0);
  EXPECT_EQ(IZone(*bank, 0, 1).Sample, nullptr);
  EXPECT_FALSE(IZone(*bank, 0, 1).Gens[sfgen::sampleID].Defined);
}

TEST_F(BankTest, ConstructionReadsNoSampleData) {
  bw::Bank b = SmallBank({{"A", 0, 0}}, 3);
  for (auto& s : b.Samples) s.Points.resize(20000);
  auto stream = std::make_unique<LoggingStream>(bw::BuildBank(b));
  LoggingStream* log = stream.get();
  TSf2Riff bank(std::move(stream), "logged.sf2");
  ASSERT_EQ(bank.FileType, kSf2Bank);
  uint64_t from = bank.SampleFPos, to = from + static_cast<uint64_t>(bank.SampleChunkSize);
  EXPECT_EQ(log->ReadsTouching(from, to), 0);
  // Each sample is read with one read, once.
  log->ClearReads();
  for (int round = 0; round < 2; ++round)
    for (uint16_t i = 0; i < 3; ++i) ASSERT_TRUE(bank.GetRSampleDataWav(i));
  EXPECT_EQ(log->Reads.size(), 3u);
  EXPECT_EQ(log->Reads[1].first, from + 2 * bank.AllSamples[1].FileOfs);
  EXPECT_EQ(log->Reads[1].second, 2u * 20000);
}

}  // namespace
}  // namespace vstklm::testing
