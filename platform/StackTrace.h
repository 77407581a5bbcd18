// A captured stack: the return addresses, innermost first.
#pragma once

#include <cstdint>

namespace vstklm {

struct StackTrace {
  static constexpr unsigned kMaxFrames = 48;
  uintptr_t Frames[kMaxFrames];
  uint32_t Count;
};

}  // namespace vstklm
