// The in-memory tables of a loaded bank: samples, instruments and presets
// with their zones. Zone 0 of every preset and instrument is its global
// zone. All records are plain values; the arrays they point to belong to
// the bank (`TSf2Riff`) and live as long as it does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "soundfont/GeneratorLimits.h"
#include "synth/common/CCModulator.h"
#include "synth/common/VoiceRecords.h"

namespace vstklm {

class TSf2Riff;

/// A file format or ROM version: major and minor number.
struct sfVersion {
  uint16_t wMajor;
  uint16_t wMinor;
};

/// One generator slot of a zone. For keyRange and velRange the low byte of
/// `Value` is the lower end of the range and the high byte the upper end.
struct RGenSlot {
  uint8_t Defined;
  int16_t Value;
};

/// One sample header with its data once loaded.
///
/// `AWave` is written once, by `TSf2Riff::GetRSampleDataWav`, which holds
/// `NumSamples` points (and a few zero points of padding after them). A
/// thread reads `AWave` only after `GetRSampleDataWav` answered true for
/// this sample on that thread, or after the preset lookup preloaded it.
struct RSampleData {
  uint32_t NumSamples;   ///< sample points: end - start
  uint32_t Startloop;    ///< loop start, from the sample's first point (0 = invalid)
  uint32_t Endloop;      ///< first point after the loop, likewise (0 = invalid)
  uint32_t SampleRate;   ///< Hz
  uint32_t FileOfs;      ///< first point, counted from the start of the smpl data
  std::string Name;
  uint16_t Indx;         ///< index of the record in shdr
  int8_t Correction;     ///< pitch correction in cents
  uint8_t OriginalKey;
  PWaveArr AWave;        ///< the loaded points; null until loaded
  uint8_t SmplSize;      ///< always 0
};

/// One instrument zone.
struct RInstGenList {
  RSampleData* Sample;   ///< null when the zone has no valid sampleID
  uint8_t numGens;       ///< generators kept
  uint8_t numMods;       ///< modulators kept
  RGenSlot Gens[kGenSlots];
  TCCModulator* Mods;    ///< numMods decoded modulators (null when none)
};

/// One instrument: its zones, the global zone at index 0.
struct RInstData {
  uint16_t Indx;         ///< index of the instrument in inst
  std::string Name;
  uint16_t numSplits;    ///< zones, the global zone included
  RInstGenList* SplitIGENs;
};

/// One preset zone. Its generator values are offsets to the instrument's.
struct RPresetGenList {
  uint16_t numGens;
  uint16_t numMods;
  RInstData* Inst;       ///< null in zone 0 and when no valid instrument is named
  uint8_t KeyLo;
  uint8_t KeyHi;
  uint8_t VelLo;
  uint8_t VelHi;
  RGenSlot Gens[kGenSlots];
  TCCModulator* Mods;    ///< numMods decoded modulators (null when none)
};

/// One preset: bank and program number, name, zones.
struct RPresetData {
  TSf2Riff* Riff;        ///< the bank that owns the preset
  std::string Name;
  uint8_t Bank;
  uint8_t Preset;        ///< program number
  uint16_t numSplits;    ///< zones, the global zone included
  RPresetGenList* SplitPGENs;
};
using RPresetDataPtr = RPresetData*;

/// One line of a preset listing with the preset it names.
struct TPresetListLine {
  std::string Text;
  RPresetDataPtr Preset;
};
/// A list of text lines, each with its preset attached.
using TPresetNameList = std::vector<TPresetListLine>;

/// Size of a modulator list handed to the zone queries.
constexpr int kModulatorListSize = 100;

}  // namespace vstklm
