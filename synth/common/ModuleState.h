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
  /// Banks kept loaded after another bank replaced them. Owned; released at
  /// library unload. Guarded by `BankPoolMutex`.
  std::vector<TSf2Riff*> BankPool;
  std::mutex BankPoolMutex;
  /// Every bank object ever created (owned), so none is released while an
  /// instance or a voice may still point into it.
  std::vector<TSf2Riff*> AllBanks;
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
