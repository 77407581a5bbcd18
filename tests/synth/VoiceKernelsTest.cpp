// The kernels of voice rendering at every vector level against their
// one-sample rules: every result bit-identical.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "synth/SampleRules.h"
#include "synth/simd/Kernels.h"
#include "VectorLevels.h"

namespace vstklm::simd {
namespace {

// Runs with each vector level.
class VoiceKernelsTest : public test::VectorLevelTest {
 protected:
  std::mt19937 Rng{99};
  int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(Rng); }
};

bool Same(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

TEST_P(VoiceKernelsTest, InterpolationRunsMatchOneByOne) {
  for (int round = 0; round < 3000; ++round) {
    const int size = Pick(4, 400);
    std::vector<int16_t> wave(static_cast<size_t>(size));  // exactly the frames: over-reads are caught
    for (auto& x : wave) x = static_cast<int16_t>(Pick(-32768, 32767));
    const bool looping = Pick(0, 1) == 1;
    const int32_t eLoop = looping ? Pick(3, size - 1) : -1;
    const int32_t sLoop = looping ? Pick(0, eLoop) : 0;
    const int64_t step = Pick(0, 3) == 0 ? Pick(0, 64) : Pick(1, 3 * 32768);
    const int limit = looping ? eLoop : size - 2;  // last frame a run may start a sample on
    const int64_t start = int64_t{Pick(0, limit)} * 32768 + Pick(0, 32767);
    const int64_t room = step == 0 ? 64 : ((int64_t{limit} + 1) * 32768 - 1 - start) / step + 1;
    const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(room, Pick(1, 64)));
    const float amp = std::uniform_real_distribution<float>(0.0f, 2.0f)(Rng);
    std::vector<float> got(n), want(n);
    InterpolateEven(Kernels().Interpolation, wave.data(), size, start, step, n, eLoop, sLoop, &amp, false, got.data());
    std::vector<int32_t> i0(n), i1(n), frac(n);
    std::vector<float> amps(n, amp), at(n), levels(n), gotLevels(n), wantLevels(n);
    for (auto& x : levels) x = std::uniform_real_distribution<float>(0.0f, 2.0f)(Rng);
    InterpolateEven(Kernels().Interpolation, wave.data(), size, start, step, n, eLoop, sLoop, levels.data(), true,
                    gotLevels.data());
    int64_t wf = start;
    for (uint32_t j = 0; j < n; ++j, wf += step) {
      i0[j] = static_cast<int32_t>(wf >> 15);
      i1[j] = i0[j] == eLoop ? sLoop : i0[j] + 1;
      frac[j] = static_cast<int32_t>(wf & 0x7FFF);
      const int32_t x = Interpolate(wave.data(), i0[j], i1[j], frac[j]);
      want[j] = static_cast<float>(static_cast<double>(amp) * x);
      wantLevels[j] = static_cast<float>(static_cast<double>(levels[j]) * x);
    }
    InterpolateAt(Kernels().Interpolation, wave.data(), i0.data(), i1.data(), frac.data(), amps.data(), n, at.data());
    ASSERT_TRUE(Same(got, want)) << "round " << round;
    ASSERT_TRUE(Same(at, want)) << "round " << round;
    ASSERT_TRUE(Same(gotLevels, wantLevels)) << "round " << round;
  }
}

// Positions that move by a different step every sample (vibrato), as the
// stretch renderer hands them over.
TEST_P(VoiceKernelsTest, InterpolationFromStepsMatchesOneByOne) {
  for (int round = 0; round < 2000; ++round) {
    const int size = Pick(4, 600);
    std::vector<int16_t> wave(static_cast<size_t>(size));
    for (auto& x : wave) x = static_cast<int16_t>(Pick(-32768, 32767));
    const uint32_t n = static_cast<uint32_t>(Pick(1, 64));
    std::vector<uint32_t> steps(n);
    const int mean = Pick(0, 2 * 32768);
    for (auto& st : steps) st = static_cast<uint32_t>(std::max(0, mean + Pick(-300, 300)));
    int64_t total = 0;
    for (uint32_t j = 0; j + 1 < n; ++j) total += steps[j];
    const int64_t room = int64_t{size - 2} * 32768 + 32767 - total;  // the last sample keeps a next frame
    if (room < 32768) continue;
    const int64_t wf = 32768 + std::uniform_int_distribution<int64_t>(0, room - 32768)(Rng);
    std::vector<float> amps(n), got(n), want(n);
    for (auto& a : amps) a = std::uniform_real_distribution<float>(0.0f, 2.0f)(Rng);
    int64_t moved = wf;
    const int64_t reach = total + steps[n - 1];
    InterpolateSteps(Kernels().Interpolation, wave.data(), size, moved, steps.data(), amps.data(), n, got.data(),
                     kNoBound, reach);
    ASSERT_EQ(moved, wf + reach) << "round " << round;
    int64_t pos = wf;
    for (uint32_t j = 0; j < n; ++j, pos += steps[j - 1]) {
      const int32_t i0 = static_cast<int32_t>(pos >> 15);
      want[j] = static_cast<float>(static_cast<double>(amps[j]) *
                                   Interpolate(wave.data(), i0, i0 + 1, static_cast<int32_t>(pos & 0x7FFF)));
    }
    ASSERT_TRUE(Same(got, want)) << "round " << round;
  }
}

TEST_P(VoiceKernelsTest, FiltersSideBySideMatchOneByOne) {
  constexpr uint32_t kN = 61;
  int restarts = 0;
  for (int round = 0; round < 300; ++round) {
    const bool arrays = round % 2 == 1;
    // (Rows with room for eight frames past the end, as the renderer's.)
    std::vector<std::vector<float>> in(16, std::vector<float>(kN + 8)), c(16, std::vector<float>(kN + 8)),
        r(16, std::vector<float>(kN + 8)), out(16, std::vector<float>(kN + 8)), want(16, std::vector<float>(kN));
    TFilterLane lanes[16], start[16];
    float *pi[16], *pc[16], *pr[16], *po[16];
    const uint32_t from = static_cast<uint32_t>(Pick(0, 5));
    for (int k = 0; k < 16; ++k) {
      const float cc = std::uniform_real_distribution<float>(0.0f, 1.2f)(Rng);
      const float rr = std::uniform_real_distribution<float>(0.0f, 1.0f)(Rng);
      // Half the lanes with a limit their position passes now and then:
      // those start again from rest, in every form at the same frame.
      const float limit = Pick(0, 1) ? static_cast<float>(Pick(2000, 40000)) : static_cast<float>(kFilterPositionCap);
      lanes[k] = TFilterLane{static_cast<float>(Pick(-500, 500)), static_cast<float>(Pick(-9000, 9000)), cc, rr,
                             std::uniform_real_distribution<float>(0.0f, 1.0f)(Rng), limit, 0};
      start[k] = lanes[k];
      for (uint32_t i = 0; i < kN; ++i) {
        in[k][i] = static_cast<float>(Pick(-32767, 32767)) * 0.37f;
        c[k][i] = arrays ? std::uniform_real_distribution<float>(0.0f, 1.2f)(Rng) : cc;
        r[k][i] = arrays ? std::uniform_real_distribution<float>(0.0f, 1.0f)(Rng) : rr;
      }
      pi[k] = in[k].data(), pc[k] = c[k].data(), pr[k] = r[k].data(), po[k] = out[k].data();
      TFilterLane one = lanes[k];
      FilterOne(one, pi[k], pc[k], pr[k], from, kN, want[k].data());
      for (uint32_t i = from; i < kN; ++i) restarts += want[k][i] == 0.0f;
    }
    // Sixteen lanes: eight a vector with the 512-bit forms.
    ASSERT_EQ(FilterLanesFor(Kernels().Filter, 16), 16);
    FilterGroup(Kernels().Filter, lanes, 16, pi, pc, pr, from, kN, po, arrays, ~0u);
    // A lane whose position passed its limit in the side-by-side loop runs
    // again, one sample at a time.
    for (int k = 0; k < 16; ++k) {
      if (!lanes[k].away) continue;
      lanes[k] = start[k];
      FilterOne(lanes[k], pi[k], pc[k], pr[k], from, kN, po[k]);
    }
    for (int k = 0; k < 16; ++k)
      for (uint32_t i = from; i < kN; ++i) ASSERT_EQ(std::memcmp(&out[k][i], &want[k][i], 4), 0) << k << " " << i;
  }
  EXPECT_GT(restarts, 100);
}

TEST_P(VoiceKernelsTest, MixingMatchesOneByOne) {
  for (int round = 0; round < 500; ++round) {
    const uint32_t n = static_cast<uint32_t>(Pick(0, 70));
    std::vector<float> out(n), l(n), r(n);
    for (uint32_t i = 0; i < n; ++i) {
      out[i] = Pick(0, 4) == 0 ? (Pick(0, 1) ? 0.0f : -0.0f) : static_cast<float>(Pick(-30000, 30000)) * 0.71f;
      l[i] = static_cast<float>(Pick(-30000, 30000)) * 1.3f;
      r[i] = Pick(0, 5) == 0 ? -0.0f : static_cast<float>(Pick(-30000, 30000)) * 0.9f;
    }
    std::vector<float> wl = l, wr = r, gl = l, gr = r;
    // Volumes of any double value, and Single ones (those of voices).
    double vl = std::uniform_real_distribution<double>(0.0, 1.0)(Rng), vr = 1.0 - vl;
    if (round % 2 == 0) vl = static_cast<float>(vl), vr = static_cast<float>(vr);
    for (uint32_t i = 0; i < n; ++i) {
      if (out[i] != 0.0f) {
        wl[i] = static_cast<float>(static_cast<double>(wl[i]) + vl * out[i]);
        wr[i] = static_cast<float>(static_cast<double>(wr[i]) + vr * out[i]);
      }
    }
    MixVoice(Kernels().Mixing, out.data(), n, vl, vr, gl.data(), gr.data());
    ASSERT_TRUE(Same(gl, wl));
    ASSERT_TRUE(Same(gr, wr));
    // Into buffers that hold nothing yet: as if they held +0.
    std::vector<float> fl(n, 7.0f), fr(n, -7.0f), zl(n, 0.0f), zr(n, 0.0f);
    for (uint32_t i = 0; i < n; ++i) MixFrame(out[i], vl, vr, zl[i], zr[i]);
    MixVoiceFresh(Kernels().Mixing, out.data(), n, vl, vr, fl.data(), fr.data());
    ASSERT_TRUE(Same(fl, zl));
    ASSERT_TRUE(Same(fr, zr));
  }
}

// A voice with one gain of zero (each half of a stereo sample) works only
// through the other buffer; the zero-gain buffer changes only where an
// output is not finite. Channel buffers never hold -0, so neither do these.
TEST_P(VoiceKernelsTest, OneSidedMixingMatchesOneByOne) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  for (int round = 0; round < 600; ++round) {
    const uint32_t n = static_cast<uint32_t>(Pick(0, 70));
    const bool odd = round % 5 == 0;  // with outputs that are not finite
    std::vector<float> out(n), l(n), r(n);
    for (uint32_t i = 0; i < n; ++i) {
      const int kind = Pick(0, 9);
      out[i] = kind == 0   ? (Pick(0, 1) ? 0.0f : -0.0f)
               : odd && kind == 1 ? (Pick(0, 2) == 0 ? nan : (Pick(0, 1) ? inf : -inf))
                                  : static_cast<float>(Pick(-30000, 30000)) * 0.71f;
      l[i] = Pick(0, 5) == 0 ? 0.0f : static_cast<float>(Pick(-30000, 30000)) * 1.3f;
      r[i] = Pick(0, 5) == 0 ? 0.0f : static_cast<float>(Pick(-30000, 30000)) * 0.9f;
    }
    // Left, right or both gains zero (of either sign), the other a Single
    // or any double.
    double g = std::uniform_real_distribution<double>(0.0, 1.0)(Rng);
    if (round % 2 == 0) g = static_cast<float>(g);
    const double zero = round % 7 == 0 ? -0.0 : 0.0;
    const int side = round % 3;
    const double vl = side == 1 ? g : zero, vr = side == 0 ? g : zero;
    std::vector<float> wl = l, wr = r, gl = l, gr = r;
    for (uint32_t i = 0; i < n; ++i) {
      if (out[i] != 0.0f) {
        wl[i] = static_cast<float>(static_cast<double>(wl[i]) + vl * out[i]);
        wr[i] = static_cast<float>(static_cast<double>(wr[i]) + vr * out[i]);
      }
    }
    MixVoice(Kernels().Mixing, out.data(), n, vl, vr, gl.data(), gr.data());
    ASSERT_TRUE(Same(gl, wl)) << "round " << round;
    ASSERT_TRUE(Same(gr, wr)) << "round " << round;
  }
}

