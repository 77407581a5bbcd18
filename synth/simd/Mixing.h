// Adding a voice's filtered output into its channel's buffers: the rule
// for one frame and its forms over runs of frames. Every form computes
// exactly what the rule gives for each frame.
#pragma once

#include <cstdint>

namespace vstklm::simd {

/// One frame of a voice into its channel buffers: an output that is not 0
/// adds out * gain, taken in double and stored as Single, into the left and
/// the right buffer; an output of exactly 0 leaves them as they are.
inline void MixFrame(float out, double volL, double volR, float& bufL, float& bufR) {
  if (out == 0.0f) return;
  bufL = static_cast<float>(static_cast<double>(bufL) + volL * out);
  bufR = static_cast<float>(static_cast<double>(bufR) + volR * out);
}

// The vector cores: each does what it can of a run from its first frame
// (whole groups of its width) and answers the frames it did.

/// MixVoice's frames.
using TMixCore = uint32_t(const float* out, uint32_t n, double volL, double volR, float* bufL, float* bufR);
TMixCore MixEightsAvx512, MixQuadsAvx2, MixQuadsSse2;

/// MixVoiceFresh's frames, for gains that are both not zero.
TMixCore FreshEightsAvx512;

/// The frames of one of the two buffers: adds vol * out into buf where the
/// output is not 0; sets nonFinite where some output of those done is not
/// finite.
using TSideCore = uint32_t(const float* out, uint32_t n, double vol, float* buf, bool& nonFinite);
TSideCore SideEightsAvx512, SideQuadsAvx2;

/// The mixing cores of one vector level, widest first (a null ends each
/// list); the one-sided path is taken by the levels with side cores.
struct TMixingForms {
  TMixCore* Mix[2] = {};
  TSideCore* Side[2] = {};
  TMixCore* Fresh = nullptr;
};

/// Adds n output frames of one voice into its channel buffers (MixFrame
/// for each), with the gains volL and volR. The buffers hold no -0
/// (channel buffers start at +0, and a sum of terms not both -0 is never
/// -0): for a voice one of whose gains is zero, a zero product added to
/// such a buffer leaves it as it is, so only the other buffer is worked
/// through, and the zero-gain one only at frames whose output is not finite
/// (there the product is NaN).
void MixVoice(const TMixingForms& f, const float* out, uint32_t n, double volL, double volR, float* bufL, float* bufR);

/// MixVoice into buffers that hold nothing yet, as if they held +0.
void MixVoiceFresh(const TMixingForms& f, const float* out, uint32_t n, double volL, double volR, float* bufL,
                   float* bufR);

}  // namespace vstklm::simd
