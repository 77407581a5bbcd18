#include "platform/Demangle.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace vstklm {

std::string Demangle(const std::string& mangled) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status), std::free);
  return status == 0 && demangled ? std::string(demangled.get()) : mangled;
}

}  // namespace vstklm
