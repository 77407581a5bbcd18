#include "reverb/DelayLine4Tap.h"

namespace vstklm {

void TDelayLine4Tap::SetBufferSize(float Value) {
  buffer.Resize(RoundToSamples(Value));
  SetIndex(0.0f, 0.0f, 0.0f);
}

void TDelayLine4Tap::SetIndex(float Index2, float Index3, float Index4) {
  const int32_t size = buffer.Size();
  fIndex1 = 0;
  fIndex2 = TapIndex(Index2, size);
  fIndex3 = TapIndex(Index3, size);
  fIndex4 = TapIndex(Index4, size);
}

}  // namespace vstklm
