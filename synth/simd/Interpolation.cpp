// The interpolation forms: the rule one sample after another, and the
// drivers that run a level's vector cores before it.
#include "synth/simd/Interpolation.h"

#include <algorithm>

#include "synth/simd/Forms.h"

namespace vstklm::simd {

namespace {

/// InterpolateEven one sample after another.
void EvenOneByOne(const int16_t* wave, int64_t wf, int64_t step, uint32_t n, int32_t eLoop, int32_t sLoop,
                  const float* amp, bool each, float* in) {
  for (uint32_t j = 0; j < n; ++j, wf += step) {
    const int32_t i0 = static_cast<int32_t>(wf >> 15);
    const int32_t i1 = i0 == eLoop ? sLoop : i0 + 1;
    const double level = each ? amp[j] : amp[0];
    in[j] = static_cast<float>(level * Interpolate(wave, i0, i1, static_cast<int32_t>(wf & 0x7FFF)));
  }
}

/// InterpolateAt one sample after another.
void AtOneByOne(const int16_t* wave, const int32_t* i0, const int32_t* i1, const int32_t* frac, const float* amp,
                uint32_t n, float* in) {
  for (uint32_t j = 0; j < n; ++j)
    in[j] = static_cast<float>(static_cast<double>(amp[j]) * Interpolate(wave, i0[j], i1[j], frac[j]));
}

}  // namespace

uint32_t VectorRunLength(int64_t wf, int64_t step, uint32_t n, int32_t eLoop) {
  if (n == 0) return 0;
  if (step < 0 || step >= (int64_t{1} << 24) || static_cast<uint64_t>(step) * (n - 1) + 32767 > 0xFFFFFFFFu) return 0;
  const int32_t baseIx = static_cast<int32_t>(wf >> 15);
  const auto inc = static_cast<uint32_t>(step);
  const auto pos = static_cast<uint32_t>(wf & 0x7FFF);
  if (baseIx <= 0) return 0;
  const uint32_t lastIx = static_cast<uint32_t>(baseIx) + ((pos + (n - 1) * inc) >> 15);
  if (eLoop < 0 || lastIx < static_cast<uint32_t>(eLoop)) return n;
  // Only the samples before the first one at the loop end.
  const int64_t x = (int64_t{eLoop - baseIx} << 15) - pos;
  return x <= 0 ? 0 : (inc == 0 ? n : static_cast<uint32_t>(std::min<int64_t>(n, (x + inc - 1) / inc)));
}

void InterpolateEven(const TInterpolationForms& f, const int16_t* wave, int64_t size, int64_t wf, int64_t step,
                     uint32_t n, int32_t eLoop, int32_t sLoop, const float* amp, bool each, float* in) {
  const uint32_t safe = VectorRunLength(wf, step, n, eLoop);
  const uint32_t j = RunCores(f.Even, safe, [&](TEvenCore* core, uint32_t done) {
    // Positions counted from the first frame of the core's samples.
    const int64_t w = wf + step * done;
    return core(wave, size, static_cast<int32_t>(w >> 15), static_cast<uint32_t>(w & 0x7FFF),
                static_cast<uint32_t>(step), safe - done, each ? amp + done : amp, each, in + done);
  });
  EvenOneByOne(wave, wf + step * j, step, n - j, eLoop, sLoop, each ? amp + j : amp, each, in + j);
}

void InterpolateAt(const TInterpolationForms& f, const int16_t* wave, const int32_t* i0, const int32_t* i1,
                   const int32_t* frac, const float* amp, uint32_t n, float* in) {
  const uint32_t j = RunCores(f.At, n, [&](TAtCore* core, uint32_t done) {
    return core(wave, i0 + done, i1 + done, frac + done, amp + done, n - done, in + done);
  });
  AtOneByOne(wave, i0 + j, i1 + j, frac + j, amp + j, n - j, in + j);
}

void InterpolateSteps(const TInterpolationForms& f, const int16_t* wave, int64_t size, int64_t& wf,
                      const uint32_t* step, const float* amp, uint32_t n, float* in, uint64_t maxStep, int64_t reach) {
  uint32_t j = 0;
  // The vector cores count positions from the run's first frame in 32 bits.
  if (wf >= 32768 && reach < (int64_t{1} << 31)) {
    j = RunCores(f.Steps, n, [&](TStepsCore* core, uint32_t done) {
      return core(wave, size, wf, step + done, amp + done, n - done, in + done, maxStep);
    });
  }
  // The frames of a block of samples, then their values.
  constexpr uint32_t kBlock = 64;
  int32_t i0[kBlock], i1[kBlock], frac[kBlock];
  for (; j < n; j += kBlock) {
    const uint32_t m = std::min(n - j, kBlock);
    for (uint32_t k = 0; k < m; ++k) {
      i0[k] = static_cast<int32_t>(wf >> 15);
      i1[k] = i0[k] + 1;
      frac[k] = static_cast<int32_t>(wf & 0x7FFF);
      wf += step[j + k];
    }
    InterpolateAt(f, wave, i0, i1, frac, amp + j, m, in + j);
  }
}

uint32_t InterpolateLoop(const TInterpolationForms& f, const int16_t* wave, int64_t size, int64_t& wf,
                         const uint32_t* step, const float* amp, uint32_t n, int32_t sLoop, int32_t eLoop, float* in,
                         uint64_t maxStep) {
  return RunCores(f.Loop, n, [&](TLoopCore* core, uint32_t done) {
    return core(wave, size, wf, step + done, amp + done, n - done, sLoop, eLoop, in + done, maxStep);
  });
}

}  // namespace vstklm::simd