TEST_P(VoiceKernelsTest, PitchCentsMatchOneByOne) {
  for (int round = 0; round < 400; ++round) {
    const uint32_t n = static_cast<uint32_t>(Pick(0, 70));
    std::vector<float> e(n), v(n), l(n), got(n);
    for (uint32_t j = 0; j < n; ++j) {
      e[j] = std::uniform_real_distribution<float>(0.0f, 1.0f)(Rng);
      v[j] = std::uniform_real_distribution<float>(-1.0f, 1.0f)(Rng);
      l[j] = std::uniform_real_distribution<float>(-1.0f, 1.0f)(Rng);
    }
    // Whole-cent depths as voices have them, and depths of any double value.
    const auto depth = [&] {
      return round % 2 == 0 ? static_cast<double>(Pick(-12000, 12000))
                            : std::uniform_real_distribution<double>(-12000.0, 12000.0)(Rng);
    };
    double de = depth(), dv = depth(), dl = depth();
    if (round % 6 == 3) de = Pick(-12000, 12000);  // (a whole envelope depth among others)
    // One source alone, as for vibrato alone or the envelope alone.
    if (round % 5 == 1) dv = dl = 0.0;
    if (round % 5 == 2) de = dl = 0.0;
    // Now and then (with all three sources) a NaN among the values, which
    // leaves the bounds unknown.
    if (n > 0 && round % 7 == 4 && round % 5 > 2)
      l[static_cast<size_t>(Pick(0, static_cast<int>(n) - 1))] = std::nanf("");
    TValueSpan span;
    PitchCentsRun(Kernels().Pitch, e.data(), v.data(), l.data(), de, dv, dl, n, got.data(), &span);
    float least = std::numeric_limits<float>::infinity(), most = -least;
    bool nan = false;
    for (uint32_t j = 0; j < n; ++j) {
      const float c1 = static_cast<float>(static_cast<double>(e[j]) * de);
      const float c2 = static_cast<float>(static_cast<double>(c1) + static_cast<double>(v[j]) * dv);
      const float want = static_cast<float>(static_cast<double>(c2) + static_cast<double>(l[j]) * dl);
      if (std::isnan(want)) {
        ASSERT_TRUE(std::isnan(got[j])) << "round " << round << " sample " << j;
        nan = true;
        continue;
      }
      ASSERT_EQ(got[j], want) << "round " << round << " sample " << j;  // (a zero of either sign)
      least = std::min(least, want), most = std::max(most, want);
    }
    // Bounds, where the loops took them, are those of the results.
    if (span.known) {
      ASSERT_FALSE(nan) << "round " << round;
      ASSERT_EQ(span.least, least) << "round " << round;
      ASSERT_EQ(span.most, most) << "round " << round;
    }
  }
}

