#include "reverb/Allpass4Tap.h"

namespace vstklm {

void TAllpass4Tap::SetBufferSize(float Value) {
  buffer.Resize(RoundToSamples(Value));
  fIndex1 = 0;
  fIndex2 = 0;
  fIndex3 = 0;
}

void TAllpass4Tap::SetIndex(float Index2, float Index3) {
  fIndex1 = 0;
  fIndex2 = TapIndex(Index2, buffer.Size());
  fIndex3 = TapIndex(Index3, buffer.Size());
}

}  // namespace vstklm
