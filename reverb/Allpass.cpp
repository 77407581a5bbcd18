#include "reverb/Allpass.h"

namespace vstklm {

void TAllpass::SetBufferSize(float Value) {
  buffer.Resize(RoundToSamples(Value));
  fIndex = 0;
}

}  // namespace vstklm
