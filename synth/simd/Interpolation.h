// Interpolation of sample data: the rule for one sample (the quadratic
// through three frames) and its forms over runs of samples, at even steps,
// at positions moved by a step each, across a loop's end, and at given
// frames. Every form computes exactly what the rule gives for each sample;
// the vector cores only work on several samples at once.
#pragma once

#include <cstdint>

namespace vstklm::simd {

/// A step bound a caller does not know (the kernel finds it).
constexpr uint64_t kNoBound = ~uint64_t{0};

/// The sample value at position (i0, frac), with i1 the frame after i0 (or
/// the loop start): the frame itself near whole positions, otherwise the
/// quadratic through frames i0 - 1, i0 and i1 in 32-bit integer arithmetic.
inline int32_t Interpolate(const int16_t* wave, int32_t i0, int32_t i1, int32_t frac) {
  if (frac <= 50) return wave[i0];
  if (frac >= 32718) return wave[i1];
  const int32_t q = (frac * frac) >> 15;
  const int32_t a = (q - frac) / 2;
  const int32_t b = (q + frac) / 2;
  const int32_t c = q - 32768;
  const int32_t prev = i0 == 0 ? wave[0] : wave[i0 - 1];
  return (a * prev - c * wave[i0] + b * wave[i1] + 16384) / 32768;
}

// The vector cores: each does what it can of a run from its first sample,
// in whole groups of its width, and answers the samples it did.

/// Samples at positions pos, pos + inc, ... counted from frame `baseIx`
/// (32 bits hold them all), each scaled by its level (amp[j] with `each`,
/// else amp[0]), for samples the driver knows to lie before the loop end
/// and after frame 0.
using TEvenCore = uint32_t(const int16_t* wave, int64_t size, int32_t baseIx, uint32_t pos, uint32_t inc, uint32_t n,
                           const float* amp, bool each, float* in);
TEvenCore EvenSixteensAvx512, EvenOctsAvx2, EvenQuadsSse2;

/// Samples at given frames (as InterpolateAt), each group with frame 0 as a
/// frame taken one by one inside the core.
using TAtCore = uint32_t(const int16_t* wave, const int32_t* i0, const int32_t* i1, const int32_t* frac,
                         const float* amp, uint32_t n, float* in);
TAtCore AtOctsAvx2, AtQuadsSse2;

/// Samples at positions moved by a step each (as InterpolateSteps), for
/// runs the driver knows to start at frame 1 or later with all steps
/// together below 2^31; moves wf past them. `maxStep`, when known, bounds
/// every step.
using TStepsCore = uint32_t(const int16_t* wave, int64_t size, int64_t& wf, const uint32_t* step, const float* amp,
                            uint32_t n, float* in, uint64_t maxStep);
TStepsCore StepsSixteensAvx512, StepsOctsAvx2;

/// Samples of a looping voice (as InterpolateLoop); stops before a group
/// that wraps twice, reads frame 0 or has a step of 2^26 or more.
using TLoopCore = uint32_t(const int16_t* wave, int64_t size, int64_t& wf, const uint32_t* step, const float* amp,
                           uint32_t n, int32_t sLoop, int32_t eLoop, float* in, uint64_t maxStep);
TLoopCore LoopSixteensAvx512, LoopOctsAvx2;

/// The interpolation cores of one vector level, widest first (a null ends
/// each list).
struct TInterpolationForms {
  TEvenCore* Even[3] = {};
  TAtCore* At[2] = {};
  TStepsCore* Steps[2] = {};
  TLoopCore* Loop[2] = {};
};

/// n samples at positions wf, wf + step, ... (none of them past the loop
/// end `eLoop`, where the successor becomes `sLoop`, or past the end of a
/// one-shot sample; eLoop -1 for none), each scaled by its level (amp[j]
/// with `each`, else amp[0]), into in[0..n); frames below `size` may be
/// read. (A level times a sample value is exact in double, so each result
/// is the Single product of the rule.)
void InterpolateEven(const TInterpolationForms& f, const int16_t* wave, int64_t size, int64_t wf, int64_t step,
                     uint32_t n, int32_t eLoop, int32_t sLoop, const float* amp, bool each, float* in);

/// in[j] := Single(amp[j] * the sample value at (i0[j], frac[j]) with
/// successor i1[j]) for j < n.
void InterpolateAt(const TInterpolationForms& f, const int16_t* wave, const int32_t* i0, const int32_t* i1,
                   const int32_t* frac, const float* amp, uint32_t n, float* in);

/// n samples at positions wf, wf + step[0], wf + step[0] + step[1], ...,
/// each scaled by amp[j], into in[0..n), for stretches that reach no loop
/// end and no end of the data (frames below `size` may be read); moves wf
/// past them. `maxStep` bounds every step and `reach` the sum of all steps.
void InterpolateSteps(const TInterpolationForms& f, const int16_t* wave, int64_t size, int64_t& wf,
                      const uint32_t* step, const float* amp, uint32_t n, float* in, uint64_t maxStep, int64_t reach);

/// Samples of a looping voice at positions wf, wf + step[0], ..., as the
/// loop moves them (a position past the loop end goes back by the loop's
/// length; the loop end's successor is the loop start), each scaled by
/// amp[j], into in[], for at most n samples; answers the samples done and
/// moves wf past them (the caller goes on one by one from there). For loops
/// shorter than 32767 frames, with the loop end below `size` and wf within
/// 2^15 frames of the loop start; `maxStep`, when known, bounds every step.
/// Only levels with loop cores (f.Loop[0]) do any.
uint32_t InterpolateLoop(const TInterpolationForms& f, const int16_t* wave, int64_t size, int64_t& wf,
                         const uint32_t* step, const float* amp, uint32_t n, int32_t sLoop, int32_t eLoop, float* in,
                         uint64_t maxStep);

/// The leading samples of an even-step run that the vector cores may take:
/// those before the first one at the loop end, none where the run starts at
/// frame 0 (no frame before it) or where the positions do not fit the
/// cores' 32-bit counting from the run's first frame.
uint32_t VectorRunLength(int64_t wf, int64_t step, uint32_t n, int32_t eLoop);

}  // namespace vstklm::simd
