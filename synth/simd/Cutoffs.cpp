// The cutoff runs: a level's vector cores, then the rules sample by sample.
#include "synth/simd/Cutoffs.h"

#include "synth/simd/Forms.h"

namespace vstklm::simd {

uint32_t CutoffsRun(const TCutoffForms& f, const TCutoffDepths& d, const float* lfo, const float* modEnv, uint32_t n,
                    int32_t* out) {
  uint32_t changes = 0;
  const uint32_t counted = f.Counting ? f.Counting(d, lfo, modEnv, n, out, changes) : 0;
  const uint32_t done = counted + RunCores(f.Values, n - counted, [&](TCutoffCore* core, uint32_t j) {
                          const uint32_t k = counted + j;
                          return core(d, lfo + k, modEnv + k, n - k, out + k);
                        });
  for (uint32_t j = done; j < n; ++j) out[j] = CutoffOf(d, lfo[j], modEnv[j]);
  return changes + f.CountChanges(out, counted > 1 ? counted : 1, n);
}

uint32_t NextNewCutoff(const TCutoffForms& f, const int32_t* fc, const bool* asks, uint32_t j, uint32_t n,
                       uint32_t current) {
  if (f.NextNew) j = f.NextNew(fc, asks, j, n, current);
  for (; j < n; ++j)
    if ((!asks || asks[j]) && static_cast<uint32_t>(fc[j]) != current) break;
  return j;
}

void CoefficientsOf(const TCutoffForms& f, const float* tc, const float* tr, const int32_t* fc, uint32_t n, float* c,
                    float* r) {
  const uint32_t done = RunCores(f.Coefficients, n, [&](TCoefficientsCore* core, uint32_t j) {
    return core(tc, tr, fc + j, n - j, c + j, r + j);
  });
  for (uint32_t j = done; j < n; ++j) {
    c[j] = tc[fc[j] - kFilterCutoffMin];
    r[j] = tr[fc[j] - kFilterCutoffMin];
  }
}

}  // namespace vstklm::simd
