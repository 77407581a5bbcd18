// Places where a test can make the instrument throw, to show that no
// exception reaches the host and that each entry answers as a failed
// request should. Nothing is armed unless a test (or, for the loaded
// library, the environment variable VSTKLM_FAULT read at load) arms it.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <string_view>

namespace vstklm {

enum class FaultSite : uint8_t {
  LibraryStart,       ///< "start": the library's start-up
  LibraryEnd,         ///< "end": the library's end
  BankReader,         ///< "bank": reading a bank file
  VoiceConstruction,  ///< "voice": building the voices of a new note
  Chunk,              ///< "chunk": restoring the state chunk
  EditorHandler,      ///< "editor": the editor opening
  Allocation,         ///< "alloc": building the state chunk runs out of memory
  Render,             ///< "render": rendering a block
  WindowHandler,      ///< "window": the editor window's Reset button
};

/// The exception most sites throw; its text names the site. Neither
/// building nor throwing it allocates through operator new.
class InjectedFault : public std::exception {
public:
  explicit InjectedFault(const char* text) : Text(text) {}
  const char* what() const noexcept override { return Text; }

private:
  const char* Text;
};

/// What the bank reader and the voice construction throw: no
/// std::exception, so it passes the handlers that take a bank file's read
/// errors there, as an unforeseen fault would.
struct InjectedForeignFault {
  const char* Site;
};

/// Arms the sites named in `list`, a comma-separated list of the names
/// above, each optionally followed by "@n": the site throws the n-th time
/// it is reached (the first by default), once. Unknown names are ignored.
/// Replaces what was armed before.
void ArmFaultSites(std::string_view list);

namespace detail {
extern std::atomic<uint32_t> ArmedFaultSites;
void ReachFaultSite(FaultSite site);
}  // namespace detail

/// Throws when `site` is armed and its turn has come.
inline void FaultSitePoint(FaultSite site) {
  if (detail::ArmedFaultSites.load(std::memory_order_relaxed) & (1u << static_cast<unsigned>(site)))
    detail::ReachFaultSite(site);
}

}  // namespace vstklm
