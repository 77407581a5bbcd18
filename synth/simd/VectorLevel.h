// Which forms of the vector kernels run: the plain C++ forms every
// processor has, the 128-bit forms every x86-64 processor has, the 256-bit
// (AVX2) forms, or the 512-bit (AVX-512) forms. Every form computes the same
// bits; the widest one the build, the processor and its operating system
// have is used, unless a test or a benchmark limits it.
#pragma once

namespace vstklm::simd {

enum class TVectorLevel : int { Scalar = 0, Sse2 = 1, Avx2 = 2, Avx512 = 3 };

/// The widest level the build and the processor both have.
TVectorLevel SupportedVectorLevel();
/// The level in use: the supported one, or a lower one where limited. The
/// renderer reads it once a block.
TVectorLevel ActiveVectorLevel();
/// Limits the level in use to `most` (tests and benchmarks compare the
/// forms); the supported level when `most` lies above it.
void LimitVectorLevel(TVectorLevel most);
/// "plain", "128-bit", "256-bit" or "512-bit".
const char* VectorLevelName(TVectorLevel level);

}  // namespace vstklm::simd
