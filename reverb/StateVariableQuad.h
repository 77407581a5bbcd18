// Four of the reverb's state-variable filters stepped side by side.
#pragma once

#include "reverb/StateVariable.h"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace vstklm {

/// Four `TStateVariable` filters in the lanes of one vector, for a run of
/// frames: `Load` takes their coefficients and states, `Process` filters
/// one sample in each lane with the steps of `TStateVariable::Process`
/// (the same `FourSteps`), and `Store` puts the states back. One chain of
/// vector steps costs what one filter's chain costs, so the four together
/// take the time of one.
class TStateVariableQuad {
 public:
  typedef float Lanes __attribute__((vector_size(16)));

  void Load(TStateVariable* const (&filters)[4]) {
    for (int i = 0; i < 4; ++i) {
      f[i] = filters[i]->Coefficient();
      q[i] = filters[i]->Damping();
      low[i] = filters[i]->Low();
      band[i] = filters[i]->Band();
    }
  }
  void Store(TStateVariable* const (&filters)[4]) const {
    for (int i = 0; i < 4; ++i) filters[i]->SetState(low[i], band[i]);
  }

  /// Filters one sample in every lane and answers the four outputs.
  Lanes Process(Lanes input) { return TStateVariable::FourSteps(low, band, f, q, input, AddGuard); }

 private:
  /// `TStateVariable::AddGuard` in every lane: the lanes keep their values
  /// unless one of them is small enough for the guard constant to count.
  static Lanes AddGuard(Lanes x) {
    const Lanes limit = {0x1p-50f, 0x1p-50f, 0x1p-50f, 0x1p-50f};
    const auto small = (x < limit) & (x > -limit);
#if defined(__SSE__)
    const bool any = _mm_movemask_ps(reinterpret_cast<__m128>(small)) != 0;
#else
    const bool any = (small[0] | small[1] | small[2] | small[3]) != 0;
#endif
    if (__builtin_expect(any, 0)) {
      for (int i = 0; i < 4; ++i) x[i] = static_cast<float>(static_cast<double>(x[i]) + 1e-25);
    }
    return x;
  }

  Lanes f{};
  Lanes q{};
  Lanes low{};
  Lanes band{};
};

}  // namespace vstklm
