#include "synth/common/FilterTables.h"

#include <cmath>
#include <numbers>
#include <vector>

#include "synth/common/Units.h"

namespace vstklm {

TFilterTables::TFilterTables()
    : C(new float[static_cast<size_t>(kFilterRows) * kFilterColumns]()),
      R(new float[static_cast<size_t>(kFilterRows) * kFilterColumns]()) {}

void TFilterTables::Build(uint32_t rate) {
  const double fs = rate == 0 ? 1.0 : static_cast<double>(rate);
  const double w = static_cast<float>(2.0 * std::numbers::pi / fs);
  // The angle of each cutoff and its cosine, the same in every row.
  std::vector<double> omega(kFilterColumns), cosOmega(kFilterColumns);
  for (int k = 0; k < kFilterColumns; ++k) {
    omega[k] = static_cast<float>(std::pow(2.0, static_cast<double>(kFilterCutoffMin + k) / 1200.0) * kAbsCentHz * w);
    cosOmega[k] = std::cos(omega[k]);
  }
  for (int q = 0; q < kFilterRows; ++q) {
    const double r2 = static_cast<float>(2.0 * std::pow(kCentibel, 10.0 * q));
    float* rowC = C.get() + static_cast<size_t>(q) * kFilterColumns;
    float* rowR = R.get() + static_cast<size_t>(q) * kFilterColumns;
    for (int k = 0; k < kFilterColumns; ++k) {
      const double d = omega[k];
      const double e = static_cast<float>(1.0 - d / (r2 + 1.0 / (d + 1.0) + d - 2.0));
      const float rr = static_cast<float>(e * e);
      rowR[k] = rr;
      rowC[k] = static_cast<float>(static_cast<double>(rr) + 1.0 - 2.0 * cosOmega[k] * e);
    }
  }
  BuiltRate = rate;
}

}  // namespace vstklm
