// The voice filters of a group two lanes a vector with 128-bit vectors,
// for every x86-64 processor.
#include "synth/simd/FilterPairLoops.h"

namespace vstklm::simd {

const TFilterLoops kFilterPairsSse2 = PairLoops();

}  // namespace vstklm::simd
