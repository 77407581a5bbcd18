// Reductions over runs of values: the largest, the sum, the leading run
// equal to a value, the changes from one element to the next, and the least
// and largest of a run. The plain forms are the rules; the 256-bit forms
// give the same answers. (Each form takes a whole run: a vector form folds
// its last few elements into its own partial results.)
#pragma once

#include <cstdint>

namespace vstklm::simd {

/// The largest of x[0..n) (0 for none).
using TMaxOf = uint32_t(const uint32_t* x, uint32_t n);
TMaxOf MaxOfScalar, MaxOfAvx2;

/// The sum of x[0..n).
using TSumOf = int64_t(const uint32_t* x, uint32_t n);
TSumOf SumOfScalar, SumOfAvx2;

/// How many of x[0..n), from the first, are equal to `value`.
using TLeadingEqual = uint32_t(const float* x, uint32_t n, float value);
TLeadingEqual LeadingEqualScalar, LeadingEqualAvx2;

/// How many of x[j..n), j >= 1, differ from the element before.
using TCountChanges = uint32_t(const int32_t* x, uint32_t j, uint32_t n);
TCountChanges CountChangesScalar, CountChangesAvx2;

/// The least and the largest of a[0..n); false (the bounds unset) when one
/// of them is NaN or n is 0.
bool SpanOfScalar(const float* a, uint32_t n, float& least, float& most);
bool SpanOfAvx2(const float* a, uint32_t n, float& least, float& most);

/// The reductions of one vector level.
struct TReductionForms {
  TMaxOf* MaxOf = nullptr;
  TSumOf* SumOf = nullptr;
  TLeadingEqual* LeadingEqual = nullptr;
};

}  // namespace vstklm::simd
