// Single notes of a General MIDI bank rendered by the engine sound at the
// pitch another SoundFont player renders for the same notes of the same
// bank (the `fluidsynth` program, used only as a comparison reference).
//
// Skipped when the program or the bank is not installed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "SynthTestMain.h"
#include "soundfont/Sf2Riff.h"
#include "tests/support/PitchTools.h"

namespace vstklm {
namespace {

constexpr const char* kBankPath = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
constexpr int kRate = 44100;
/// Each note sounds for kNoteSeconds, then kGapSeconds of silence follow.
constexpr double kNoteSeconds = 0.8;
constexpr double kGapSeconds = 2.2;
/// The part of each note the pitch is measured on.
constexpr double kFromSeconds = 0.25;
constexpr double kToSeconds = 0.7;

using testing::EstimatePitch;
using testing::PitchNote;
using testing::ReadWavChannel0;

/// Renders one note of `preset` on a fresh engine: the left buffer of
/// channel 0 for `seconds` (the reference's left output is compared, and
/// stereo sample pairs may be tuned apart).
std::vector<float> RenderNote(RPresetData* preset, int key, double seconds) {
  auto e = test::MakeEngine(kRate);
  e->Channels[0].TrackInfo.Breath = 43;  // LFO rates as the bank gives them
  TNoteEvent& slot = e->Slots.NoteEvents[0];
  slot = TNoteEvent{};
  slot.Note = static_cast<uint8_t>(key);
  slot.Vel = 100;
  slot.WKeyState = KEY_DOWN;
  if (e->Builder.CreateWave(&slot, preset, e->Channels[slot.Chnl].TrackInfo.Breath) == 0) return {};
  e->Slots.NumNoteEvents = 1;
  std::vector<float> out;
  const size_t total = static_cast<size_t>(seconds * kRate);
  while (out.size() < total) {
    e->PlayNotes_Complete(256);
    for (int i = 0; i < 256; ++i) out.push_back(e->Buffers.chnlBufL[0][i]);
  }
  return out;
}

TEST(PitchTest, NotesSoundAtThePitchTheBankAsksFor) {
  if (std::system("fluidsynth --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "fluidsynth not installed";
  if (std::FILE* f = std::fopen(kBankPath, "rb")) std::fclose(f);
  else GTEST_SKIP() << "bank not installed";

  // Acoustic Grand Piano, String Ensemble 1 and Clarinet.
  std::vector<PitchNote> notes;
  for (int program : {0, 48, 71})
    for (int key : {48, 60, 69, 81}) notes.push_back({program, key});

  const std::string dir = ::testing::TempDir();
  const std::string mid = dir + "pitch_notes_" + std::to_string(getpid()) + ".mid";
  const std::string wav = dir + "pitch_ref_" + std::to_string(getpid()) + ".wav";
  {
    const std::vector<uint8_t> bytes = testing::SingleNotesMidi(notes, kNoteSeconds, kGapSeconds);
    std::ofstream(mid, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
  }
  const std::string cmd = "fluidsynth -n -i -q -F '" + wav + "' -r 44100 -R 0 -C 0 '" + kBankPath + "' '" +
                          mid + "' > /dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::vector<float> ref = ReadWavChannel0(wav);
  std::remove(mid.c_str());
  std::remove(wav.c_str());
  ASSERT_FALSE(ref.empty());

  TSf2Riff bank(kBankPath);
  ASSERT_EQ(bank.FileType, kSf2Bank);
  const double stride = kNoteSeconds + kGapSeconds;
  for (size_t i = 0; i < notes.size(); ++i) {
    const PitchNote& n = notes[i];
    RPresetData* preset = bank.GetRPresetData(0, static_cast<uint16_t>(n.Program), false);
    ASSERT_NE(preset, nullptr) << n.Program;
    const double nominal = 440.0 * std::pow(2.0, (n.Key - 69) / 12.0);
    const std::vector<float> ours = RenderNote(preset, n.Key, kToSeconds + 0.05);
    ASSERT_FALSE(ours.empty()) << n.Program << "/" << n.Key;
    const double fOurs = EstimatePitch(ours, static_cast<size_t>(kFromSeconds * kRate),
                                       static_cast<size_t>(kToSeconds * kRate), nominal, kRate);
    const size_t start = static_cast<size_t>(i * stride * kRate);
    const double fRef = EstimatePitch(ref, start + static_cast<size_t>(kFromSeconds * kRate),
                                      start + static_cast<size_t>(kToSeconds * kRate), nominal, kRate);
    ASSERT_GT(fOurs, 0.0);
    ASSERT_GT(fRef, 0.0);
    const double cents = 1200.0 * std::log2(fOurs / fRef);
    EXPECT_LE(std::fabs(cents), 3.0) << "program " << n.Program << " key " << n.Key << ": " << fOurs
                                     << " Hz against " << fRef << " Hz";
  }
}

}  // namespace
}  // namespace vstklm
