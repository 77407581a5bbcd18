// Shared set-up of the synthesis engine tests.
#pragma once

#include <memory>

#include "synth/SynthEngine.h"
#include "synth/common/LookupTables.h"

namespace vstklm::test {

/// Builds the module-wide tables once, as library load does.
inline void EnsureTables() {
  static const bool built = [] {
    BuildEnvelopeTables();
    BuildVelocityCurve();
    return true;
  }();
  (void)built;
}

/// A heap-allocated engine at `rate` with its filter tables built.
inline std::unique_ptr<TSynthEngine> MakeEngine(uint32_t rate = 44100) {
  EnsureTables();
  auto engine = std::make_unique<TSynthEngine>();
  engine->samplesPerSec = rate;
  engine->BuildFilterTables(rate);
  return engine;
}

}  // namespace vstklm::test
