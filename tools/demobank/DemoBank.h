// The demo bank as a SoundFont 2 file, made with the project's bank writer.
#pragma once

#include "tools/bankwriter/BankWriter.h"
#include "tools/demobank/DemoBankPlan.h"

namespace vstklm::demobank {

/// The bank writer's description of `plan`: every instrument zone gets its
/// key range first and its sample last; every preset one zone naming its
/// instrument.
bankwriter::Bank ToBank(const BankPlan& plan);

}  // namespace vstklm::demobank
