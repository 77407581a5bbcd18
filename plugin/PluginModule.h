// The library's start and end: the synthesis unit start (tables, instance
// count, bank pool), the module initialisation (names, version, data folder,
// bank path) and the unit end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "crash/CrashReport.h"

namespace vstklm {

/// Synthesis unit start: runs once when the library is loaded.
void SynthUnitStart();
/// Module initialisation: runs once after the unit start.
void ModuleInitialise();
/// Synthesis unit end: runs when the library is unloaded.
void SynthUnitEnd();

/// What a crash report tells about the library: its name and version, the
/// bank path and the data folder its report files go to.
TCrashEnvironment ModuleCrashEnvironment();

/// Reads the version text from a version resource: the value of the first
/// "FileVersion" entry (scanned as 16-bit units), characters 0, 1, 2, 4 and 6
/// joined ("1.0.0.0" gives "1.000"). Empty when there is no such entry.
std::string ScanVersionText(const std::vector<uint8_t>& resource);

}  // namespace vstklm
