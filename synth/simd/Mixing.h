// Adding a voice's filtered output into its channel's buffers: the rule
// (each frame whose output is not 0 adds out * gain, taken in double and
// stored as Single, into the left and the right buffer) and its forms.
// Every form computes exactly what the rule gives for each frame.
#pragma once

#include <cstdint>

namespace vstklm::simd {

/// Adds n output frames of one voice into its channel buffers, with the
/// gains volL and volR; a frame whose output is exactly 0 leaves the
/// buffers untouched. The buffers hold no -0 (channel buffers start at +0,
/// and a sum of terms not both -0 is never -0): the wider forms rely on it
/// for a voice with a gain of zero.
using TMixVoice = void(const float* out, uint32_t n, double volL, double volR, float* bufL, float* bufR);
TMixVoice MixVoiceScalar, MixVoiceSse2, MixVoiceAvx2, MixVoiceAvx512;

/// MixVoice into buffers that hold nothing yet, as if they held +0.
TMixVoice MixVoiceFreshScalar, MixVoiceFreshSse2, MixVoiceFreshAvx2, MixVoiceFreshAvx512;

/// MixVoice for one of the two buffers: adds vol * out into buf where the
/// output is not 0. Answers whether some output is not finite.
using TMixSide = bool(const float* out, uint32_t n, double vol, float* buf);
TMixSide MixSideScalar, MixSideAvx2, MixSideAvx512;

/// MixVoice for a voice one of whose gains is zero, into buffers that hold
/// no -0: a zero product added to such a buffer leaves it as it is, so only
/// the other buffer is worked through (with `side`), and the zero-gain one
/// only at frames whose output is not finite (there the product is NaN).
void MixOneSided(TMixSide* side, const float* out, uint32_t n, double volL, double volR, float* bufL, float* bufR);

}  // namespace vstklm::simd
