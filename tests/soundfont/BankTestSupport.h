// Shared pieces of the bank tests: a fixture with a recording platform,
// loading banks that the writer builds, and a stream that logs its reads.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/ByteStream.h"
#include "soundfont/Sf2Riff.h"
#include "tests/support/RecordingPlatform.h"
#include "tools/bankwriter/BankWriter.h"

namespace vstklm::testing {

namespace bw = vstklm::bankwriter;

/// A memory stream that records every read (offset, byte count).
class LoggingStream final : public ByteStream {
public:
  explicit LoggingStream(std::vector<uint8_t> bytes) : Inner(std::move(bytes)) {}
  uint64_t Size() override { return Inner.Size(); }
  size_t ReadAt(uint64_t offset, void* dest, size_t count) override {
    std::lock_guard<std::mutex> lock(Mutex);
    Reads.emplace_back(offset, count);
    return Inner.ReadAt(offset, dest, count);
  }
  /// Reads that touch the byte range [from, to).
  int ReadsTouching(uint64_t from, uint64_t to) {
    std::lock_guard<std::mutex> lock(Mutex);
    int n = 0;
    for (auto& [off, cnt] : Reads)
      if (off < to && off + cnt > from) ++n;
    return n;
  }
  void ClearReads() {
    std::lock_guard<std::mutex> lock(Mutex);
    Reads.clear();
  }
  std::vector<std::pair<uint64_t, size_t>> Reads;
  std::mutex Mutex;

private:
  MemoryByteStream Inner;
};

/// One sample of `n` points whose values count up from `first`.
inline bw::Sample RampSample(const std::string& name, size_t n, int16_t first = 1) {
  bw::Sample s;
  s.Name = name;
  for (size_t i = 0; i < n; ++i) s.Points.push_back(static_cast<int16_t>(first + static_cast<int16_t>(i)));
  return s;
}

/// An instrument zone that plays sample `sample`, after `gens`.
inline bw::Zone SampleZone(uint16_t sample, std::vector<bw::Generator> gens = {},
                           std::vector<bw::Modulator> mods = {}) {
  gens.push_back(bw::Gen(sfgen::sampleID, static_cast<int16_t>(sample)));
  return {gens, mods};
}

/// A preset zone that plays instrument `inst`, after `gens`.
inline bw::Zone InstZone(uint16_t inst, std::vector<bw::Generator> gens = {},
                         std::vector<bw::Modulator> mods = {}) {
  gens.push_back(bw::Gen(sfgen::instrument, static_cast<int16_t>(inst)));
  return {gens, mods};
}

/// A bank with `samples` samples and one instrument per sample; each
/// preset of `presets` (name, bank, program) plays instrument 0.
inline bw::Bank SmallBank(std::vector<std::tuple<std::string, uint16_t, uint16_t>> presets, int samples = 1) {
  bw::Bank b;
  for (int i = 0; i < samples; ++i) {
    b.Samples.push_back(RampSample("s" + std::to_string(i), 100, static_cast<int16_t>(1000 * i)));
    b.Instruments.push_back({"i" + std::to_string(i), {SampleZone(static_cast<uint16_t>(i))}});
  }
  for (auto& [name, bank, program] : presets) {
    bw::Preset p;
    p.Name = name;
    p.BankNumber = bank;
    p.Program = program;
    p.Zones = {InstZone(0)};
    b.Presets.push_back(p);
  }
  return b;
}

/// Installs a recording platform for each test and loads banks from memory.
class BankTest : public ::testing::Test {
protected:
  RecordingPlatform platform;
  ScopedPlatform scope{platform};

  std::unique_ptr<TSf2Riff> LoadBytes(std::vector<uint8_t> bytes, const std::string& name = "mem.sf2") {
    return std::make_unique<TSf2Riff>(std::make_unique<MemoryByteStream>(std::move(bytes)), name);
  }
  std::unique_ptr<TSf2Riff> Load(const bw::Bank& bank) { return LoadBytes(bw::BuildBank(bank)); }
  std::unique_ptr<TSf2Riff> Load(const bw::Bank& bank, const bw::PdtaTables& tables) {
    return LoadBytes(bw::Serialize(bw::MakeRiff(bank, tables)));
  }
  std::unique_ptr<TSf2Riff> Load(const bw::Chunk& riff) { return LoadBytes(bw::Serialize(riff)); }
};

/// The instrument zone `z` of instrument `i`.
inline const RInstGenList& IZone(const TSf2Riff& bank, int i, int z) { return bank.Insts[i].SplitIGENs[z]; }
/// The preset zone `z` of sorted preset `p`.
inline const RPresetGenList& PZone(const TSf2Riff& bank, int p, int z) { return bank.Presets[p].SplitPGENs[z]; }

}  // namespace vstklm::testing
