// The eighteen setters that give a voice a new generator value after its
// construction: the filter, both envelopes and both LFOs.
#pragma once

#include <cstdint>

#include "synth/EngineRate.h"
#include "synth/common/FilterTables.h"
#include "synth/common/VoiceRecords.h"

namespace vstklm {

/// Sets one generator of a voice from `value + offset` (clamped to the
/// generator's range) at the engine's rate, with the engine's filter
/// tables. Each answers the value it set (the filter Q setter: the row).
class TVoiceSetters {
 public:
  TVoiceSetters(const TEngineRate& rate, const TFilterTables& filterTables) : Rate(rate), FilterTables(filterTables) {}

  int32_t SetVoiceFilterFc(WNoteWaveRec& v, int32_t value, int32_t offset) const;
  int32_t SetVoiceFilterQ(WNoteWaveRec& v, int32_t value, int32_t offset) const;
  int32_t SetVoiceDelay(WNoteWaveRec& v, int32_t value, int32_t offset) const;
  int32_t SetVoiceAttack(WNoteWaveRec& v, int32_t value, int32_t offset) const;
  int32_t SetVoiceHold(WNoteWaveRec& v, int32_t value, int32_t offset) const;
  int32_t SetVoiceDecay(WNoteWaveRec& v, int32_t value, int32_t offset) const;
  int32_t SetVoiceSustain(WNoteWaveRec& v, int32_t value, int32_t offset) const;
  int32_t SetVoiceRelease(WNoteWaveRec& v, int32_t value, int32_t offset) const;
  int32_t SetModEnvDelay(WNoteWaveRec& v, int32_t value, int32_t offset) const;
  int32_t SetModEnvAttack(WNoteWaveRec& v, int32_t value, int32_t offset) const;
  int32_t SetModEnvHold(WNoteWaveRec& v, int32_t value, int32_t offset) const;
  int32_t SetModEnvDecay(WNoteWaveRec& v, int32_t value, int32_t offset) const;
  int32_t SetModEnvSustain(WNoteWaveRec& v, int32_t value, int32_t offset) const;
  int32_t SetModEnvRelease(WNoteWaveRec& v, int32_t value, int32_t offset) const;
  int32_t SetModLfoDelay(WNoteWaveRec& v, int32_t value, int32_t offset) const;
  int32_t SetModLfoFreq(WNoteWaveRec& v, int32_t value, int32_t offset) const;
  int32_t SetVibLfoDelay(WNoteWaveRec& v, int32_t value, int32_t offset) const;
  int32_t SetVibLfoFreq(WNoteWaveRec& v, int32_t value, int32_t offset) const;

 private:
  const TEngineRate& Rate;
  const TFilterTables& FilterTables;
};

}  // namespace vstklm
