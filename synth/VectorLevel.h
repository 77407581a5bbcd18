// Which vector forms of the voice loops run: the 128-bit forms every
// x86-64 processor has, or the 256-bit (AVX2) forms where the processor and
// its operating system support them, and for the powers, the
// interpolation, the filters and the mixing the 512-bit (AVX-512) forms
// where they are supported too. All compute the same bits.
#pragma once

#include <atomic>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VSTKLM_SSE2 1
#endif
#if defined(VSTKLM_SSE2) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VSTKLM_AVX2_KERNELS 1
#define VSTKLM_TARGET_AVX2 __attribute__((target("avx2")))
#define VSTKLM_TARGET_AVX512 __attribute__((target("avx512f,avx512bw,avx512vnni")))
#endif

namespace vstklm::render {

#ifdef VSTKLM_AVX2_KERNELS
namespace detail {
/// The widest form in use: 0 the 128-bit forms, 1 AVX2, 2 AVX-512; -1
/// before the processor was asked. (The kernels ask for it at every call,
/// so it is one plain read.)
extern std::atomic<int> gVectorLevel;
int FindVectorLevel();
inline int VectorLevel() {
  const int level = gVectorLevel.load(std::memory_order_relaxed);
  return level >= 0 ? level : FindVectorLevel();
}
}  // namespace detail
/// Whether the AVX2 forms are used: the processor and its operating system
/// run them and they are allowed.
inline bool HaveAvx2() { return detail::VectorLevel() >= 1; }
/// Allows or forbids the AVX2 forms (tests compare both); forbidding them
/// forbids the AVX-512 forms as well.
void AllowAvx2Kernels(bool allowed);
/// Whether the AVX-512 forms are used: the AVX2 forms are, the processor
/// (of a generation that keeps its clock under 512-bit work) and its
/// operating system run AVX-512, and it is allowed.
inline bool HaveAvx512() { return detail::VectorLevel() >= 2; }
/// Allows or forbids the AVX-512 forms alone.
void AllowAvx512Kernels(bool allowed);
#else
inline bool HaveAvx2() { return false; }
inline void AllowAvx2Kernels(bool) {}
inline bool HaveAvx512() { return false; }
inline void AllowAvx512Kernels(bool) {}
#endif

}  // namespace vstklm::render
