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

/// The forms of one level. Each takes a whole run and handles what is left
/// after its vector groups itself (with a narrower form).
struct TKernels {
  TVectorLevel Level;
  /// Whether the paths that take one value per LFO entry and spread it over
  /// the samples pay (with gathers and permutations: from the 256-bit forms).
  bool EntryRuns;
  TInterpolateRun* InterpolateRun;
  TInterpolateRunLevels* InterpolateRunLevels;
  TInterpolateAt* InterpolateAt;
  TInterpolateSteps* InterpolateSteps;
  /// Null where there is no such form (below 256 bits).
  TInterpolateLoop* InterpolateLoop;
  TFilterGroup* FilterGroup;
  TMixVoice* MixVoice;
  TMixVoice* MixVoiceFresh;
  TCentsTimesEach* CentsTimesEach;
  TCentibelPowerEach* CentibelPowerEach;
  TByRun* ByRun;
  TPitchCents* PitchCents;
  TStepsRun* StepsRun;
  TPhaseEntries* PhaseEntries;
  TCutoffsRun* CutoffsRun;
  TNextNewCutoff* NextNewCutoff;
  TCoefficientsOf* CoefficientsOf;
  TMaxOf* MaxOf;
  TSumOf* SumOf;
  TLeadingEqual* LeadingEqual;
};

/// The kernels of `level`, or of the widest level below it the build has.
const TKernels& KernelsFor(TVectorLevel level);
/// The kernels of the level in use.
inline const TKernels& ActiveKernels() { return KernelsFor(ActiveVectorLevel()); }

/// CentsTimesEach with one power per run of equal cents where that pays.
/// (The runs' values lie within the bounds of all.)
void CentsTimesRun(const TKernels& k, float inc, const float* cents, uint32_t n, float* out,
                   const TValueSpan& span = {});
/// CentibelPowerEach with one power per run of equal values where that
/// pays.
void CentibelPowerRun(const TKernels& k, const float* a, double depth, uint32_t n, float* out);

}  // namespace vstklm::simd
