// Writes the seed corpus of the bank reader's fuzz target: small banks of
// every shape the reader knows, and a few broken ones.
#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/bankwriter/BankWriter.h"

namespace bw = vstklm::bankwriter;
namespace sfgen = vstklm::sfgen;

namespace {

bw::Bank Base() {
  bw::Bank b;
  b.PadPoints = 8;
  for (int i = 0; i < 3; ++i) {
    bw::Sample s;
    s.Name = "s" + std::to_string(i);
    s.Points = bw::MakeSine(48, 12.0 + i);
    s.LoopStart = 8;
    s.LoopEnd = 40;
    s.SampleRate = 22050 * (i + 1);
    b.Samples.push_back(s);
  }
  bw::Modulator vel{bw::ModSource(2, false, 1, true), sfgen::initialAttenuation, 960, 0, 0};
  bw::Modulator cc1{bw::ModSource(1, true), sfgen::vibLfoToPitch, 50, bw::ModSource(2), 0};
  bw::Modulator link{bw::ModSource(3), 0x8000, 10, 0, 0};
  b.Instruments.push_back({"global+2", {bw::Zone({bw::Gen(sfgen::pan, 100), bw::Gen(sfgen::attackVolEnv, 4336)}, {cc1}),
                                        bw::Zone({bw::Range(sfgen::keyRange, 0, 60), bw::Gen(sfgen::sampleModes, 1),
                                                  bw::Gen(sfgen::sampleID, 0)}, {vel, link}),
                                        bw::Zone({bw::Range(sfgen::keyRange, 61, 127), bw::Range(sfgen::velRange, 0, 127),
                                                  bw::Gen(sfgen::initialFilterFc, 5000), bw::Gen(sfgen::sampleID, 1)})}});
  b.Instruments.push_back({"plain", {bw::Zone({bw::Gen(sfgen::sampleID, 2)})}});
  b.Presets.push_back({"Piano", 5, 0, {bw::Zone({bw::Gen(sfgen::instrument, 0)}, {cc1})}});
  b.Presets.push_back({"Kit", 0, 128, {bw::Zone({bw::Gen(sfgen::pan, 20)}), bw::Zone({bw::Gen(sfgen::instrument, 1)})}});
  b.Presets.push_back({"Layer", 0, 0, {bw::Zone({bw::Range(sfgen::keyRange, 0, 64), bw::Gen(sfgen::instrument, 0)}),
                                       bw::Zone({bw::Gen(sfgen::instrument, 1)})}});
  return b;
}

bool Put(const std::filesystem::path& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  return bw::WriteFile((dir / name).string(), bytes);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
    return 2;
  }
  std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  bool ok = true;

  bw::Bank b = Base();
  ok &= Put(dir, "base", bw::BuildBank(b));

  bw::Bank v204 = Base();
  v204.VersionMinor = 4;
  v204.WithSm24 = true;
  ok &= Put(dir, "v204_sm24", bw::BuildBank(v204));
  v204.WithSm24 = false;
  ok &= Put(dir, "v204_no_sm24", bw::BuildBank(v204));

  bw::Bank single = Base();
  single.Presets.resize(1);
  single.Info = {{"ICMT", "comment"}, {"ICOP", "raw", true}, {"iver", std::string("\2\0\1\0", 4), true}};
  ok &= Put(dir, "single_info", bw::BuildBank(single));

  bw::PdtaTables t = bw::MakePdta(b);
  t.Phdr[1].BagIndex = t.Phdr[2].BagIndex;   // a preset without zones
  t.Ibag[1].GenIndex = 60000;                // a generator index past the table
  t.Shdr[1].End = 0xFFFFFF;                  // a sample past the data
  ok &= Put(dir, "broken_tables", bw::Serialize(bw::MakeRiff(b, t)));

  bw::Chunk riff = bw::MakeRiff(b);
  riff.Find("pdta")->Children[3].DeclaredSize = 0xFFFF;
  ok &= Put(dir, "broken_chunk", bw::Serialize(riff));

  std::vector<uint8_t> cut = bw::BuildBank(b);
  cut.resize(cut.size() * 3 / 4);
  ok &= Put(dir, "cut", cut);
  return ok ? 0 : 1;
}
