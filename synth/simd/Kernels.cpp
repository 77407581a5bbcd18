// The kernels of each vector level the build has.
#include "synth/simd/Kernels.h"

#include "synth/simd/Forms.h"

namespace vstklm::simd {

namespace {

constexpr TKernels kScalar = {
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
#if !defined(VSTKLM_AVX2_FORMS)
#error "the 512-bit level builds on the 256-bit one"
#endif
/// The 512-bit level: the 256-bit level's kernels with the 512-bit cores in
/// front of them.
constexpr TKernels Avx512Kernels() {
  TKernels k = kAvx2;
  InFront(k.Interpolation.Even, EvenSixteensAvx512);
  InFront(k.Interpolation.Steps, StepsSixteensAvx512);
  InFront(k.Interpolation.Loop, LoopSixteensAvx512);
  k.Filter.Eights = &kFilterEightsAvx512;
  InFront(k.Mixing.Mix, MixEightsAvx512);
  InFront(k.Mixing.Side, SideEightsAvx512);
  k.Mixing.Fresh = FreshEightsAvx512;
  InFront(k.Powers.Cents, CentsEightsAvx512);
  InFront(k.Powers.Centibel, CentibelEightsAvx512);
  InFront(k.Pitch.Cents, PitchEightsAvx512);
  // (The sixteen-step runs take every run the eight-step ones would.)
  k.Pitch.Steps[0] = StepsRunSixteensAvx512;
  InFront(k.Lfo.Phase, PhaseSixteensAvx512);
  k.Cutoffs.Counting = CutoffSixteensAvx512;
  InFront(k.Cutoffs.Coefficients, CoefficientSixteensAvx512);
  return k;
}
constexpr TKernels kAvx512 = Avx512Kernels();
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
