// The voice filter: the rule for one sample (a resonant two-pole low-pass
// whose state restarts from rest when it runs away), and its forms that run
// the filters of a group of voices side by side, two, four or eight voices
// a vector, so that their sample-to-sample dependency chains overlap. Every
// form computes exactly what the rule gives for each lane.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vstklm::simd {

/// The most a voice hands to the mix, in 16-bit sample units: 8 times
/// full scale (+18 dBFS), far above what any voice of a sane render reaches.
constexpr double kVoiceLevelBound = 262144.0;
/// The largest filter position of a voice whose gains are zero or tiny
/// (2^40): it keeps the state finite when the level bound cannot.
constexpr double kFilterPositionCap = 1099511627776.0;

/// The largest filter position of a voice with filter gain `gain` and mix
/// gains volL and volR: the position at which the voice would hand more
/// than kVoiceLevelBound to the mix.
///
/// The resonator's coefficients change from one sample to the next when
/// its cutoff moves, and its state does not follow: a jump from a high
/// cutoff to a low one turns the state's fast swing into a slow one up to
/// a thousand times larger. At high resonance little of that decays
/// before the next jump (at the lowest cutoffs the damping rounds to
/// none), so a cutoff jumping back and forth makes the state grow without
/// end. Sane voices stay far below the limit; a runaway reaches it.
inline float FilterLimit(float gain, float volL, float volR) {
  const double g = static_cast<double>(std::fabs(gain)) * std::max(std::fabs(volL), std::fabs(volR));
  const double limit = g > kVoiceLevelBound / kFilterPositionCap ? kVoiceLevelBound / g : kFilterPositionCap;
  return static_cast<float>(limit);
}

/// One sample of the voice filter: velocity h0 and position h1 follow the
/// input x with the coefficients c and r; answers the output. A position
/// that leaves [-limit, limit] (or is not a number) has run away: the
/// filter starts again from rest and the sample is 0.
inline float FilterStep(float& h0, float& h1, float x, double c, double r, float gain, float limit) {
  const float t = static_cast<float>(static_cast<double>(h0) + (static_cast<double>(x) - h1) * c);
  const float p = static_cast<float>(static_cast<double>(h1) + t);
  if (std::fabs(p) <= limit) {
    h1 = p;
    h0 = static_cast<float>(static_cast<double>(t) * r);
  } else {
    h0 = 0.0f;
    h1 = 0.0f;
  }
  return gain * h1;
}

/// A voice filter's state as the filter loops see it.
///
/// The side-by-side loops run the filter without its limit, which would
/// lengthen every lane's dependency chain; beside it they only note in
/// `away` whether a lane's position passed the limit. Until it does, their
/// results are the rule's. A lane marked away is run again from its state
/// before the loop with FilterOne, which keeps the limit.
struct TFilterLane {
  float h0, h1;  ///< velocity and position states
  float c, r;    ///< coefficients when they are constant over the frames
  float gain;
  float limit;    ///< the voice's FilterLimit
  uint32_t away;  ///< set by the side-by-side loops: the position passed the limit
};

/// One lane's filter over frames [from, to), one sample at a time, with
/// coefficient arrays (or, when they are null, the lane's own).
inline void FilterOne(TFilterLane& l, const float* in, const float* cArr, const float* rArr, uint32_t from, uint32_t to,
                      float* out) {
  float h0 = l.h0, h1 = l.h1;
  for (uint32_t i = from; i < to; ++i) {
    const double c = cArr ? cArr[i] : l.c;
    const double r = rArr ? rArr[i] : l.r;
    out[i] = FilterStep(h0, h1, in[i], c, r, l.gain, l.limit);
  }
  l.h0 = h0;
  l.h1 = h1;
}

/// One side-by-side loop of a vector core for a fixed number of lanes
/// over the frames it can from `from`: answers the first frame it did not
/// filter. (Only the 512-bit loops read `arrayEights`.)
using TFilterLoop = uint32_t(TFilterLane* lanes, float* const* in, float* const* cArr, float* const* rArr,
                             uint32_t from, uint32_t to, float* const* out, uint32_t arrayEights);

/// The end of a side-by-side loop: lanes[0..count) take their states from
/// the stored state vectors h0 and h1 (`perVector` lanes in the first
/// floats of each `stride` floats), and the lanes with bit k of `away` set
/// are marked away. (The loops store their state vectors to arrays of
/// their own first: handing out the vectors' addresses would keep the
/// states in memory through the loop.)
void StoreLaneStates(TFilterLane* lanes, int count, int perVector, int stride, const float* h0, const float* h1,
                     uint32_t away);

/// The loops of one vector core: Width lanes a vector, at most Most lanes a
/// loop; Loops[arrays][vectors - 1] runs that many vectors of lanes (null
/// where the core has no such loop).
struct TFilterLoops {
  int Width;
  int Most;
  TFilterLoop* Loops[2][4];
};
extern const TFilterLoops kFilterEightsAvx512, kFilterQuadsAvx2, kFilterPairsAvx2, kFilterPairsSse2;

/// The filter cores of one vector level (null where it has none).
struct TFilterForms {
  const TFilterLoops* Eights = nullptr;
  const TFilterLoops* Quads = nullptr;
  const TFilterLoops* Pairs = nullptr;
};

/// The filters of `lanes` lanes over frames [from, to), each lane in time
/// order, as FilterOne gives them: with coefficient arrays per lane when
/// `arrays`, else the lanes' constant coefficients. The side-by-side loops
/// run without the limit and mark a lane whose position passed it `away`
/// (the caller runs such a lane again from its state before, with
/// FilterOne); the frames they leave are run with FilterOne. With eight
/// lanes a vector (FilterByEights), only the groups of eight lanes in
/// `arrayEights` (a bit each) read the arrays; the rows have room for eight
/// frames past `to`. `lanes` comes from FilterLanesFor.
void FilterGroup(const TFilterForms& f, TFilterLane* lanes, int count, float* const* in, float* const* cArr,
                 float* const* rArr, uint32_t from, uint32_t to, float* const* out, bool arrays, uint32_t arrayEights);

/// The lanes FilterGroup takes for `count` voices with the cores of `f`
/// (the lanes past them read zeros): two a vector for the 128-bit core,
/// four for the 256-bit one once there are more than two voices, and eight
/// for the 512-bit one once there are more than sixteen.
int FilterLanesFor(const TFilterForms& f, int count);
/// Whether FilterGroup takes `lanes` lanes eight a vector.
bool FilterByEights(const TFilterForms& f, int lanes);

}  // namespace vstklm::simd
