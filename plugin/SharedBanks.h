// The bank objects the instances of the library share: one per bank file,
// kept while an instance may still use it.
#pragma once

#include <cstdint>
#include <string>

namespace vstklm {

class TSf2Riff;

/// An instance may use every bank that was `CurrentBank` while it lived:
/// its channels took presets from it (a program change takes them from the
/// current bank, whichever instance made it current), and its voices play
/// those presets' samples. So a bank that another one replaced stays in
/// `BankPool` until every instance that lived while it was current has
/// closed; then it is released. `CurrentBank` itself is kept.
///
/// All of this runs on the hosts' non-processing threads (construction,
/// destruction, the bank switch), under `BankPoolMutex`; the processing
/// threads only read `CurrentBank`.

/// Registers a new instance before it takes any preset; answers its ticket
/// for LeaveSharedBanks.
uint64_t EnterSharedBanks();

/// Makes the bank of the file `path` current and answers it: `CurrentBank`
/// when it is that file, else the pooled bank of that file, else a bank
/// newly opened on it. The bank it replaces goes to the pool. Raises what
/// opening the file raises (and then changes nothing).
TSf2Riff* UseSharedBank(const std::string& path);

/// Forgets a closed instance (after its voices are gone) and releases the
/// pooled banks that no live instance can use any more.
void LeaveSharedBanks(uint64_t ticket);

/// Releases every bank, current or pooled (the library's unload).
void ReleaseAllSharedBanks();

}  // namespace vstklm
