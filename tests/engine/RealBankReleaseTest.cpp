// Released notes of a real General MIDI bank end: every melodic program
// and every drum kit of FluidR3_GM, with notes from 1 frame to a few blocks
// long, falls silent once its release time has passed; and the short note
// that used to hang for good now releases.
//
// Skipped when the bank is not installed.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/engine/EngineTestSupport.h"

namespace vstklm::enginetest {
namespace {

constexpr const char* kBankPath = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
constexpr int kBlock = 512;
constexpr int kRate = 44100;

/// The bank, read once for the whole run (voices point into it); null
/// when it is not installed.
TSf2Riff* FluidBank() {
  static TSf2Riff* bank = [] () -> TSf2Riff* {
    std::FILE* f = std::fopen(kBankPath, "rb");
    if (!f) return nullptr;
    std::fclose(f);
    return new TSf2Riff(kBankPath);
  }();
  return bank;
}

/// The host output level in dBFS of the peak of both sides from `from` on.
double PeakDb(const TOutputs& out, int from = 0) {
  float peak = 0.0f;
  for (int side = 0; side < 2; ++side)
    for (size_t i = from; i < out.Buffers[side].size(); ++i) peak = std::max(peak, std::fabs(out.Buffers[side][i]));
  return peak > 0.0f ? 20.0 * std::log10(peak) : -1000.0;
}

class RealBankReleaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Bank = FluidBank();
    if (!Bank) GTEST_SKIP() << kBankPath << " not installed";
    Module().ReverbOn = false;
    Module().LoudnessOn = false;
    Module().CurrentBank.store(Bank);
    Engine = std::make_unique<TTestEngine>();
    Engine->InitTracks();
  }
  void TearDown() override { Module().CurrentBank.store(nullptr); }

  void Send(const std::vector<TMidi>& midi) {
    TEventList list(midi);
    Engine->ProcessEvents(list.List());
  }
  /// One block of output.
  TOutputs Block() {
    TOutputs out(2, kBlock);
    Render(*Engine, out, kBlock);
    return out;
  }
  /// One block through the voice renderer alone.
  void VoiceBlock() {
    Engine->PlayNotes_Complete(kBlock);
  }
  /// The peak of the last block's voices over all channels, in dBFS.
  double VoicePeakDb() const {
    float peak = 0.0f;
    for (int c = 0; c < kNumChannels; ++c) {
      const float* l = Engine->Buffers.chnlBufL[c];
      const float* r = Engine->Buffers.chnlBufR[c];
      for (int i = 0; i < kBlock; ++i) peak = std::max(peak, std::max(std::fabs(l[i]), std::fabs(r[i])));
    }
    return peak > 0.0f ? 20.0 * std::log10(peak / 32767.0) : -1000.0;
  }

  TSf2Riff* Bank = nullptr;
  std::unique_ptr<TTestEngine> Engine;
};

TEST_F(RealBankReleaseTest, AShortNoteReleasedAfterItsAttackEnds) {
  // Synth Voice, whose attack (1 ms) and decay are short: the note-off at
  // frame 300 of the note-on's block comes after the attack's end. The
  // note used to stay at about -27 dBFS for good.
  Send({{0, 0xC3, 54, 0}, {0, 0x93, 69, 100}, {300, 0x83, 69, 0}});
  const uint32_t release = Engine->Slots.NoteEvents[0].WTRz[0].WVolEnv.Release;  // about 2.7 s
  double atOneSecond = -1000.0, afterTwo = -1000.0;
  for (int b = 0; b * kBlock < 3 * kRate; ++b) {
    const TOutputs out = Block();
    const int at = b * kBlock - 300;  // frames since the note-off
    if (at >= kRate && at < kRate + kRate / 10) atOneSecond = std::max(atOneSecond, PeakDb(out));
    if (at >= 2 * kRate) afterTwo = std::max(afterTwo, PeakDb(out));
  }
  // Its release curve falls below -60 dB within the first second and ends
  // well before the release time.
  EXPECT_LT(atOneSecond, -50.0);
  EXPECT_EQ(afterTwo, -1000.0) << "still sounding 2 s after the note-off";
  EXPECT_GT(release, 2u * kRate);
  EXPECT_EQ(Engine->Slots.NoteEvents[0].WKeyState, NO_KEY);
}

/// One note of a round: where it plays and when its release has passed.
struct TRoundNote {
  int Channel, Key, Length;
  std::string Preset;
  int64_t Deadline = -1;  ///< frame by which the note must be silent
};

