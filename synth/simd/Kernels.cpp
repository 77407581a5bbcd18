// The kernels of each vector level the build has.
#include "synth/simd/Kernels.h"

namespace vstklm::simd {

namespace {

constexpr TKernels kScalar = {
    .Level = TVectorLevel::Scalar,
    .EntryRuns = false,
    .Interpolation = {},
    .Filter = {},
    .Mixing = {},
    .Powers = {.ByRun = ByRunScalar},
    .Pitch = {},
    .Lfo = {},
    .Cutoffs = {.CountChanges = CountChangesScalar},
    .Reductions = {MaxOfScalar, SumOfScalar, LeadingEqualScalar},
};

#if defined(VSTKLM_SSE2_FORMS)
constexpr TKernels kSse2 = {
    .Level = TVectorLevel::Sse2,
    .EntryRuns = false,
    .Interpolation = {.Even = {EvenQuadsSse2}, .At = {AtQuadsSse2}},
    .Filter = {.Pairs = &kFilterPairsSse2},
    .Mixing = {.Mix = {MixQuadsSse2}},
    .Powers = {.Cents = {CentsPairsSse2}, .ByRun = ByRunScalar},
    .Pitch = {.Cents = {PitchPairsSse2}},
    .Lfo = {},
    .Cutoffs = {.Values = {CutoffQuadsSse2}, .CountChanges = CountChangesScalar},
    .Reductions = {MaxOfScalar, SumOfScalar, LeadingEqualScalar},
};
#endif

#if defined(VSTKLM_AVX2_FORMS)
constexpr TKernels kAvx2 = {
    .Level = TVectorLevel::Avx2,
    .EntryRuns = true,
    .Interpolation = {.Even = {EvenOctsAvx2, EvenQuadsSse2},
                      .At = {AtOctsAvx2, AtQuadsSse2},
                      .Steps = {StepsOctsAvx2},
                      .Loop = {LoopOctsAvx2}},
    .Filter = {.Quads = &kFilterQuadsAvx2, .Pairs = &kFilterPairsAvx2},
    .Mixing = {.Mix = {MixQuadsAvx2}, .Side = {SideQuadsAvx2}},
    .Powers = {.Cents = {CentsQuadsAvx2, CentsPairsSse2}, .Centibel = {CentibelQuadsAvx2}, .ByRun = ByRunAvx2},
    .Pitch = {.Cents = {PitchQuadsAvx2, PitchPairsSse2}, .Steps = {StepsRunOctsAvx2}},
    .Lfo = {.Phase = {PhaseEightsAvx2}},
    .Cutoffs = {.Values = {CutoffOctsAvx2, CutoffQuadsSse2},
                .NextNew = NextNewOctsAvx2,
                .Coefficients = {CoefficientOctsAvx2},
                .CountChanges = CountChangesAvx2},
    .Reductions = {MaxOfAvx2, SumOfAvx2, LeadingEqualAvx2},
};
#endif

#if defined(VSTKLM_AVX512_FORMS)
constexpr TKernels kAvx512 = {
    .Level = TVectorLevel::Avx512,
    .EntryRuns = true,
    .Interpolation = {.Even = {EvenSixteensAvx512, EvenOctsAvx2, EvenQuadsSse2},
                      .At = {AtOctsAvx2, AtQuadsSse2},
                      .Steps = {StepsSixteensAvx512, StepsOctsAvx2},
                      .Loop = {LoopSixteensAvx512, LoopOctsAvx2}},
    .Filter = {.Eights = &kFilterEightsAvx512, .Quads = &kFilterQuadsAvx2, .Pairs = &kFilterPairsAvx2},
    .Mixing = {.Mix = {MixEightsAvx512, MixQuadsAvx2},
               .Side = {SideEightsAvx512, SideQuadsAvx2},
               .Fresh = FreshEightsAvx512},
    .Powers = {.Cents = {CentsEightsAvx512, CentsQuadsAvx2, CentsPairsSse2},
               .Centibel = {CentibelEightsAvx512, CentibelQuadsAvx2},
               .ByRun = ByRunAvx2},
    .Pitch = {.Cents = {PitchEightsAvx512, PitchQuadsAvx2, PitchPairsSse2}, .Steps = {StepsRunSixteensAvx512}},
    .Lfo = {.Phase = {PhaseSixteensAvx512, PhaseEightsAvx2}},
    .Cutoffs = {.Counting = CutoffSixteensAvx512,
                .Values = {CutoffOctsAvx2, CutoffQuadsSse2},
                .NextNew = NextNewOctsAvx2,
                .Coefficients = {CoefficientSixteensAvx512, CoefficientOctsAvx2},
                .CountChanges = CountChangesAvx2},
    .Reductions = {MaxOfAvx2, SumOfAvx2, LeadingEqualAvx2},
};
#endif

}  // namespace

const TKernels& KernelsFor(TVectorLevel level) {
  switch (level) {
    case TVectorLevel::Avx512:
#if defined(VSTKLM_AVX512_FORMS)
      return kAvx512;
#endif
      [[fallthrough]];
    case TVectorLevel::Avx2:
#if defined(VSTKLM_AVX2_FORMS)
      return kAvx2;
#endif
      [[fallthrough]];
    case TVectorLevel::Sse2:
#if defined(VSTKLM_SSE2_FORMS)
      return kSse2;
#endif
      [[fallthrough]];
    case TVectorLevel::Scalar:
      break;
  }
  return kScalar;
}

}  // namespace vstklm::simd
