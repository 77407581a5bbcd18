// Counting the allocations a piece of code makes on one thread.
//
// Include this header in exactly one source file of a test executable: it
// replaces the global allocation functions with ones that count. A plug-in
// library the test loads takes its allocations from them too, as it would
// from a host's.
#pragma once

#include <cstdlib>
#include <new>

namespace vstklm::testing {

namespace allocation_count_detail {
inline thread_local long* Counter = nullptr;
}

/// Counts the calling thread's allocations while it lives.
class AllocationCount {
public:
  AllocationCount() : Outer(allocation_count_detail::Counter) { allocation_count_detail::Counter = &Counted; }
  ~AllocationCount() { allocation_count_detail::Counter = Outer; }
  AllocationCount(const AllocationCount&) = delete;
  AllocationCount& operator=(const AllocationCount&) = delete;

  long Count() const { return Counted; }

private:
  long Counted = 0;
  long* Outer;
};

}  // namespace vstklm::testing

// The replacements pair malloc with free on purpose.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
  if (long* c = vstklm::testing::allocation_count_detail::Counter) ++*c;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (long* c = vstklm::testing::allocation_count_detail::Counter) ++*c;
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& t) noexcept { return operator new(size, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
