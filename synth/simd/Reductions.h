// Reductions over runs of values: the largest, the sum, the leading run
// equal to a value, the changes from one element to the next, and the least
// and largest of a run. The plain forms are the rules; the 256-bit forms
// give the same answers.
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
uint32_t CountChangesScalar(const int32_t* x, uint32_t j, uint32_t n);
uint32_t CountChangesAvx2(const int32_t* x, uint32_t j, uint32_t n);

/// The least and the largest of a[0..n); false (the bounds unset) when one
/// of them is NaN or n is 0.
bool SpanOfScalar(const float* a, uint32_t n, float& least, float& most);
bool SpanOfAvx2(const float* a, uint32_t n, float& least, float& most);

}  // namespace vstklm::simd
