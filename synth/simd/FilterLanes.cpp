// The filter driver: a level's vector core over the frames it takes, then
// the rule lane by lane for the rest.
#include "synth/simd/FilterLanes.h"

#include <algorithm>

namespace vstklm::simd {

namespace {

/// FilterOne for lanes[0..count) over [from, to): what the side-by-side
/// loops leave.
void FilterEach(TFilterLane* lanes, int count, float* const* in, float* const* cArr, float* const* rArr, uint32_t from,
                uint32_t to, float* const* out, bool arrays) {
  for (int k = 0; k < count; ++k)
    FilterOne(lanes[k], in[k], arrays ? cArr[k] : nullptr, arrays ? rArr[k] : nullptr, from, to, out[k]);
}

/// The side-by-side loops of one core over `count` lanes (a multiple of its
/// width), at most Most lanes at a time; answers the first frame they left.
uint32_t RunLoops(const TFilterLoops& t, TFilterLane* lanes, int count, float* const* in, float* const* cArr,
                  float* const* rArr, uint32_t from, uint32_t to, float* const* out, bool arrays,
                  uint32_t arrayEights) {
  uint32_t done = from;
  for (int first = 0; first < count; first += t.Most) {
    const int vectors = std::min(t.Most, count - first) / t.Width;
    done = t.Loops[arrays][vectors - 1](lanes + first, in + first, cArr + first, rArr + first, from, to, out + first,
                                        arrayEights >> (first / 8));
  }
  return done;
}

}  // namespace

void FilterGroup(const TFilterForms& f, TFilterLane* lanes, int count, float* const* in, float* const* cArr,
                 float* const* rArr, uint32_t from, uint32_t to, float* const* out, bool arrays, uint32_t arrayEights) {
  // (One or two voices: the 128-bit core has no idle lanes.)
  const TFilterLoops* core = FilterByEights(f, count)                 ? f.Eights
                             : f.Quads && count % f.Quads->Width == 0 ? f.Quads
                                                                      : f.Pairs;
  const uint32_t done = core ? RunLoops(*core, lanes, count, in, cArr, rArr, from, to, out, arrays, arrayEights) : from;
  FilterEach(lanes, count, in, cArr, rArr, done, to, out, arrays);
}

void StoreLaneStates(TFilterLane* lanes, int count, int perVector, int stride, const float* h0, const float* h1,
                     uint32_t away) {
  for (int k = 0; k < count; ++k) {
    const int at = k / perVector * stride + k % perVector;
    lanes[k].h0 = h0[at];
    lanes[k].h1 = h1[at];
    lanes[k].away |= away >> k & 1;
  }
}

int FilterLanesFor(const TFilterForms& f, int count) {
  if (f.Eights && count > 16) return (count + 7) / 8 * 8;
  if (f.Quads && count > 2) return (count + 3) / 4 * 4;
  if (f.Pairs) return (count + 1) / 2 * 2;
  return count;
}

bool FilterByEights(const TFilterForms& f, int lanes) { return f.Eights && lanes % 8 == 0 && lanes >= 16; }

}  // namespace vstklm::simd
