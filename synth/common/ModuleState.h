// State shared by every instance of the plug-in in one process: the bank in
// use, the banks kept after a switch, the instance count, the names and
// paths found at load, and the reverb and loudness settings.
//
// Values that one thread writes while another reads them without a lock are
// atomics, so a block always sees either the old or the new value.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace vstklm {

class TSf2Riff;

struct TModuleState {
  /// Full path of the bank file in use; empty when there is none. Written
  /// only on the host's non-processing threads; guard with `TextMutex`.
  std::string DefaultSoundFont;
  /// The bank every instance plays from; null when none.
  std::atomic<TSf2Riff*> CurrentBank{nullptr};
  /// A bank that another bank replaced as `CurrentBank`, and the bank epoch
  /// its replacement began.
  struct TPooledBank {
    TSf2Riff* Bank;
    uint64_t RetiredAt;
  };
  /// Banks kept loaded after another bank replaced them, for a switch back
  /// and for the instances that may still use them (plugin/SharedBanks.h).
  /// Guarded by `BankPoolMutex`, like the three fields after it.
  std::vector<TPooledBank> BankPool;
  std::mutex BankPoolMutex;
  /// Every bank object open (owned): `CurrentBank` and the pool.
  std::vector<TSf2Riff*> AllBanks;
  /// Counts the replacements of `CurrentBank`.
  uint64_t BankEpoch = 0;
  /// The bank epoch at which each live instance was created.
  std::vector<uint64_t> LiveInstanceEpochs;
  /// Number of live instances.
  std::atomic<int32_t> InstanceCount{0};
  /// The name the instrument reports (at most 21 characters).
  std::string PluginName;
  /// Version text such as "1.000".
  std::string VersionStr = "1.000";
  /// Per-user data folder with a trailing separator; empty when none.
  std::string LocalDataPath;
  std::string KlavirionPath;
  /// Reverb and loudness settings, read by every block.
  std::atomic<bool> ReverbOn{false};
  std::atomic<uint16_t> ReverbMode{1};
  std::atomic<bool> LoudnessOn{false};
  std::atomic<uint16_t> Loudness{0};
  /// Guards the texts above when they change after load.
  std::mutex TextMutex;
};

/// The one module state of this library.
TModuleState& Module();

}  // namespace vstklm