TEST_F(RealBankReleaseTest, EveryPresetFallsSilentOnceItsReleaseHasPassed) {
  // The 128 programs of bank 0 and the drum kits of bank 128.
  std::vector<int> melodic, kits;
  for (int i = 0; i < Bank->numPresets; ++i) {
    const RPresetData& p = Bank->Presets[i];
    if (p.Bank == 0) melodic.push_back(p.Preset);
    if (p.Bank == 128) kits.push_back(p.Preset);
  }
  EXPECT_EQ(melodic.size(), 128u);
  EXPECT_GE(kits.size(), 1u);
  const int lengths[] = {1, 40, 300, 700, 5000};
  const int melodicKeys[] = {48, 55, 60, 67, 72};
  const int drumKeys[] = {36, 38, 42, 46, 49};  // kick, snare, two hi-hats (which cut each other), crash
  size_t nextMelodic = 0, nextKit = 0;
  while (nextMelodic < melodic.size() || nextKit < kits.size()) {
    // One round: a program on every melodic channel and a kit on channel
    // 10, each playing the five note lengths on five keys from frame 0.
    // (The voices alone are rendered: the output stage only scales them.)
    Engine->ResetNow();
    Engine->AllControllersOff(-1);
    std::vector<TRoundNote> notes;
    std::vector<TMidi> start;
    for (int ch = 0; ch < kNumChannels; ++ch) {
      const bool drums = ch == 9;
      std::vector<int>& list = drums ? kits : melodic;
      size_t& next = drums ? nextKit : nextMelodic;
      if (next >= list.size()) continue;
      const int program = list[next++];
      start.push_back({0, 0xC0 | ch, program, 0});
      const std::string name = Bank->GetPresetName(drums ? 128 : 0, static_cast<uint16_t>(program));
      for (int k = 0; k < 5; ++k) {
        const int key = drums ? drumKeys[k] : melodicKeys[k];
        start.push_back({0, 0x90 | ch, key, 100});
        notes.push_back({ch, key, lengths[k], name});
      }
    }
    Send(start);
    int64_t lastDeadline = 0;
    for (int64_t blockStart = 0;; blockStart += kBlock) {
      std::vector<TMidi> offs;
      if (blockStart > 0) {
        for (const TRoundNote& n : notes)
          if (n.Length >= blockStart && n.Length < blockStart + kBlock)
            offs.push_back({static_cast<int>(n.Length - blockStart), 0x80 | n.Channel, n.Key, 0});
      } else {
        for (const TRoundNote& n : notes)
          if (n.Length < kBlock) offs.push_back({n.Length, 0x80 | n.Channel, n.Key, 0});
      }
      if (!offs.empty()) Send(offs);
      // A note's release time starts when its slot leaves the held state:
      // at its wait within this block.
      for (int s = 0; s < Engine->Slots.NumNoteEvents; ++s) {
        const TNoteEvent& slot = Engine->Slots.NoteEvents[s];
        if (slot.nWTRz == 0 || (slot.WKeyState != KEY_UP && slot.WKeyState != KEY_CUT)) continue;
        for (TRoundNote& n : notes) {
          if (n.Channel != slot.Chnl || n.Key != slot.Note || n.Deadline >= 0) continue;
          int64_t longest = 0;
          for (int v = 0; v < slot.nWTRz; ++v) {
            const TEnvelope& ve = slot.WTRz[v].WVolEnv;
            longest = std::max<int64_t>(longest, int64_t{ve.Release} + kReleaseCurveSize +
                                                     std::max({ve.AttackStep, ve.DecayStep, 0}));
          }
          n.Deadline = blockStart + slot.StartOff + longest;
          lastDeadline = std::max(lastDeadline, n.Deadline);
        }
      }
      VoiceBlock();
      const int64_t blockEnd = blockStart + kBlock;
      // Which channel and key still sounds (each note has its own).
      bool sounding[kNumChannels][128] = {};
      const TTestEngine& e = *Engine;
      for (int s = 0; s < e.Slots.NumNoteEvents; ++s) {
        const TNoteEvent& slot = e.Slots.NoteEvents[s];
        for (int v = 0; v < slot.nWTRz && slot.WKeyState != NO_KEY; ++v)
          sounding[slot.Chnl & 15][slot.Note & 127] |= slot.WTRz[v].WHasSound;
      }
      bool anySounding = false;
      for (TRoundNote& n : notes) {
        const bool sounds = sounding[n.Channel][n.Key];
        anySounding = anySounding || sounds;
        if (sounds && n.Deadline >= 0 && blockEnd > n.Deadline + kBlock) {
          ADD_FAILURE() << n.Preset << " (channel " << n.Channel + 1 << ", key " << n.Key << ", " << n.Length
                        << " frames): still sounding " << (blockEnd - n.Deadline) / double(kRate)
                        << " s after its release time";
          return;
        }
      }
      // Once every note is let go and every release time has passed, the
      // output is silent.
      const bool allLetGo = blockStart > lengths[4];
      if (allLetGo && blockStart >= lastDeadline) {
        ASSERT_LT(VoicePeakDb(), -90.0) << "sound past every release time of the round";
      }
      if (allLetGo && !anySounding) break;
      ASSERT_LT(blockStart, int64_t{60} * kRate) << "runaway round";
    }
  }
}

}  // namespace
}  // namespace vstklm::enginetest
