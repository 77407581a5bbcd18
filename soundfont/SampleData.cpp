// Loading one sample's 16-bit points on first use.
#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "platform/Log.h"
#include "soundfont/BankStorage.h"
#include "soundfont/Sf2Riff.h"

namespace vstklm {

namespace {
/// Zero points kept after every loaded sample, so that an interpolating
/// reader may look a few points past the last one.
constexpr size_t kWavePadding = 4;
}  // namespace

bool TSf2Riff::GetRSampleDataWav(uint16_t Index) {
  // The terminal record (and anything past it) is no sample.
  if (static_cast<int32_t>(Index) + 1 >= numSmpls || !Store->Loaded) return false;
  std::atomic<bool>& loaded = Store->Loaded[Index];
  if (loaded.load(std::memory_order_acquire)) return true;

  std::lock_guard<std::mutex> lock(Store->SampleMutex);
  if (loaded.load(std::memory_order_relaxed)) return true;
  RSampleData& s = Store->Samples[Index];

  std::unique_ptr<int16_t[]> wave;
  try {
    wave.reset(new int16_t[static_cast<size_t>(s.NumSamples) + kWavePadding]());
  } catch (const std::bad_alloc&) {
    return false;
  }
  // A bank read from a file opens it again (and raises FileOpenError when
  // it cannot); a bank read from a stream reads the same stream.
  std::unique_ptr<ByteStream> file;
  ByteStream* in = Store->Stream.get();
  if (!in) {
    file = OpenFileStream(FileName);
    in = file.get();
  }
  const uint64_t pos = static_cast<uint64_t>(SampleFPos) + 2 * static_cast<uint64_t>(s.FileOfs);
  const size_t bytes = 2 * static_cast<size_t>(s.NumSamples);
  size_t got = bytes ? in->ReadAt(pos, wave.get(), bytes) : 0;
  if (got < bytes) {
    // The file is shorter than when the bank was read: what is missing
    // stays silent.
    std::memset(reinterpret_cast<uint8_t*>(wave.get()) + got, 0, bytes - got);
    LogFmt("Sample data cut short: %s", s.Name);
  }
  if constexpr (std::endian::native == std::endian::big) {
    for (size_t i = 0; i < s.NumSamples; ++i) {
      uint16_t v = static_cast<uint16_t>(wave[i]);
      wave[i] = static_cast<int16_t>((v >> 8) | (v << 8));
    }
  }
  s.AWave = wave.get();
  Store->Waves[Index] = std::move(wave);
  loaded.store(true, std::memory_order_release);
  return true;
}

}  // namespace vstklm
