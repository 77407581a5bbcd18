// Fuzz target: arbitrary event lists and block sizes through the engine.
// The input is read as a series of records: one byte block-size selector,
// (low four bits; the next two switch reverb and loudness, the top two set
// the loudness level 6 to 9), one byte event count, then per event eight
// bytes (type selector, status,
// data 1, data 2, a 16-bit frame offset, a 16-bit byte size). Nothing may
// crash, read outside the list or write outside the host buffers, and the
// output must stay finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "tests/engine/EngineTestBanks.h"
#include "tests/engine/EngineTestSupport.h"

namespace {

using namespace vstklm;
using namespace vstklm::enginetest;

constexpr uint32_t kBlockSizes[] = {0, 1, 17, 64, 512, 4095, 4096, 4097, 9000};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TSf2Riff* bank = StandardBank();
  static auto engine = [] {
    Module().CurrentBank.store(bank);
    auto e = std::make_unique<TTestEngine>();
    e->InitTracks();
    return e;
  }();
  engine->ResetNow();
  engine->AllControllersOff(-1);
  engine->InitTracks();

  size_t pos = 0;
  int blocks = 0;
  while (pos + 2 <= size && blocks < 16) {
    const uint8_t selector = data[pos];
    const uint32_t frames = kBlockSizes[(selector & 0x0F) % std::size(kBlockSizes)];
    Module().ReverbOn = (selector & 0x10) != 0;
    Module().LoudnessOn = (selector & 0x20) != 0;
    Module().Loudness = static_cast<uint16_t>(6 + (selector >> 6));
    const int count = data[pos + 1] % 64;
    pos += 2;
    TEventList list;
    for (int i = 0; i < count && pos + 8 <= size; ++i, pos += 8) {
      list.Add({data[pos + 4] | (data[pos + 5] << 8), data[pos + 1], data[pos + 2], data[pos + 3]});
      vst2::VstMidiEvent& e = list.Events.back();
      e.type = data[pos] < 240 ? vst2::kVstMidiType : static_cast<int32_t>(data[pos]);
      e.byteSize = static_cast<int16_t>(data[pos + 6] | (data[pos + 7] << 8));
      e.deltaFrames -= 1000;  // some offsets before the block
    }
    engine->ProcessEvents(list.List());
    TOutputs out(3, static_cast<int>(frames), 0.0f);
    Render(*engine, out, static_cast<int>(frames), (blocks & 1) == 0);
    for (int side = 0; side < 2; ++side)
      for (float x : out.Buffers[side])
        if (!std::isfinite(x)) std::abort();
    for (float x : out.Buffers[2])
      if (x != 0.0f) std::abort();
    ++blocks;
  }
  return 0;
}
