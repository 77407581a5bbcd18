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

struct Note {
  int program;
  int key;
};

void PutVarLen(std::vector<uint8_t>& out, uint32_t v) {
  uint8_t bytes[5];
  int n = 0;
  bytes[n++] = v & 0x7F;
  while ((v >>= 7) != 0) bytes[n++] = static_cast<uint8_t>(0x80 | (v & 0x7F));
  while (n > 0) out.push_back(bytes[--n]);
}

/// A format-0 MIDI file playing the notes one after another, each on its
/// own channel (0, 1, 2, ... skipping the drum channel) with its program.
/// 120 beats per minute at 480 ticks per beat: 960 ticks per second.
std::vector<uint8_t> NotesMidi(const std::vector<Note>& notes) {
  std::vector<uint8_t> track;
  auto event = [&](uint32_t delta, std::initializer_list<uint8_t> bytes) {
    PutVarLen(track, delta);
    track.insert(track.end(), bytes);
  };
  auto channelOf = [](size_t i) { return static_cast<uint8_t>(i % 15 >= 9 ? i % 15 + 1 : i % 15); };
  for (size_t i = 0; i < notes.size(); ++i)
    event(0, {static_cast<uint8_t>(0xC0 | channelOf(i)), static_cast<uint8_t>(notes[i].program)});
  const uint32_t on = static_cast<uint32_t>(kNoteSeconds * 960);
  const uint32_t gap = static_cast<uint32_t>(kGapSeconds * 960);
  for (size_t i = 0; i < notes.size(); ++i) {
    const uint8_t ch = channelOf(i);
    event(i == 0 ? 0 : gap, {static_cast<uint8_t>(0x90 | ch), static_cast<uint8_t>(notes[i].key), 100});
    event(on, {static_cast<uint8_t>(0x80 | ch), static_cast<uint8_t>(notes[i].key), 0});
  }
  event(gap, {0xFF, 0x2F, 0x00});
  std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0,
                               'M', 'T', 'r', 'k'};
  const uint32_t len = static_cast<uint32_t>(track.size());
  for (int s = 24; s >= 0; s -= 8) file.push_back(static_cast<uint8_t>(len >> s));
  file.insert(file.end(), track.begin(), track.end());
  return file;
}

/// Reads a 16-bit PCM or 32-bit float WAV file and answers its first
/// channel (empty on failure).
std::vector<float> ReadWavChannel0(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  auto u16 = [&](size_t p) { return static_cast<uint32_t>(b[p] | (b[p + 1] << 8)); };
  auto u32 = [&](size_t p) { return u16(p) | (u16(p + 2) << 16); };
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0) return {};
  uint32_t format = 0, channels = 0, bits = 0;
  for (size_t p = 12; p + 8 <= b.size();) {
    const uint32_t size = u32(p + 4);
    const size_t body = p + 8;
    if (body + size > b.size()) break;
    if (std::memcmp(&b[p], "fmt ", 4) == 0) {
      format = u16(body);
      channels = u16(body + 2);
      bits = u16(body + 14);
      if (format == 0xFFFE && size >= 26) format = u16(body + 24);
    } else if (std::memcmp(&b[p], "data", 4) == 0 && channels > 0) {
      std::vector<float> out;
      const size_t frameBytes = channels * bits / 8;
      for (size_t q = body; q + frameBytes <= body + size; q += frameBytes) {
        if (format == 1 && bits == 16) {
          out.push_back(static_cast<int16_t>(u16(q)) / 32768.0f);
        } else if (format == 3 && bits == 32) {
          float v;
          std::memcpy(&v, &b[q], 4);
          out.push_back(v);
        } else {
          return {};
        }
      }
      return out;
    }
    p = body + size + (size & 1);
  }
  return {};
}

