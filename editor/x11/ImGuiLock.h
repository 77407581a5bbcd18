// The one lock around every use of ImGui in the process.
#pragma once

#include <mutex>

namespace vstklm::x11 {

/// ImGui has one current context per process: whoever creates, draws with
/// or destroys a context holds this lock meanwhile.
std::mutex& ImGuiMutex();

}  // namespace vstklm::x11
