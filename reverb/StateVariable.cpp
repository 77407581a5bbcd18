#include "reverb/StateVariable.h"

#include <cmath>

namespace vstklm {

TStateVariable::TStateVariable(int32_t sampleRate) {
  ffrequency = 1000.0f;
  SetSampleRate(static_cast<float>(sampleRate));
  q = 2.0f;
  flow = 0.0f;
  fband = 0.0f;
}

void TStateVariable::SetSampleRate(float sampleRate) {
  fsampleRate = sampleRate * 4.0f;
  UpdateCoefficient();
}

void TStateVariable::SetFrequency(float frequency) {
  ffrequency = frequency;
  UpdateCoefficient();
}

void TStateVariable::UpdateCoefficient() {
  const double rate = fsampleRate;
  double cutoff = ffrequency;
  if (cutoff > rate / 8.0) cutoff = rate / 8.0;
  if (!(cutoff > 0.0) || !(rate > 0.0)) {
    f = 0.0f;  // no usable rate or cutoff: the filter passes nothing
    return;
  }
  // The ten-digit value of pi is part of the filter's tuning.
  f = static_cast<float>(2.0 * std::sin(3.141592654 * cutoff / rate));
}

}  // namespace vstklm
