// Readable names of C++ symbols and types.
#pragma once

#include <string>

namespace vstklm {

/// The demangled form of a mangled C++ name; the name itself when it is
/// not one.
std::string Demangle(const std::string& mangled);

}  // namespace vstklm
