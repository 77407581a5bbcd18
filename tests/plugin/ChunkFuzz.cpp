// Any byte string as a state chunk: restored without a crash, and the chunk
// read back afterwards is always well formed.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "plugin/PluginModule.h"
#include "plugin/VstXSynth.h"
#include "tests/support/RecordingPlatform.h"

namespace {

vst2::intptr Host(vst2::AEffect*, vst2::int32 opcode, vst2::int32, vst2::intptr, void*, float) {
  return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

struct Fixture {
  vstklm::testing::RecordingPlatform Fake;
  std::unique_ptr<vstklm::AVstXSynth> Synth;
  Fixture() {
    vstklm::SetPlatform(&Fake);
    vstklm::SynthUnitStart();
    vstklm::ModuleInitialise();
    Synth = std::make_unique<vstklm::AVstXSynth>(&Host);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture f;
  f.Fake.Clear();
  // The first two bytes choose the declared size (which may lie).
  int32_t declared = static_cast<int32_t>(size);
  if (size >= 2) {
    int16_t d;
    std::memcpy(&d, data, 2);
    if (d < 0 || d % 7 == 0) declared = d;
  }
  std::vector<uint8_t> copy(data, data + size);
  f.Synth->SetChunk(copy.empty() ? nullptr : copy.data(),
                    declared <= static_cast<int32_t>(size) ? declared : static_cast<int32_t>(size),
                    false);
  void* out = nullptr;
  int32_t n = f.Synth->GetChunk(&out, false);
  if (n != 1024 || !out) __builtin_trap();
  const auto* b = static_cast<const uint8_t*>(out);
  // The text ends with a zero unit inside the buffer or fills it exactly.
  size_t units = 0;
  while (units < 512 && (b[2 * units] | b[2 * units + 1])) ++units;
  for (size_t i = 2 * units; i < 1024; ++i)
    if (b[i] != 0) __builtin_trap();
  return 0;
}
