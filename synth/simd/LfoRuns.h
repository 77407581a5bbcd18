// The entries a phase reads from a table as it moves by a fixed step: the
// LFO values of a run of samples, and the per-entry values (pitch factors,
// steps, gains) spread over the samples that read each entry.
#pragma once

#include <cstdint>

namespace vstklm::simd {

/// The vector cores of PhaseEntries: each does what it can from the first
/// entry and answers the entries it did.
using TPhaseCore = uint32_t(const float* table, uint32_t size, uint32_t base, uint32_t t0, uint32_t factor, uint32_t n,
                            float* out);
TPhaseCore PhaseSixteensAvx512, PhaseEightsAvx2;

/// The phase cores of one vector level, widest first (a null ends the list).
struct TLfoForms {
  TPhaseCore* Phase[2] = {};
};

/// out[j] := table[((t0 + j * factor) >> 16) - base] for j < n, for
/// phases that stay below 2^32 and entries inside the table (`size`
/// entries from `table` may be read).
void PhaseEntries(const TLfoForms& f, const float* table, uint32_t size, uint32_t base, uint32_t t0, uint32_t factor,
                  uint32_t n, float* out);

}  // namespace vstklm::simd
