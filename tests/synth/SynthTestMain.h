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

/// An engine whose owner has no bank, no reverb and no editor.
class TBareEngine : public TEngineOwner, public TSynthEngine {
 public:
  TBareEngine() : TSynthEngine(static_cast<TEngineOwner&>(*this)) {}
  TSf2Riff* CurrentBank() override { return nullptr; }
  TMVerb* Reverb() override { return nullptr; }
  TOutputSettings OutputSettings() override { return {}; }
};

/// A heap-allocated engine at `rate` with its filter tables built.
inline std::unique_ptr<TBareEngine> MakeEngine(uint32_t rate = 44100) {
  EnsureTables();
  auto engine = std::make_unique<TBareEngine>();
  engine->Rate.samplesPerSec = rate;
  engine->FilterTables.Build(rate);
  return engine;
}

}  // namespace vstklm::test
