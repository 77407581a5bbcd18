// Single notes across the keyboard, rendered by the command-line renderer
// through the built plug-in, sound at the pitch the `fluidsynth` program
// renders for the same notes of the same bank (a comparison reference; the
// bank's own samples sit up to about 20 cents away from equal temperament).
//
// Skipped when the program or the bank is not installed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "tests/support/PitchTools.h"

namespace vstklm::testing {
namespace {

constexpr const char* kBank = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
constexpr double kRate = 44100;
constexpr double kNoteSeconds = 0.8, kGapSeconds = 1.2;
constexpr double kFrom = 0.25, kTo = 0.7;

TEST(RenderPitch, NotesAcrossTheKeyboardMatchTheReference) {
  if (std::system("fluidsynth --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "fluidsynth not installed";
  if (!std::filesystem::exists(kBank)) GTEST_SKIP() << "bank not installed";

  // Piano, electric piano, organ, nylon guitar, bass, strings, trumpet,
  // alto sax, flute, square lead.
  std::vector<PitchNote> notes;
  for (int program : {0, 4, 19, 24, 33, 48, 56, 65, 73, 80})
    for (int key : {36, 48, 60, 69, 81, 93})
      if (!(program == 33 && key > 69) && !(program == 73 && key < 60)) notes.push_back({program, key});

  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vstklm-render-pitch-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string mid = (dir / "notes.mid").string();
  const std::string ours = (dir / "ours.wav").string();
  const std::string ref = (dir / "ref.wav").string();
  {
    const std::vector<uint8_t> bytes = SingleNotesMidi(notes, kNoteSeconds, kGapSeconds);
    std::ofstream(mid, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  const std::string render = std::string("'") + VSTKLM_RENDER_EXE + "' -q -p '" + VSTKLM_PLUGIN_FILE +
                             "' -b '" + kBank + "' --reverb 0 --loudness 0 --format float '" + mid +
                             "' '" + ours + "'";
  ASSERT_EQ(std::system(render.c_str()), 0) << render;
  const std::string reference = "fluidsynth -n -i -q -F '" + ref + "' -r 44100 -R 0 -C 0 '" +
                                std::string(kBank) + "' '" + mid + "' > /dev/null 2>&1";
  ASSERT_EQ(std::system(reference.c_str()), 0);
  const std::vector<float> a = ReadWavChannel0(ours), b = ReadWavChannel0(ref);
  std::filesystem::remove_all(dir);
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());

  for (size_t i = 0; i < notes.size(); ++i) {
    const double nominal = 440.0 * std::pow(2.0, (notes[i].Key - 69) / 12.0);
    const size_t start = static_cast<size_t>(i * (kNoteSeconds + kGapSeconds) * kRate);
    const size_t from = start + static_cast<size_t>(kFrom * kRate), to = start + static_cast<size_t>(kTo * kRate);
    const double fOurs = EstimatePitch(a, from, to, nominal, kRate);
    const double fRef = EstimatePitch(b, from, to, nominal, kRate);
    ASSERT_GT(fOurs, 0.0);
    ASSERT_GT(fRef, 0.0);
    const double cents = 1200.0 * std::log2(fOurs / fRef);
    EXPECT_LE(std::fabs(cents), 3.0) << "program " << notes[i].Program << " key " << notes[i].Key << ": "
                                     << fOurs << " Hz against " << fRef << " Hz";
  }
}

}  // namespace
}  // namespace vstklm::testing
