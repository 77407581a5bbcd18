// The kernels of one vector level: the forms the voice renderer calls,
// chosen once a block (every level computes the same bits).
#pragma once

#include "synth/simd/Cutoffs.h"
#include "synth/simd/EqualRuns.h"
#include "synth/simd/FilterLanes.h"
#include "synth/simd/Interpolation.h"
#include "synth/simd/LfoRuns.h"
#include "synth/simd/Mixing.h"
#include "synth/simd/PitchRuns.h"
#include "synth/simd/Powers.h"
#include "synth/simd/Reductions.h"
#include "synth/simd/VectorLevel.h"

namespace vstklm::simd {

/// The kernels of one level: for each concept the vector cores its
/// drivers run (widest first) before the plain rule takes what is left.
struct TKernels {
  /// Whether the paths that take one value per LFO entry and spread it over
  /// the samples pay (with gathers and permutations: from the 256-bit forms).
  bool EntryRuns;
  TInterpolationForms Interpolation;
  TFilterForms Filter;
  TMixingForms Mixing;
  TPowerForms Powers;
  TPitchForms Pitch;
  TLfoForms Lfo;
  TCutoffForms Cutoffs;
  TReductionForms Reductions;
};

/// The kernels of `level`, or of the widest level below it the build has.
const TKernels& KernelsFor(TVectorLevel level);
/// The kernels of the level in use.
inline const TKernels& ActiveKernels() { return KernelsFor(ActiveVectorLevel()); }

}  // namespace vstklm::simd
