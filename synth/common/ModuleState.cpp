#include "synth/common/ModuleState.h"

namespace vstklm {

TModuleState& Module() {
  static TModuleState state;
  return state;
}

}  // namespace vstklm
