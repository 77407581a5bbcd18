// The filter coefficient tables of one engine instance.
#pragma once

#include <cstdint>
#include <memory>

#include "synth/common/VoiceRecords.h"

namespace vstklm {

/// The two coefficient tables of the voice filter for one output rate:
/// 97 rows (resonance div 10) of 12009 columns (cutoff - 1500 absolute
/// cents) each. Both are allocated once, at construction; `Build` rewrites
/// them in place, so the row pointers sounding voices hold stay valid and
/// see the new rate's coefficients. Each engine instance owns its own pair.
class TFilterTables {
 public:
  TFilterTables();
  TFilterTables(const TFilterTables&) = delete;
  TFilterTables& operator=(const TFilterTables&) = delete;

  /// Fills both tables for the output rate `rate` in Hz (rate 0 is taken
  /// as 1 so that no entry is undefined).
  void Build(uint32_t rate);

  /// Row `row` (0..96) of the tracking coefficients c.
  PFilterDataArr RowC(int row) const { return C.get() + static_cast<size_t>(row) * kFilterColumns; }
  /// Row `row` (0..96) of the damping coefficients r.
  PFilterDataArr RowR(int row) const { return R.get() + static_cast<size_t>(row) * kFilterColumns; }

  /// The rate the tables were last built for (0 before the first build).
  uint32_t Rate() const { return BuiltRate; }

 private:
  std::unique_ptr<float[]> C;
  std::unique_ptr<float[]> R;
  uint32_t BuiltRate = 0;
};

}  // namespace vstklm
