// What a bank owns behind its table pointers: the arrays, the zone and
// modulator arrays, the loaded sample data and the lock of the loader.
// Internal to the bank's implementation files.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/ByteStream.h"
#include "soundfont/Sf2Riff.h"

namespace vstklm {

struct TSf2Storage {
  /// The stream a bank made from a stream keeps for its sample loads; null
  /// for a bank read from a file, which opens the file again per sample.
  std::unique_ptr<ByteStream> Stream;

  std::vector<RPresetData> Presets;
  std::vector<RInstData> Insts;
  std::vector<RSampleData> Samples;
  std::vector<std::unique_ptr<RPresetGenList[]>> PresetZones;
  std::vector<std::unique_ptr<RInstGenList[]>> InstZones;
  std::vector<std::unique_ptr<TCCModulator[]>> Modulators;

  /// Loaded sample points, one entry per sample record.
  std::vector<std::unique_ptr<int16_t[]>> Waves;
  /// Set (release) once a sample's `AWave` is complete; read (acquire)
  /// before the lock so that loaded samples are answered without it.
  std::unique_ptr<std::atomic<bool>[]> Loaded;
  /// Keeps loads of sample data apart.
  std::mutex SampleMutex;
};

}  // namespace vstklm
