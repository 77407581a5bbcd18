// The cutoff runs in plain C++.
#include "synth/simd/Cutoffs.h"

#include "synth/simd/Reductions.h"

namespace vstklm::simd {

void CutoffValuesScalar(const TCutoffDepths& d, const float* lfo, const float* modEnv, uint32_t n, int32_t* out) {
  for (uint32_t j = 0; j < n; ++j) out[j] = CutoffOf(d, lfo[j], modEnv[j]);
}

uint32_t CutoffsRunScalar(const TCutoffDepths& d, const float* lfo, const float* modEnv, uint32_t n, int32_t* out) {
  CutoffValuesScalar(d, lfo, modEnv, n, out);
  return CountChangesScalar(out, 1, n);
}

uint32_t NextNewCutoffScalar(const int32_t* fc, const bool* asks, uint32_t j, uint32_t n, uint32_t current) {
  for (; j < n; ++j)
    if ((!asks || asks[j]) && static_cast<uint32_t>(fc[j]) != current) break;
  return j;
}

void CoefficientsOfScalar(const float* tc, const float* tr, const int32_t* fc, uint32_t n, float* c, float* r) {
  for (uint32_t j = 0; j < n; ++j) {
    c[j] = tc[fc[j] - kFilterCutoffMin];
    r[j] = tr[fc[j] - kFilterCutoffMin];
  }
}

}  // namespace vstklm::simd