TEST_P(VoiceKernelsTest, StepsAndCutoffsMatchOneByOne) {
  WNoteWaveRec v{};
  for (int round = 0; round < 400; ++round) {
    const uint32_t n = static_cast<uint32_t>(Pick(0, 70));
    std::vector<float> inc(n), lfo(n), env(n);
    for (uint32_t j = 0; j < n; ++j) {
      inc[j] = std::uniform_real_distribution<float>(0.01f, 8.0f)(Rng);
      lfo[j] = std::uniform_real_distribution<float>(-1.0f, 1.0f)(Rng);
      env[j] = std::uniform_real_distribution<float>(0.0f, 1.0f)(Rng);
    }
    // Now and then a step at or past the edges of what the vector unit
    // rounds (0, 2^31 and more, just below 2^31, a subnormal increment, one
    // whose product overflows Single), anywhere in the run.
    constexpr float kEdges[] = {0.0f, 70000.0f, 65536.0f, 65535.996f, 1e-40f, 3e38f};
    if (n > 0 && round % 3 == 0)
      inc[static_cast<size_t>(Pick(0, static_cast<int>(n) - 1))] = kEdges[Pick(0, std::size(kEdges) - 1)];
    std::vector<uint32_t> steps(n);
    const uint32_t largest = StepsRun(Kernels().Pitch, inc.data(), n, steps.data());
    uint32_t wantLargest = 0;
    for (uint32_t j = 0; j < n; ++j) {
      ASSERT_EQ(steps[j], RoundU32(static_cast<double>(inc[j]) * 32768.0)) << j;
      wantLargest = std::max(wantLargest, steps[j]);
    }
    ASSERT_EQ(largest, wantLargest);
    v.WFilterFc = static_cast<uint16_t>(Pick(1500, 13500));
    v.WModLFOToFilterFc = static_cast<int16_t>(Pick(-12000, 12000));
    v.WModEnvToFilterFc = static_cast<int16_t>(Pick(-12000, 12000));
    std::vector<int32_t> fc(n);
    // (Runs of equal envelope and LFO values, so that some cutoffs repeat.)
    for (uint32_t j = 1; j < n; ++j)
      if (Pick(0, 2) == 0) env[j] = env[j - 1], lfo[j] = lfo[j - 1];
    const uint32_t changes =
        CutoffsRun(Kernels().Cutoffs, voiceloop::CutoffDepths(v), lfo.data(), env.data(), n, fc.data());
    uint32_t want = 0;
    for (uint32_t j = 0; j < n; ++j) {
      ASSERT_EQ(fc[j], voiceloop::CutoffOf(v, lfo[j], env[j])) << j;
      want += j > 0 && fc[j] != fc[j - 1];
    }
    ASSERT_EQ(changes, want);
  }
}

