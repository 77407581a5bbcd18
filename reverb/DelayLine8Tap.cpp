#include "reverb/DelayLine8Tap.h"

namespace vstklm {

void TDelayLine8Tap::SetBufferSize(float Value) {
  buffer.Resize(RoundToSamples(Value));
  SetIndex(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
}

void TDelayLine8Tap::SetIndex(float Index2, float Index3, float Index4, float Index5,
                              float Index6, float Index7) {
  const int32_t size = buffer.Size();
  fIndex1 = 0;
  fIndex2 = TapIndex(Index2, size);
  fIndex3 = TapIndex(Index3, size);
  fIndex4 = TapIndex(Index4, size);
  fIndex5 = TapIndex(Index5, size);
  fIndex6 = TapIndex(Index6, size);
  fIndex7 = TapIndex(Index7, size);
}

int32_t TDelayLine8Tap::Tap(int n) const {
  switch (n) {
    case 1: return fIndex2;
    case 2: return fIndex3;
    case 3: return fIndex4;
    case 4: return fIndex5;
    case 5: return fIndex6;
    case 6: return fIndex7;
    default: return -1;
  }
}

}  // namespace vstklm
