#include "synth/simd/Kernels.h"

namespace vstklm::simd {

namespace {

constexpr TKernels kScalar = {
    .Level = TVectorLevel::Scalar,
    .EntryRuns = false,
    .InterpolateRun = InterpolateRunScalar,
    .InterpolateRunLevels = InterpolateRunLevelsScalar,
    .InterpolateAt = InterpolateAtScalar,
    .InterpolateSteps = InterpolateStepsScalar,
    .InterpolateLoop = nullptr,
    .FilterGroup = FilterGroupScalar,
    .MixVoice = MixVoiceScalar,
    .MixVoiceFresh = MixVoiceFreshScalar,
    .CentsTimesEach = CentsTimesEachScalar,
    .CentibelPowerEach = CentibelPowerEachScalar,
    .ByRun = ByRunScalar,
    .PitchCents = PitchCentsScalar,
    .StepsRun = StepsRunScalar,
    .PhaseEntries = PhaseEntriesScalar,
    .CutoffsRun = CutoffsRunScalar,
    .NextNewCutoff = NextNewCutoffScalar,
    .CoefficientsOf = CoefficientsOfScalar,
    .MaxOf = MaxOfScalar,
    .SumOf = SumOfScalar,
    .LeadingEqual = LeadingEqualScalar,
};

#if defined(VSTKLM_SSE2_FORMS)
constexpr TKernels kSse2 = {
    .Level = TVectorLevel::Sse2,
    .EntryRuns = false,
    .InterpolateRun = InterpolateRunSse2,
    .InterpolateRunLevels = InterpolateRunLevelsSse2,
    .InterpolateAt = InterpolateAtSse2,
    .InterpolateSteps = InterpolateStepsSse2,
    .InterpolateLoop = nullptr,
    .FilterGroup = FilterGroupSse2,
    .MixVoice = MixVoiceSse2,
    .MixVoiceFresh = MixVoiceFreshSse2,
    .CentsTimesEach = CentsTimesEachSse2,
    .CentibelPowerEach = CentibelPowerEachScalar,
    .ByRun = ByRunScalar,
    .PitchCents = PitchCentsSse2,
    .StepsRun = StepsRunScalar,
    .PhaseEntries = PhaseEntriesScalar,
    .CutoffsRun = CutoffsRunSse2,
    .NextNewCutoff = NextNewCutoffScalar,
    .CoefficientsOf = CoefficientsOfScalar,
    .MaxOf = MaxOfScalar,
    .SumOf = SumOfScalar,
    .LeadingEqual = LeadingEqualScalar,
};
#endif

#if defined(VSTKLM_AVX2_FORMS)
constexpr TKernels kAvx2 = {
    .Level = TVectorLevel::Avx2,
    .EntryRuns = true,
    .InterpolateRun = InterpolateRunAvx2,
    .InterpolateRunLevels = InterpolateRunLevelsAvx2,
    .InterpolateAt = InterpolateAtAvx2,
    .InterpolateSteps = InterpolateStepsAvx2,
    .InterpolateLoop = InterpolateLoopAvx2,
    .FilterGroup = FilterGroupAvx2,
    .MixVoice = MixVoiceAvx2,
    .MixVoiceFresh = MixVoiceFreshAvx2,
    .CentsTimesEach = CentsTimesEachAvx2,
    .CentibelPowerEach = CentibelPowerEachAvx2,
    .ByRun = ByRunAvx2,
    .PitchCents = PitchCentsAvx2,
    .StepsRun = StepsRunAvx2,
    .PhaseEntries = PhaseEntriesAvx2,
    .CutoffsRun = CutoffsRunAvx2,
    .NextNewCutoff = NextNewCutoffAvx2,
    .CoefficientsOf = CoefficientsOfAvx2,
    .MaxOf = MaxOfAvx2,
    .SumOf = SumOfAvx2,
    .LeadingEqual = LeadingEqualAvx2,
};
#endif

#if defined(VSTKLM_AVX512_FORMS)
constexpr TKernels kAvx512 = {
    .Level = TVectorLevel::Avx512,
    .EntryRuns = true,
    .InterpolateRun = InterpolateRunAvx512,
    .InterpolateRunLevels = InterpolateRunLevelsAvx512,
    .InterpolateAt = InterpolateAtAvx2,
    .InterpolateSteps = InterpolateStepsAvx512,
    .InterpolateLoop = InterpolateLoopAvx512,
    .FilterGroup = FilterGroupAvx512,
    .MixVoice = MixVoiceAvx512,
    .MixVoiceFresh = MixVoiceFreshAvx512,
    .CentsTimesEach = CentsTimesEachAvx512,
    .CentibelPowerEach = CentibelPowerEachAvx512,
    .ByRun = ByRunAvx2,
    .PitchCents = PitchCentsAvx512,
    .StepsRun = StepsRunAvx512,
    .PhaseEntries = PhaseEntriesAvx512,
    .CutoffsRun = CutoffsRunAvx512,
    .NextNewCutoff = NextNewCutoffAvx2,
    .CoefficientsOf = CoefficientsOfAvx512,
    .MaxOf = MaxOfAvx2,
    .SumOf = SumOfAvx2,
    .LeadingEqual = LeadingEqualAvx2,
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

namespace {

struct TCentsContext {
  const TKernels* k;
  float inc;
  const TValueSpan* span;
};

void EachCents(const void* context, const float* values, uint32_t m, float* results) {
  const auto& c = *static_cast<const TCentsContext*>(context);
  c.k->CentsTimesEach(c.inc, values, m, results, *c.span);
}

struct TCentibelContext {
  const TKernels* k;
  double depth;
};

void EachCentibel(const void* context, const float* values, uint32_t m, float* results) {
  const auto& c = *static_cast<const TCentibelContext*>(context);
  c.k->CentibelPowerEach(values, c.depth, m, results);
}

}  // namespace

void CentsTimesRun(const TKernels& k, float inc, const float* cents, uint32_t n, float* out, const TValueSpan& span) {
  const TCentsContext context{&k, inc, &span};
  if (!k.ByRun(cents, n, out, EachCents, &context)) k.CentsTimesEach(inc, cents, n, out, span);
}

void CentibelPowerRun(const TKernels& k, const float* a, double depth, uint32_t n, float* out) {
  const TCentibelContext context{&k, depth};
  if (!k.ByRun(a, n, out, EachCentibel, &context)) k.CentibelPowerEach(a, depth, n, out);
}

}  // namespace vstklm::simd
