// The renderer's command line: accepted spellings and clear refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/render/RenderOptions.h"

namespace vstklm::render {
namespace {

using Args = std::vector<std::string>;

TEST(RenderOptions, DefaultsAndEverySpelling) {
  RenderOptions d = ParseRenderOptions({"in.mid", "out.wav"});
  EXPECT_EQ(d.Input, "in.mid");
  EXPECT_EQ(d.Output, "out.wav");
  EXPECT_EQ(d.SampleRate, 44100);
  EXPECT_EQ(d.BlockSize, 512);
  EXPECT_EQ(d.Reverb, 0);
  EXPECT_EQ(d.Loudness, 0);
  EXPECT_EQ(d.Format, SampleFormat::Pcm16);
  EXPECT_EQ(d.Kind, FileKind::Wav);
  EXPECT_DOUBLE_EQ(d.TailSeconds, 2.0);
  EXPECT_FALSE(d.Quiet);

  RenderOptions o = ParseRenderOptions({"-p", "/x/VSTKLM.so", "--bank=/b.sf2", "-r48000",
                                        "--block", "10000", "--reverb", "5", "--loudness=8",
                                        "--format", "24", "--tail", "0.5", "-q", "in.mid",
                                        "OUT.FLAC"});
  EXPECT_EQ(o.PluginPath, "/x/VSTKLM.so");
  EXPECT_EQ(o.BankPath, "/b.sf2");
  EXPECT_EQ(o.SampleRate, 48000);
  EXPECT_EQ(o.BlockSize, 10000);
  EXPECT_EQ(o.Reverb, 5);
  EXPECT_EQ(o.Loudness, 8);
  EXPECT_EQ(o.Format, SampleFormat::Pcm24);
  EXPECT_EQ(o.Kind, FileKind::Flac);
  EXPECT_DOUBLE_EQ(o.TailSeconds, 0.5);
  EXPECT_TRUE(o.Quiet);

  EXPECT_EQ(ParseRenderOptions({"--block=1", "--format=float", "--", "-in.mid", "o.wav"}).Input,
            "-in.mid");
}

TEST(RenderOptions, HelpNeedsNothingElse) {
  EXPECT_TRUE(ParseRenderOptions({"-h"}).Help);
  EXPECT_TRUE(ParseRenderOptions({"in.mid", "--help"}).Help);
}

TEST(RenderOptions, BadCommandLinesAreRefusedWithAReason) {
  struct Case {
    Args Line;
    const char* Message;
  } cases[] = {
      {{}, "needs an input"},
      {{"in.mid"}, "needs an input"},
      {{"a.mid", "b.wav", "c.wav"}, "too many"},
      {{"in.mid", "out.mp3"}, ".wav or .flac"},
      {{"in.mid", "out.flac", "--format", "float"}, "FLAC"},
      {{"--rate", "44k", "in.mid", "out.wav"}, "whole number"},
      {{"--rate", "100", "in.mid", "out.wav"}, "from 8000"},
      {{"--block", "0", "in.mid", "out.wav"}, "from 1"},
      {{"--reverb", "6", "in.mid", "out.wav"}, "from 0 to 5"},
      {{"--loudness", "-1", "in.mid", "out.wav"}, "from 0 to 8"},
      {{"--format", "8", "in.mid", "out.wav"}, "16, 24 or float"},
      {{"--tail", "-1", "in.mid", "out.wav"}, "0 to 3600"},
      {{"--tail", "nan", "in.mid", "out.wav"}, "seconds"},
      {{"in.mid", "out.wav", "--bank"}, "needs a value"},
      {{"-qx", "in.mid", "out.wav"}, "takes no value"},
      {{"--frobnicate", "in.mid", "out.wav"}, "unknown option --frobnicate"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.Line) line += a + " ";
    SCOPED_TRACE(line);
    try {
      ParseRenderOptions(c.Line);
      ADD_FAILURE() << "accepted";
    } catch (const UsageError& e) {
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace vstklm::render
