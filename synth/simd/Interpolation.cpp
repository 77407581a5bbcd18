// The interpolation forms in plain C++: the rule applied to one sample
// after another.
#include "synth/simd/Interpolation.h"

namespace vstklm::simd {

void InterpolateRunScalar(const int16_t* wave, int64_t size, int64_t wf, int64_t step, uint32_t n, int32_t eLoop,
                          int32_t sLoop, float amp, float* in) {
  (void)size;
  for (uint32_t j = 0; j < n; ++j, wf += step) {
    const int32_t i0 = static_cast<int32_t>(wf >> 15);
    const int32_t i1 = i0 == eLoop ? sLoop : i0 + 1;
    in[j] = static_cast<float>(static_cast<double>(amp) * Interpolate(wave, i0, i1, static_cast<int32_t>(wf & 0x7FFF)));
  }
}

void InterpolateRunLevelsScalar(const int16_t* wave, int64_t size, int64_t wf, int64_t step, uint32_t n, int32_t eLoop,
                                int32_t sLoop, const float* amp, float* in) {
  (void)size;
  for (uint32_t j = 0; j < n; ++j, wf += step) {
    const int32_t i0 = static_cast<int32_t>(wf >> 15);
    const int32_t i1 = i0 == eLoop ? sLoop : i0 + 1;
    in[j] =
        static_cast<float>(static_cast<double>(amp[j]) * Interpolate(wave, i0, i1, static_cast<int32_t>(wf & 0x7FFF)));
  }
}

void InterpolateAtScalar(const int16_t* wave, const int32_t* i0, const int32_t* i1, const int32_t* frac,
                         const float* amp, uint32_t n, float* in) {
  for (uint32_t j = 0; j < n; ++j)
    in[j] = static_cast<float>(static_cast<double>(amp[j]) * Interpolate(wave, i0[j], i1[j], frac[j]));
}

void InterpolateStepsScalar(const int16_t* wave, int64_t size, int64_t& wf, const uint32_t* step, const float* amp,
                            uint32_t n, float* in, uint64_t maxStep, int64_t reach) {
  (void)size, (void)maxStep, (void)reach;
  for (uint32_t j = 0; j < n; ++j) {
    const int32_t i0 = static_cast<int32_t>(wf >> 15);
    in[j] = static_cast<float>(static_cast<double>(amp[j]) *
                               Interpolate(wave, i0, i0 + 1, static_cast<int32_t>(wf & 0x7FFF)));
    wf += step[j];
  }
}

}  // namespace vstklm::simd