/// The fundamental of x[from, to) near `nominal` Hz: the normalised
/// autocorrelation's highest peak between 0.75 and 1.33 nominal periods,
/// refined by a parabola through the peak and its neighbours.
double EstimatePitch(const std::vector<float>& x, size_t from, size_t to, double nominal) {
  const double period = kRate / nominal;
  const int lo = static_cast<int>(period * 0.75);
  const int hi = static_cast<int>(period * 1.34) + 2;
  if (to <= from + static_cast<size_t>(hi) || to > x.size()) return 0.0;
  const size_t n = to - from - static_cast<size_t>(hi);
  std::vector<double> r(static_cast<size_t>(hi) + 2, 0.0);
  for (int lag = lo - 1; lag <= hi + 1; ++lag) {
    double xy = 0, xx = 0, yy = 0;
    for (size_t i = from; i < from + n; ++i) {
      const double a = x[i], b = x[i + static_cast<size_t>(lag)];
      xy += a * b;
      xx += a * a;
      yy += b * b;
    }
    r[static_cast<size_t>(lag)] = xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0.0;
  }
  int best = lo;
  for (int lag = lo; lag <= hi; ++lag)
    if (r[static_cast<size_t>(lag)] > r[static_cast<size_t>(best)]) best = lag;
  const double a = r[static_cast<size_t>(best - 1)], b = r[static_cast<size_t>(best)],
               c = r[static_cast<size_t>(best + 1)];
  const double denom = a - 2 * b + c;
  const double shift = denom != 0 ? 0.5 * (a - c) / denom : 0.0;
  return kRate / (best + shift);
}

/// Renders one note of `preset` on a fresh engine: the left buffer of
/// channel 0 for `seconds` (the reference's left output is compared, and
/// stereo sample pairs may be tuned apart).
std::vector<float> RenderNote(RPresetData* preset, int key, double seconds) {
  auto e = test::MakeEngine(kRate);
  e->TrackInfo[0].Breath = 43;  // LFO rates as the bank gives them
  TNoteEvent& slot = e->NoteEvents[0];
  slot = TNoteEvent{};
  slot.Note = static_cast<uint8_t>(key);
  slot.Vel = 100;
  slot.WKeyState = KEY_DOWN;
  if (e->CreateWave(&slot, preset) == 0) return {};
  e->NumNoteEvents = 1;
  std::vector<float> out;
  const size_t total = static_cast<size_t>(seconds * kRate);
  while (out.size() < total) {
    e->sample_Frames = 256;
    e->PlayNotes_Complete();
    for (int i = 0; i < 256; ++i) out.push_back(e->chnlBufL[0][i]);
  }
  return out;
}

TEST(PitchTest, NotesSoundAtThePitchTheBankAsksFor) {
  if (std::system("fluidsynth --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "fluidsynth not installed";
  if (std::FILE* f = std::fopen(kBankPath, "rb")) std::fclose(f);
  else GTEST_SKIP() << "bank not installed";

  // Acoustic Grand Piano, String Ensemble 1 and Clarinet.
  std::vector<Note> notes;
  for (int program : {0, 48, 71})
    for (int key : {48, 60, 69, 81}) notes.push_back({program, key});

  const std::string dir = ::testing::TempDir();
  const std::string mid = dir + "pitch_notes_" + std::to_string(getpid()) + ".mid";
  const std::string wav = dir + "pitch_ref_" + std::to_string(getpid()) + ".wav";
  {
    const std::vector<uint8_t> bytes = NotesMidi(notes);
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
    const Note& n = notes[i];
    RPresetData* preset = bank.GetRPresetData(0, static_cast<uint16_t>(n.program), false);
    ASSERT_NE(preset, nullptr) << n.program;
    const double nominal = 440.0 * std::pow(2.0, (n.key - 69) / 12.0);
    const std::vector<float> ours = RenderNote(preset, n.key, kToSeconds + 0.05);
    ASSERT_FALSE(ours.empty()) << n.program << "/" << n.key;
    const double fOurs = EstimatePitch(ours, static_cast<size_t>(kFromSeconds * kRate),
                                       static_cast<size_t>(kToSeconds * kRate), nominal);
    const size_t start = static_cast<size_t>(i * stride * kRate);
    const double fRef = EstimatePitch(ref, start + static_cast<size_t>(kFromSeconds * kRate),
                                      start + static_cast<size_t>(kToSeconds * kRate), nominal);
    ASSERT_GT(fOurs, 0.0);
    ASSERT_GT(fRef, 0.0);
    const double cents = 1200.0 * std::log2(fOurs / fRef);
    EXPECT_LE(std::fabs(cents), 3.0) << "program " << n.program << " key " << n.key << ": " << fOurs
                                     << " Hz against " << fRef << " Hz";
  }
}

}  // namespace
}  // namespace vstklm
