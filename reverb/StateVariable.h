// Four-times oversampled state-variable low-pass filter of the reverb.
#pragma once

#include <cmath>
#include <cstdint>

namespace vstklm {

/// Two-pole state-variable low-pass running at four times the audio rate,
/// in single precision. With the damping factor `q` of 2.0 it has no
/// resonance peak. A tiny constant added to the low-pass state keeps it out
/// of the denormal range during silence.
class TStateVariable {
 public:
  /// Cutoff 1000 Hz at the given audio sample rate, state cleared.
  explicit TStateVariable(int32_t sampleRate);

  /// Sets the audio sample rate; the filter runs at four times this rate.
  void SetSampleRate(float sampleRate);
  /// Sets the cutoff frequency in Hz.
  void SetFrequency(float frequency);
  /// Clears the filter state; the coefficient stays.
  void Reset() {
    flow = 0.0f;
    fband = 0.0f;
  }

  /// `x` plus the guard constant 1e-25, added in double and stored as
  /// Single. From 2^-50 up, 1e-25 is far below half a Single step of `x`,
  /// so the sum rounds back to `x` itself; only smaller values take the
  /// double sum. The branch keeps the conversions off the filter's chain
  /// of dependent steps while a signal plays.
  static float AddGuard(float x) {
    if (__builtin_expect(std::fabs(x) >= 0x1p-50f, 1)) return x;
    return static_cast<float>(static_cast<double>(x) + 1e-25);
  }

  /// The four filter steps of one sample with the same input, on Singles
  /// or on vectors of Singles (whose operations are the Single ones lane by
  /// lane); `guard` adds the guard constant. Answers the low-pass output.
  template <typename V, typename Guard>
  static V FourSteps(V& low, V& band, V f, V q, V input, Guard guard) {
    for (int i = 0; i < 4; ++i) {
      low = guard(low + f * band);
      const V high = (input - low) - q * band;
      band = band + f * high;
    }
    return low;
  }

  /// Filters one sample: four filter steps with the same input.
  float Process(float Inp) { return FourSteps(flow, fband, f, q, Inp, AddGuard); }

  float SampleRate() const { return fsampleRate; }
  float Frequency() const { return ffrequency; }
  float Coefficient() const { return f; }
  float Damping() const { return q; }
  float Low() const { return flow; }
  float Band() const { return fband; }
  /// Puts back a state taken with `Low` and `Band`.
  void SetState(float low, float band) {
    flow = low;
    fband = band;
  }

 private:
  /// Derives `f` from the cutoff and the internal rate. The cutoff used is
  /// kept between 0 and the audio Nyquist frequency (an eighth of the
  /// internal rate): above it the filter's poles leave the unit circle and
  /// its output grows without bound.
  void UpdateCoefficient();

  float fsampleRate = 0.0f;  // internal rate: four times the audio rate
  float ffrequency = 1000.0f;
  float q = 2.0f;
  float f = 0.0f;
  float flow = 0.0f;
  float fband = 0.0f;
};

}  // namespace vstklm
