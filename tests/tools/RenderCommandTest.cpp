// vstklm-render run as a user runs it: the files it writes, its exit codes
// and messages, and that it leaves the user's own settings alone.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tools/bankwriter/BankWriter.h"
#include "tools/midi/MidiWriter.h"

namespace fs = std::filesystem;

namespace {

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class RenderCommand : public ::testing::Test {
protected:
  void SetUp() override {
    Root = fs::temp_directory_path() /
           ("vstklm-render-test-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(Root);
    fs::create_directories(Root / "home" / ".config");
    fs::create_directories(Root / "tmp");
    // Silence, a note from 0.1 s, a snare at 0.2 s, the end at 0.5 s.
    vstklm::midi::MidiWriter w(0, 480);
    w.Note(0, 96, 240, 0, 60, 100);
    w.Note(0, 192, 144, 9, 38, 100);
    w.EndTrackAt(0, 480);
    Midi = (Root / "tiny.mid").string();
    w.Save(Midi);
  }
  void TearDown() override { fs::remove_all(Root); }

  /// Runs the renderer with `args` in a private home; answers the exit
  /// status and keeps its output in `Output`.
  int Run(const std::vector<std::string>& args) {
    std::string cmd = "env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u VSTKLM_LOG HOME=" +
                      Quote((Root / "home").string()) + " TMPDIR=" +
                      Quote((Root / "tmp").string()) + " " + Quote(VSTKLM_RENDER_EXE);
    for (const std::string& a : args) cmd += " " + Quote(a);
    cmd += " >" + Quote((Root / "out.txt").string()) + " 2>&1";
    int status = std::system(cmd.c_str());
    Output = ReadAll(Root / "out.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path Root;
  std::string Midi;
  std::string Output;
};

TEST_F(RenderCommand, RefusesBadInputWithTheRightExitStatus) {
  fs::path junk = Root / "junk.mid";
  std::ofstream(junk) << "this is not a MIDI file";
  fs::path notBank = Root / "bank.sf2";
  std::ofstream(notBank) << "RIFF0000WAVEfmt ";
  std::string out = (Root / "o.wav").string();
  struct Case {
    std::vector<std::string> Args;
    int Status;
    const char* Message;
  } cases[] = {
      {{"--rate", "fast", Midi, out}, 1, "--rate needs a whole number"},
      {{Midi}, 1, "needs an input MIDI file"},
      {{(Root / "missing.mid").string(), out}, 2, "does not exist"},
      {{junk.string(), out}, 2, "not a MIDI file"},
      {{"-p", (Root / "none.so").string(), Midi, out}, 2, "does not exist"},
      {{"-p", junk.string(), "-b", notBank.string(), Midi, out}, 2, "not a SoundFont 2 bank"},
      {{"-p", junk.string(), "-b", junk.string(), Midi, out}, 2, "not a SoundFont 2 bank"},
      {{"-p", junk.string(), "-b", (Root / "none.sf2").string(), Midi, out}, 2, "does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Message);
    EXPECT_EQ(Run(c.Args), c.Status) << Output;
    EXPECT_NE(Output.find(c.Message), std::string::npos) << Output;
    EXPECT_FALSE(fs::exists(out));
  }
  EXPECT_EQ(Run({"--help"}), 0);
  EXPECT_NE(Output.find("Usage: vstklm-render"), std::string::npos);
}

#if defined(VSTKLM_PLUGIN_FILE) && defined(VSTKLM_DEMOBANK_EXE)

class RenderWithPlugin : public RenderCommand {
protected:
  void SetUp() override {
    RenderCommand::SetUp();
    Bank = (Root / "demo.sf2").string();
    std::string cmd = Quote(VSTKLM_DEMOBANK_EXE) + " " + Quote(Bank) + " >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string Bank;
  int Renders = 0;
};

TEST_F(RenderWithPlugin, WritesFilesOfTheRightLengthAndFormat) {
  struct Case {
    std::vector<std::string> Options;
    const char* File;
    int Rate;
    int Format;
    int64_t Frames;
  } cases[] = {
      {{}, "a.wav", 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050 + 88200},
      {{"-r", "48000", "--block", "1", "--format", "float", "--tail", "0.1"}, "b.wav", 48000,
       SF_FORMAT_WAV | SF_FORMAT_FLOAT, 24000 + 4800},
      {{"--block", "10000", "--format", "24", "--tail", "0", "--reverb", "3", "--loudness", "4"},
       "c.flac", 44100, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 22050},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File);
    std::string out = (Root / c.File).string();
    std::vector<std::string> args{"-p", VSTKLM_PLUGIN_FILE, "-b", Bank};
    args.insert(args.end(), c.Options.begin(), c.Options.end());
    args.insert(args.end(), {Midi, out});
    ASSERT_EQ(Run(args), 0) << Output;
    EXPECT_NE(Output.find("Peak"), std::string::npos) << Output;
    EXPECT_NE(Output.find("Realtime factor"), std::string::npos) << Output;
    SF_INFO info{};
    SNDFILE* f = sf_open(out.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.samplerate, c.Rate);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.format, c.Format);
    EXPECT_EQ(info.frames, c.Frames);
    // The first note sounds from its own frame whatever the block size:
    // silence before 0.1 s, sound soon after.
    std::vector<float> frames(2 * static_cast<size_t>(info.frames));
    EXPECT_EQ(sf_readf_float(f, frames.data(), info.frames), info.frames);
    size_t first = 0;
    while (first < frames.size() && std::fabs(frames[first]) < 1e-6f) ++first;
    const size_t onset = static_cast<size_t>(c.Rate) / 10;
    EXPECT_GE(first / 2, onset);
    EXPECT_LT(first / 2, onset + 64);
    sf_close(f);
  }
}

// A bank the plug-in could not play, and anything but a file given as the
// bank or the MIDI file, ends the render with status 2 before any audio is
// written, with a message naming the file and what is wrong with it.
TEST_F(RenderWithPlugin, RefusesBanksAndInputsItCannotPlay) {
  namespace bw = vstklm::bankwriter;
  const std::string whole = ReadAll(Bank);
  const auto write = [&](const char* name, const std::vector<uint8_t>& bytes) {
    const std::string path = (Root / name).string();
    EXPECT_TRUE(bw::WriteFile(path, bytes));
    return path;
  };
  const auto bytesOf = [](const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); };
  // Cut in its sample data: shorter than its header says.
  const std::string cutSamples = write("cut-samples.sf2", bytesOf(whole.substr(0, whole.size() / 2)));
  // Cut in its preset tables, with a header that matches the shorter file.
  std::vector<uint8_t> cutTables = bytesOf(whole.substr(0, whole.size() - 60));
  const uint32_t riff = static_cast<uint32_t>(cutTables.size() - 8);
  for (int b = 0; b < 4; ++b) cutTables[4 + b] = static_cast<uint8_t>(riff >> (8 * b));
  const std::string cutTablesPath = write("cut-tables.sf2", cutTables);
  // No preset tables at all: the bank reader rejects it.
  bw::Bank one;
  bw::Sample& sample = one.Samples.emplace_back();
  sample.Name = "s";
  sample.Points = bw::MakeSine(200, 50);
  bw::Zone zone;
  zone.Gens = {bw::Gen(vstklm::sfgen::sampleID, 0)};
  one.Instruments.push_back({"i", {zone}});
  bw::Chunk tree = bw::MakeRiff(one);
  tree.Children.erase(tree.Children.begin() + tree.IndexOf("pdta"));
  const std::string noTables = write("no-tables.sf2", bw::Serialize(tree));
  const std::string noPresets = write("no-presets.sf2", bw::BuildBank(one));
  fs::create_directory(Root / "folder.sf2");
  ASSERT_EQ(::mkfifo((Root / "pipe.sf2").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((Root / "pipe.mid").c_str(), 0600), 0);

  struct Case {
    std::string BankPath, MidiPath;
    const char* Problem;
  };
  const std::string folder = (Root / "folder.sf2").string();
  const Case cases[] = {
      {cutSamples, Midi, "is cut short"},
      {cutTablesPath, Midi, "is cut short"},
      {noTables, Midi, "the bank reader rejects it"},
      {noPresets, Midi, "holds no presets"},
      {folder, Midi, "is a folder"},
      {(Root / "pipe.sf2").string(), Midi, "is a named pipe (FIFO)"},
      {"/dev/null", Midi, "is a device"},
      {Bank, folder, "is a folder"},
      {Bank, (Root / "pipe.mid").string(), "is a named pipe (FIFO)"},
      {Bank, "/dev/zero", "is a device"},
  };
  const std::string out = (Root / "never.wav").string();
  for (const Case& c : cases) {
    const std::string& named = c.BankPath == Bank ? c.MidiPath : c.BankPath;
    SCOPED_TRACE(named);
    EXPECT_EQ(Run({"-p", VSTKLM_PLUGIN_FILE, "-b", c.BankPath, c.MidiPath, out}), 2) << Output;
    EXPECT_NE(Output.find(named), std::string::npos) << Output;
    EXPECT_NE(Output.find(c.Problem), std::string::npos) << Output;
    EXPECT_FALSE(fs::exists(out));
  }
}

TEST_F(RenderWithPlugin, LeavesTheUsersSettingsAndNoTemporaryFiles) {
  const std::string settings = "[VSTKLM]\nDefault SoundFont=/nowhere/else.sf2\nReverb mode=-2\n";
  fs::path ini = Root / "home" / ".config" / "VSTKLM.ini";
  std::ofstream(ini) << settings;
  ASSERT_EQ(Run({"-q", "-p", VSTKLM_PLUGIN_FILE, "-b", Bank, Midi, (Root / "q.wav").string()}), 0)
      << Output;
  EXPECT_EQ(Output, "");  // quiet
  EXPECT_EQ(ReadAll(ini), settings);
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(Root / "home" / ".config"), {}),
            std::vector<fs::path>{ini});
  EXPECT_FALSE(fs::exists(Root / "home" / ".local"));
  EXPECT_TRUE(fs::is_empty(Root / "tmp"));
}

TEST_F(RenderWithPlugin, SettingsArriveEvenWhenTheBankPathCannotTravelInTheChunk) {
  fs::create_directories(Root / "a|b");
  fs::copy_file(Bank, Root / "a|b" / "bank.sf2");
  auto render = [&](const std::string& bank, std::vector<std::string> options) {
    std::string out = (Root / ("r" + std::to_string(Renders++) + ".wav")).string();
    options.insert(options.begin(), {"-q", "-p", VSTKLM_PLUGIN_FILE, "-b", bank});
    options.insert(options.end(), {Midi, out});
    EXPECT_EQ(Run(options), 0) << Output;
    return ReadAll(out);
  };
  std::string plain = render(Bank, {});
  std::string withSettings = render(Bank, {"--reverb", "5", "--loudness", "8"});
  std::string oddPath = render((Root / "a|b" / "bank.sf2").string(), {"--reverb", "5", "--loudness", "8"});
  EXPECT_NE(plain, withSettings);
  EXPECT_EQ(oddPath, withSettings);
}

#endif

}  // namespace
