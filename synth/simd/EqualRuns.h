// Work over a run of values that holds runs of equal values (slow LFO
// steps, no envelope change): a function of the values computed once per
// run of equal values and spread over the elements. Equal inputs give
// equal results, zeros of either sign included (NaNs never compare equal,
// so each is its own run).
#pragma once

#include <cstdint>

namespace vstklm::simd {

/// results[0..m) := the function of values[0..m); `context` is the
/// caller's.
using TEachValue = void(const void* context, const float* values, uint32_t m, float* results);

/// out[0..n) := each's results for a[0..n), computed once per run of
/// equal values. Answers false, doing nothing, where there are too many
/// runs for that to pay; a run that turns out to have too many in its later
/// blocks has them computed element by element.
using TByRun = bool(const float* a, uint32_t n, float* out, TEachValue* each, const void* context);
TByRun ByRunScalar, ByRunAvx2;

/// Elements a block of the run forms works on.
constexpr uint32_t kRunBlock = 256;
/// Runs pay when they are this long on average.
constexpr uint32_t kRunsPay = 4;

/// False where the first values of a[0..n) already change too often for
/// runs to pay (the rest is then not looked through).
bool RunsMayPay(const float* a, uint32_t n);

}  // namespace vstklm::simd
