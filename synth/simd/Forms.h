// How a kernel's driver runs the vector cores of a level: widest first,
// each from where the one before stopped, before the plain form takes
// what is left.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vstklm::simd {

/// Runs the cores of a level (widest first; a null ends the list) over n
/// elements, each from the elements done before it, until all are done:
/// call(core, done) runs one and answers the elements it did. Answers the
/// elements all of them did.
template <class Core, size_t N, class Call>
uint32_t RunCores(Core* const (&cores)[N], uint32_t n, Call call) {
  uint32_t done = 0;
  for (Core* core : cores) {
    if (!core || done == n) break;
    done += call(core, done);
  }
  return done;
}

/// Puts `core` in front of a level's cores (widest first) and moves the
/// others one place back: how a wider level builds on the one below. Used
/// in constant expressions only, where a list without room stops the build.
template <class Core, size_t N>
constexpr void InFront(Core* (&cores)[N], Core* core) {
  if (cores[N - 1]) throw "a level's list of cores has no room for another";
  for (size_t k = N - 1; k > 0; --k) cores[k] = cores[k - 1];
  cores[0] = core;
}

}  // namespace vstklm::simd
