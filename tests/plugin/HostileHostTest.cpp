// The plug-in through its exported entry, driven as a careless or hostile
// host and hostile MIDI would drive it: random event streams with offsets
// anywhere, block sizes from 0 to 65536, sample rates no host should set,
// chunks restored from another thread while audio runs, instances created
// and closed by the hundred, and a filter swept between its extremes at
// full resonance. Every sample must be finite, every released note must
// end, and memory must stay bounded.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/plugin/PluginTestEnv.h"
#include "tools/bankwriter/BankWriter.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VSTKLM_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VSTKLM_UNDER_SANITIZER 1
#endif
#endif

namespace vstklm::testing {
namespace {

using host::PluginInstance;
namespace fs = std::filesystem;
namespace bw = bankwriter;

#ifdef VSTKLM_UNDER_SANITIZER
constexpr int kScale = 4;  // the sanitizers run the same cases, fewer of them
#else
constexpr int kScale = 1;
#endif

const char* const kRealBanks[] = {"/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf2/TimGM6mb.sf2"};

/// A small bank for the hostile streams: program 0 a looped sawtooth that
/// sounds until released, program 1 a one-shot, and a drum kit (bank 128)
/// whose two notes cut each other (exclusive class 1).
std::vector<uint8_t> HostileBankBytes() {
  bw::Bank b;
  bw::Sample& saw = b.Samples.emplace_back();
  saw.Name = "saw";
  for (int i = 0; i < 4000; ++i) saw.Points.push_back(static_cast<int16_t>((i % 100) * 300 - 15000));
  saw.LoopStart = 100;
  saw.LoopEnd = 3900;
  bw::Sample& shot = b.Samples.emplace_back();
  shot.Name = "shot";
  shot.Points = bw::MakeSine(3000, 37);
  const auto zone = [](std::vector<bw::Generator> gens) {
    bw::Zone z;
    z.Gens = std::move(gens);
    return z;
  };
  b.Instruments.push_back({"Saw", {zone({bw::Gen(sfgen::releaseVolEnv, -2400), bw::Gen(sfgen::sampleModes, 1),
                                         bw::Gen(sfgen::sampleID, 0)})}});
  b.Instruments.push_back({"Shot", {zone({bw::Gen(sfgen::sampleID, 1)})}});
  b.Instruments.push_back(
      {"Kit",
       {zone({bw::Range(sfgen::keyRange, 0, 40), bw::Gen(sfgen::exclusiveClass, 1), bw::Gen(sfgen::sampleModes, 1),
              bw::Gen(sfgen::sampleID, 0)}),
        zone({bw::Range(sfgen::keyRange, 41, 127), bw::Gen(sfgen::exclusiveClass, 1), bw::Gen(sfgen::sampleID, 1)})}});
  const auto preset = [&](const char* name, int bank, int program, int instrument) {
    bw::Preset p;
    p.Name = name;
    p.BankNumber = static_cast<uint16_t>(bank);
    p.Program = static_cast<uint16_t>(program);
    p.Zones.push_back(zone({bw::Gen(sfgen::instrument, static_cast<int16_t>(instrument))}));
    b.Presets.push_back(p);
  };
  preset("Saw", 0, 0, 0);
  preset("Shot", 0, 1, 1);
  preset("Kit", 128, 0, 2);
  return bw::BuildBank(b);
}

/// Peak magnitude of the samples, or infinity when one is not finite.
float Peak(const std::vector<float>& samples, size_t from = 0, size_t to = SIZE_MAX) {
  float peak = 0.0f;
  for (size_t i = from; i < std::min(to, samples.size()); ++i) {
    if (!std::isfinite(samples[i])) return std::numeric_limits<float>::infinity();
    peak = std::max(peak, std::fabs(samples[i]));
  }
  return peak;
}

/// Brightness at one end or the other, by the block's parity.
PluginInstance::Midi Brightness(int block) {
  return {0, 0xB0, 74, static_cast<uint8_t>(block % 2 ? 127 : 0)};
}

void Restore(PluginInstance& inst, const std::string& text) {
  std::vector<unsigned char> c = MakeChunk(text);
  inst.Dispatch(vst2::effSetChunk, 0, 1024, c.data());
}

class HostileHost : public ::testing::Test {
 protected:
  void SetUp() override {
    Bank = (Env.Root / "hostile.sf2").string();
    ASSERT_TRUE(bw::WriteFile(Bank, HostileBankBytes()));
    OtherBank = (Env.Root / "other.sf2").string();
    fs::copy_file(Bank, OtherBank);
  }
  /// An instance playing `bank`, started at 44100 Hz.
  std::unique_ptr<PluginInstance> Open(const std::string& bank, int block = 512) {
    Env.WriteSettings("Default SoundFont=" + bank + "\n");
    auto inst = std::make_unique<PluginInstance>(Env.Load());
    EXPECT_NE(inst->Effect(), nullptr);
    inst->Start(44100.0f, block);
    return inst;
  }
  /// Renders `blocks` blocks of `frames` frames, both sides appended to `out`.
  static void Render(PluginInstance& inst, int blocks, int frames, std::vector<float>& out) {
    std::vector<float> l(static_cast<size_t>(frames)), r(static_cast<size_t>(frames));
    for (int b = 0; b < blocks; ++b) {
      inst.Process(l.data(), r.data(), frames);
      out.insert(out.end(), l.begin(), l.end());
      out.insert(out.end(), r.begin(), r.end());
    }
  }

