// The entries a phase reads from a table as it moves by a fixed step: the
// LFO values of a run of samples, and the per-entry values (pitch factors,
// steps, gains) spread over the samples that read each entry.
#pragma once

#include <cstdint>

namespace vstklm::simd {

/// out[j] := table[((t0 + j * factor) >> 16) - base] for j < n, for
/// phases that stay below 2^32 and entries inside the table (`size`
/// entries from `table` may be read).
using TPhaseEntries = void(const float* table, uint32_t size, uint32_t base, uint32_t t0, uint32_t factor, uint32_t n,
                           float* out);
TPhaseEntries PhaseEntriesScalar, PhaseEntriesAvx2, PhaseEntriesAvx512;

}  // namespace vstklm::simd
