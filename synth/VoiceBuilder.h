// Voice construction: from a new note and the channel's preset to voices.
#pragma once

#include <cstdint>
#include <memory>

#include "synth/EngineRate.h"
#include "synth/Modulators.h"
#include "synth/common/FilterTables.h"
#include "synth/common/VoiceRecords.h"
#include "soundfont/GeneratorLimits.h"

namespace vstklm {

struct RPresetData;

/// One generator of a merged zone set: whether it is set, and its value.
struct TGenSetSlot {
  bool Defined;
  int16_t Value;
};
using TGenSet = TGenSetSlot[kGenSlots];

/// Builds the voices of new notes at the engine's rate, with its filter
/// tables and modulators; keeps the work area of the note being built.
///
/// Every preset zone whose key and velocity ranges hold the note is paired
/// with every matching instrument zone of its instrument; each pair becomes
/// one voice built in `ScratchVoices`. The slot then receives an array of
/// exactly the voices built.
class TVoiceBuilder {
 public:
  TVoiceBuilder(const TEngineRate& rate, const TFilterTables& filterTables, const TModulators& modulators);
  TVoiceBuilder(const TVoiceBuilder&) = delete;
  TVoiceBuilder& operator=(const TVoiceBuilder&) = delete;

  /// Builds the voices of the slot's note from `preset` into the slot, with
  /// the channel's breath controller `breath` (0..100); answers their
  /// number.
  int CreateWave(TNoteEvent* eventData, RPresetData* currPreset, int breath);

  /// A merged generator value of the pair being built (instrument value or
  /// default, plus the preset offset, clamped); `present` tells whether
  /// either set has it.
  int32_t GetGenValue(int gen, bool* present = nullptr) const;

 private:
  const TEngineRate& Rate;
  const TFilterTables& FilterTables;
  const TModulators& Modulators;
  /// Voices of the note being built; copied into the slot at the end.
  std::unique_ptr<WNoteWaveRec[]> ScratchVoices;
  /// Generators of the current preset zone (falling back to its global zone).
  TGenSet PresetGens = {};
  /// Generators of the current instrument zone (falling back to its global
  /// zone, except the loop offsets).
  TGenSet InstGens = {};
};

}  // namespace vstklm
