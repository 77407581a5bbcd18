#include "soundfont/GeneratorQuantise.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "soundfont/GeneratorLimits.h"

namespace vstklm {

namespace {
constexpr double kCentRatio = 1.000577789;
/// The reference frequency of absolute cents, held in single precision.
constexpr float kAbsCentRef = 8.176f;
}  // namespace

int16_t QuantiseGenerator(unsigned gen, int16_t value) {
  bool freq = IsFrequencyGenerator(gen);
  if (!freq && !IsTimeGenerator(gen)) return value;
  const TGeneratorLimit& lim = GeneratorLimits[gen];
  if (value < lim.Min) return lim.Min;
  if (value > lim.Max) return lim.Max;

  double base = freq ? static_cast<double>(kAbsCentRef) : 1.0;
  double x = base * std::pow(kCentRatio, static_cast<double>(value));
  // Four significant digits, as "%.3e" writes them, read back in the same
  // (locale-independent) notation.
  char text[32];
  std::to_chars_result w = std::to_chars(text, text + sizeof text, x, std::chars_format::scientific, 3);
  double back = 0.0;
  if (w.ec == std::errc()) {
    std::from_chars_result r = std::from_chars(text, w.ptr, back, std::chars_format::scientific);
    if (r.ec != std::errc()) back = 0.0;
  }
  float y = static_cast<float>(back);
  if (y == 0.0f) return value;
  double v = std::nearbyint(std::log(static_cast<double>(y) / base) / std::log(kCentRatio));
  if (v < lim.Min) v = lim.Min;
  if (v > lim.Max) v = lim.Max;
  return static_cast<int16_t>(v);
}

}  // namespace vstklm