  PluginTestEnv Env;
  std::string Bank, OtherBank;
};

// A held note at full resonance with the brightness jumping between its
// ends every block: the filter runs away without its limit. The output
// stays finite and below +20 dBFS, is quiet again after the release, and
// suspend and resume leave nothing of it in the reverb.
TEST_F(HostileHost, FilterSweptBetweenItsExtremesStaysBoundedAndEndsAfterItsRelease) {
  std::vector<std::string> banks{Bank};
  for (const char* real : kRealBanks)
    if (fs::exists(real)) banks.push_back(real);
  for (const std::string& bank : banks) {
    SCOPED_TRACE(bank);
    auto inst = Open(bank, 1024);
    Restore(*inst, "VSTKV|1.000|" + bank + "|4|-1");  // Club reverb
    inst->SendMidi({{0, 0xB0, 75, 127}, {0, 0xB0, 74, 0}, {1, 0x90, 60, 100}});
    std::vector<float> held, after;
    for (int b = 0; b < 90; ++b) {  // about 2 s
      inst->SendMidi({Brightness(b)});
      Render(*inst, 1, 1024, held);
    }
    inst->SendMidi({{0, 0x80, 60, 0}});
    for (int b = 0; b < 172; ++b) {  // 4 s more, the jumps going on
      inst->SendMidi({Brightness(b)});
      Render(*inst, 1, 1024, after);
    }
    EXPECT_LT(Peak(held), 10.0f);                           // below +20 dBFS
    EXPECT_LT(Peak(after), 10.0f);
    EXPECT_LT(Peak(after, after.size() - 2 * 44100), 1e-3f);  // the last second: quiet

    // The reverb after a runaway in its input: a suspend and resume clear it.
    inst->SendMidi({{0, 0x90, 60, 100}});
    std::vector<float> more;
    for (int b = 0; b < 20; ++b) {
      inst->SendMidi({Brightness(b)});
      Render(*inst, 1, 1024, more);
    }
    EXPECT_LT(Peak(more), 10.0f);
    inst->Dispatch(vst2::effMainsChanged, 0, 0);
    inst->Dispatch(vst2::effMainsChanged, 0, 1);
    std::vector<float> resumed;
    Render(*inst, 1, 1024, resumed);
    EXPECT_LT(Peak(resumed), 1e-6f);
  }
}

// A note-off two blocks or more past its block (or before it) still ends
// its note, and so does all notes off after it.
TEST_F(HostileHost, NoteOffsAnywhereEndTheirNotes) {
  auto inst = Open(Bank);
  struct Case {
    int Offset;
    bool AllNotesOff;
  };
  for (Case c : {Case{1024, false}, Case{1023, false}, Case{70000, false}, Case{INT_MAX, false},
                 Case{-7, false}, Case{INT_MIN, false}, Case{1024, true}, Case{INT_MAX, true}}) {
    SCOPED_TRACE(c.Offset);
    inst->SendMidi({{0, 0x90, 60, 100}});
    std::vector<float> out;
    Render(*inst, 2, 512, out);
    ASSERT_GT(Peak(out), 1e-3f);
    if (c.AllNotesOff)
      inst->SendMidi({{c.Offset, 0x80, 60, 0}, {0, 0xB0, 123, 0}});
    else
      inst->SendMidi({{c.Offset, 0x80, 60, 0}});
    out.clear();
    Render(*inst, 40, 512, out);  // the release is 0.25 s
    EXPECT_LT(Peak(out, out.size() - 2 * 512 * 10), 1e-6f);
  }
}

/// The resident memory of this process in bytes (0 where the system does
/// not tell it this way).
int64_t ResidentBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  return 0;
}

// Hosts create and close instances as tracks come and go and projects are
// loaded: the instances share the bank, and each takes back what it took.
TEST_F(HostileHost, CreatingAndClosingInstancesKeepsMemoryBounded) {
  std::string bank = Bank;
  for (const char* real : kRealBanks)
    if (fs::exists(real)) {
      bank = real;  // the largest bank installed shows the cost of opening it
      break;
    }
  const auto cycle = [&] {
    auto inst = Open(bank);
    inst->SendMidi({{0, 0x90, 60, 100}, {0, 0x99, 36, 100}});
    std::vector<float> out;
    Render(*inst, 2, 512, out);
    EXPECT_GT(Peak(out), 0.0f);
  };
  for (int i = 0; i < 3; ++i) cycle();  // the bank's samples and the heap settle
  const int64_t before = ResidentBytes();
  const int cycles = 100 / kScale;
  for (int i = 0; i < cycles; ++i) cycle();
  const int64_t grown = ResidentBytes() - before;
  RecordProperty("GrownKB", std::to_string(grown / 1024));
#if defined(VSTKLM_UNDER_SANITIZER) || defined(_WIN32)
  (void)grown;  // the sanitizers keep freed memory aside on purpose; no /proc on Windows
#else
  EXPECT_LT(grown, int64_t{cycles} * 1024 * 1024) << "grew by " << grown / 1024 << " KB";
#endif
}

// Random event streams, block sizes, sample rates and suspends on the
// processing thread while another thread restores chunks that switch banks
// and reverb settings: no sample that is not finite, and after the last
// block every released note ends.
TEST_F(HostileHost, RandomHostileSessionStaysFiniteAndEveryReleasedNoteEnds) {
  auto inst = Open(Bank);
  std::atomic<bool> stop{false};
  std::thread chunks([&] {
    std::mt19937 rng(5);
    for (int n = 0; !stop.load(); ++n) {
      const std::string& bank = n % 2 ? OtherBank : Bank;
      Restore(*inst, "VSTKV|1.000|" + bank + "|" + std::to_string(static_cast<int>(rng() % 11) - 5) + "|" +
                         std::to_string(static_cast<int>(rng() % 19) - 9));
      inst->GetChunk();
      vst2::MidiProgramName rec{};
      rec.thisProgramIndex = static_cast<int32_t>(rng() % 130);
      inst->Dispatch(vst2::effGetMidiProgramName, static_cast<int32_t>(rng() % 17), 0, &rec);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });

  std::mt19937 rng(2024);
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const int offsets[] = {0, -1, INT_MIN, INT_MAX, 65535, 65536, 70000, 1 << 20};
  const float rates[] = {0.0f, -44100.0f, std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(), 1e12f, 999.0f, 8000.0f, 22050.0f, 96000.0f,
                         384000.0f, 44100.0f};
  const int controllers[] = {1, 5, 7, 10, 11, 64, 65, 68, 72, 73, 74, 75, 84, 120, 121, 123, 0, 32};
  std::vector<float> l(65536), r(65536);
  bool finite = true;
  for (int block = 0; block < 1500 / kScale; ++block) {
    const int frames = pick(0, 49) == 0 ? pick(0, 65536) : pick(0, 1024);
    std::vector<PluginInstance::Midi> events;
    for (int e = pick(0, 12); e > 0; --e) {
      const int kind = pick(0, 9);
      const int channel = pick(0, 15);
      const int offset = pick(0, 5) == 0 ? offsets[pick(0, 7)] : pick(0, std::max(frames, 1) * 3);
      uint8_t status, d1 = static_cast<uint8_t>(pick(0, 127)), d2 = static_cast<uint8_t>(pick(0, 127));
      if (kind < 3) {
        status = 0x90, d1 = static_cast<uint8_t>(pick(30, 50));
      } else if (kind < 6) {
        status = pick(0, 1) ? 0x80 : 0x90, d1 = static_cast<uint8_t>(pick(30, 50)), d2 = status == 0x90 ? 0 : d2;
      } else if (kind == 6) {
        status = 0xB0, d1 = static_cast<uint8_t>(controllers[pick(0, 17)]);
      } else if (kind == 7) {
        status = pick(0, 1) ? 0xC0 : 0xE0;
      } else if (kind == 8) {
        status = pick(0, 1) ? 0xA0 : 0xD0;
      } else {
        status = static_cast<uint8_t>(pick(0, 255));  // anything, system messages included
      }
      events.push_back({offset, static_cast<uint8_t>(status < 0xF0 ? status | channel : status), d1, d2});
    }
    if (!events.empty()) inst->SendMidi(events);
    if (pick(0, 99) == 0) inst->Dispatch(vst2::effSetSampleRate, 0, 0, nullptr, rates[pick(0, 10)]);
    if (pick(0, 99) == 0) inst->Dispatch(vst2::effSetBlockSize, 0, pick(-5, 70000));
    if (pick(0, 199) == 0) {
      inst->Dispatch(vst2::effMainsChanged, 0, 0);
      inst->Dispatch(vst2::effMainsChanged, 0, 1);
    }
    inst->Process(l.data(), r.data(), frames, pick(0, 3) == 0);
    for (int i = 0; i < frames; ++i) finite = finite && std::isfinite(l[i]) && std::isfinite(r[i]);
    if (pick(0, 3) == 0) std::fill(l.begin(), l.begin() + frames, 0.0f), std::fill(r.begin(), r.begin() + frames, 0.0f);
  }
  stop = true;
  chunks.join();
  EXPECT_TRUE(finite);

  // Pedals up and every key released on every channel, at a sane rate and
  // without the reverb: within the longest release the output is silent.
  inst->Dispatch(vst2::effSetSampleRate, 0, 0, nullptr, 44100.0f);
  Restore(*inst, "VSTKV|1.000|" + Bank + "|-1|-1");
  std::vector<PluginInstance::Midi> release;
  for (int ch = 0; ch < 16; ++ch) {
    release.push_back({0, static_cast<uint8_t>(0xB0 | ch), 64, 0});
    release.push_back({0, static_cast<uint8_t>(0xB0 | ch), 68, 0});
    for (int key = 0; key < 128; ++key) release.push_back({0, static_cast<uint8_t>(0x80 | ch), static_cast<uint8_t>(key), 0});
  }
  inst->SendMidi(release);
  std::vector<float> tail;
  Render(*inst, 12 * 44100 / 512, 512, tail);  // the longest release is 10 s
  EXPECT_LT(Peak(tail, tail.size() - 20 * 1024), 1e-6f);
}

}  // namespace
}  // namespace vstklm::testing
