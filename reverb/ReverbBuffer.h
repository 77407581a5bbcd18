// The sample storage of one reverb allpass or delay line.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vstklm {

/// A buffer of `Size()` samples (Single). It always keeps at least one
/// zero sample in storage, so a tap of an empty buffer (index 0) reads 0
/// instead of past the end. Growing within the reserved capacity does not
/// allocate, which lets the tank be re-sized on the processing thread.
class TReverbBuffer {
 public:
  TReverbBuffer() : data_(1, 0.0f) {}

  /// Sets the length (negative means 0) and zeroes every sample.
  void Resize(int32_t size) {
    fSize = size > 0 ? size : 0;
    data_.assign(static_cast<size_t>(fSize > 0 ? fSize : 1), 0.0f);
  }

  /// Makes room for `size` samples so a later `Resize` up to it needs no
  /// allocation.
  void Reserve(int32_t size) {
    if (size > 0) data_.reserve(static_cast<size_t>(size));
  }

  /// Zeroes every sample; the length stays.
  void Clear() { std::fill(data_.begin(), data_.end(), 0.0f); }

  int32_t Size() const { return fSize; }
  bool Empty() const { return fSize == 0; }
  size_t Capacity() const { return data_.capacity(); }

  float& operator[](int32_t index) { return data_[static_cast<size_t>(index)]; }
  float operator[](int32_t index) const { return data_[static_cast<size_t>(index)]; }

 private:
  std::vector<float> data_;
  int32_t fSize = 0;
};

}  // namespace vstklm