TEST_P(VoiceKernelsTest, LfoEntriesAndCoefficientsMatchOneByOne) {
  // Table entries along a phase, from tables with room to spare and tables
  // the window runs off, slow and fast phases, every tail length.
  std::vector<float> table(300);
  for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<float>(i) * 0.5f - 7.0f;
  for (int round = 0; round < 1500; ++round) {
    const uint32_t n = static_cast<uint32_t>(Pick(0, 70));
    const uint32_t factor = static_cast<uint32_t>(Pick(0, 2) == 0 ? Pick(0, 200000) : Pick(1000, 65535));
    const uint32_t base = static_cast<uint32_t>(Pick(0, 20));
    const uint32_t t0 = (base + static_cast<uint32_t>(Pick(0, 10))) << 16 | static_cast<uint32_t>(Pick(0, 65535));
    const uint32_t last = ((t0 + uint64_t{n} * factor) >> 16) - base;  // entries up to this one may be read
    if (last + 1 > table.size() || uint64_t{t0} + uint64_t{n} * factor >= (uint64_t{1} << 32)) continue;
    const auto size = static_cast<uint32_t>(std::min<size_t>(table.size(), last + 1 + Pick(0, 1) * Pick(0, 20)));
    std::vector<float> got(n, -1.0f);
    PhaseEntries(Kernels().Lfo, table.data(), size, base, t0, factor, n, got.data());
    for (uint32_t k = 0; k < n; ++k) ASSERT_EQ(got[k], table[((t0 + k * factor) >> 16) - base]) << k;
  }
  // Filter coefficients of cutoffs close together (the window) and far
  // apart (the gathers), at the ends of the rows, every tail length.
  std::vector<float> tc(kFilterColumns), tr(kFilterColumns);
  for (int i = 0; i < kFilterColumns; ++i) tc[i] = static_cast<float>(i), tr[i] = -static_cast<float>(i);
  for (int round = 0; round < 1500; ++round) {
    const uint32_t n = static_cast<uint32_t>(Pick(0, 70));
    const int spread = Pick(0, 1) ? Pick(0, 12) : Pick(0, 12000);
    const int centre = Pick(0, 2) == 0 ? (Pick(0, 1) ? kFilterCutoffMin : kFilterCutoffMax)
                                       : Pick(kFilterCutoffMin, kFilterCutoffMax);
    std::vector<int32_t> fc(n);
    for (auto& x : fc) x = std::clamp(centre + Pick(-spread, spread), kFilterCutoffMin, kFilterCutoffMax);
    std::vector<float> c(n), r(n);
    CoefficientsOf(Kernels().Cutoffs, tc.data(), tr.data(), fc.data(), n, c.data(), r.data());
    for (uint32_t k = 0; k < n; ++k) {
      ASSERT_EQ(c[k], tc[fc[k] - kFilterCutoffMin]) << k;
      ASSERT_EQ(r[k], tr[fc[k] - kFilterCutoffMin]) << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(VectorLevels, VoiceKernelsTest, test::kVectorLevels, test::VectorLevelName);

}  // namespace
}  // namespace vstklm::simd
