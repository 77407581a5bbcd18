// The mixing forms in plain C++.
#include "synth/simd/Mixing.h"

#include <cmath>
#include <cstring>

namespace vstklm::simd {

void MixVoiceScalar(const float* out, uint32_t n, double volL, double volR, float* bufL, float* bufR) {
  for (uint32_t i = 0; i < n; ++i) {
    const float o = out[i];
    if (o != 0.0f) {
      bufL[i] = static_cast<float>(static_cast<double>(bufL[i]) + volL * o);
      bufR[i] = static_cast<float>(static_cast<double>(bufR[i]) + volR * o);
    }
  }
}

void MixVoiceFreshScalar(const float* out, uint32_t n, double volL, double volR, float* bufL, float* bufR) {
  if (n == 0) return;
  std::memset(bufL, 0, sizeof(float) * n);
  std::memset(bufR, 0, sizeof(float) * n);
  MixVoiceScalar(out, n, volL, volR, bufL, bufR);
}

bool MixSideScalar(const float* out, uint32_t n, double vol, float* buf) {
  bool nonFinite = false;
  for (uint32_t i = 0; i < n; ++i) {
    const float o = out[i];
    nonFinite = nonFinite || !std::isfinite(o);
    if (o != 0.0f) buf[i] = static_cast<float>(static_cast<double>(buf[i]) + vol * o);
  }
  return nonFinite;
}

void MixOneSided(TMixSide* side, const float* out, uint32_t n, double volL, double volR, float* bufL, float* bufR) {
  const bool leftZero = volL == 0.0;
  const double vol = leftZero ? volR : volL, zeroVol = leftZero ? volL : volR;
  float* buf = leftZero ? bufR : bufL;
  float* zeroBuf = leftZero ? bufL : bufR;
  if (!side(out, n, vol, buf)) return;
  for (uint32_t i = 0; i < n; ++i)
    if (!std::isfinite(out[i])) zeroBuf[i] = static_cast<float>(static_cast<double>(zeroBuf[i]) + zeroVol * out[i]);
}

}  // namespace vstklm::simd
