// The mixing drivers: a level's vector cores, then the rule frame by frame.
#include "synth/simd/Mixing.h"

#include <cmath>
#include <cstring>

#include "synth/simd/Forms.h"

namespace vstklm::simd {

namespace {

/// The frames of one buffer (the one whose gain is not zero); answers
/// whether some output is not finite.
bool MixSide(const TMixingForms& f, const float* out, uint32_t n, double vol, float* buf) {
  bool nonFinite = false;
  const uint32_t done =
      RunCores(f.Side, n, [&](TSideCore* core, uint32_t i) { return core(out + i, n - i, vol, buf + i, nonFinite); });
  for (uint32_t i = done; i < n; ++i) {
    const float o = out[i];
    nonFinite = nonFinite || !std::isfinite(o);
    if (o != 0.0f) buf[i] = static_cast<float>(static_cast<double>(buf[i]) + vol * o);
  }
  return nonFinite;
}

/// MixVoice for a voice one of whose gains is zero.
void MixOneSided(const TMixingForms& f, const float* out, uint32_t n, double volL, double volR, float* bufL,
                 float* bufR) {
  const bool leftZero = volL == 0.0;
  const double vol = leftZero ? volR : volL, zeroVol = leftZero ? volL : volR;
  float* buf = leftZero ? bufR : bufL;
  float* zeroBuf = leftZero ? bufL : bufR;
  if (!MixSide(f, out, n, vol, buf)) return;
  for (uint32_t i = 0; i < n; ++i)
    if (!std::isfinite(out[i])) zeroBuf[i] = static_cast<float>(static_cast<double>(zeroBuf[i]) + zeroVol * out[i]);
}

}  // namespace

void MixVoice(const TMixingForms& f, const float* out, uint32_t n, double volL, double volR, float* bufL, float* bufR) {
  // The two halves of a stereo sample have one gain of zero each.
  if (f.Side[0] && (volL == 0.0 || volR == 0.0)) return MixOneSided(f, out, n, volL, volR, bufL, bufR);
  const uint32_t done = RunCores(
      f.Mix, n, [&](TMixCore* core, uint32_t i) { return core(out + i, n - i, volL, volR, bufL + i, bufR + i); });
  for (uint32_t i = done; i < n; ++i) MixFrame(out[i], volL, volR, bufL[i], bufR[i]);
}

void MixVoiceFresh(const TMixingForms& f, const float* out, uint32_t n, double volL, double volR, float* bufL,
                   float* bufR) {
  if (n == 0) return;
  // (A zero gain takes the one-sided path, which leaves its side as it is.)
  const uint32_t i = f.Fresh && volL != 0.0 && volR != 0.0 ? f.Fresh(out, n, volL, volR, bufL, bufR) : 0;
  std::memset(bufL + i, 0, sizeof(float) * (n - i));
  std::memset(bufR + i, 0, sizeof(float) * (n - i));
  MixVoice(f, out + i, n - i, volL, volR, bufL + i, bufR + i);
}

}  // namespace vstklm::simd
