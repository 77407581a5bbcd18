#include "synth/simd/FilterLanes.h"

namespace vstklm::simd {

void FilterEach(TFilterLane* lanes, int count, float* const* in, float* const* cArr, float* const* rArr, uint32_t from,
                uint32_t to, float* const* out, bool arrays) {
  for (int k = 0; k < count; ++k)
    FilterOne(lanes[k], in[k], arrays ? cArr[k] : nullptr, arrays ? rArr[k] : nullptr, from, to, out[k]);
}

void FilterGroupScalar(TFilterLane* lanes, int count, float* const* in, float* const* cArr, float* const* rArr,
                       uint32_t from, uint32_t to, float* const* out, bool arrays, uint32_t arrayEights) {
  (void)arrayEights;
  FilterEach(lanes, count, in, cArr, rArr, from, to, out, arrays);
}

int FilterLanesFor(TVectorLevel level, int count) {
  switch (level) {
    case TVectorLevel::Scalar:
      return count;
    case TVectorLevel::Sse2:
      return (count + 1) / 2 * 2;
    case TVectorLevel::Avx2:
      return count > 2 ? (count + 3) / 4 * 4 : (count + 1) / 2 * 2;
    case TVectorLevel::Avx512:
      if (count > 16) return (count + 7) / 8 * 8;
      return count > 2 ? (count + 3) / 4 * 4 : (count + 1) / 2 * 2;
  }
  return count;
}

bool FilterByEights(TVectorLevel level, int lanes) {
  return level == TVectorLevel::Avx512 && lanes % 8 == 0 && lanes >= 16;
}

}  // namespace vstklm::simd
