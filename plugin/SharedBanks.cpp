#include "plugin/SharedBanks.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "soundfont/Sf2Riff.h"
#include "synth/common/ModuleState.h"

namespace vstklm {

namespace {

/// The open bank of the file `fileName` (a bank's FileName), made current;
/// null when none is open. Caller holds BankPoolMutex.
TSf2Riff* TakeOpenBank(TModuleState& m, const std::string& fileName) {
  TSf2Riff* current = m.CurrentBank.load();
  if (current && current->FileName == fileName) return current;
  auto pooled = std::find_if(m.BankPool.begin(), m.BankPool.end(),
                             [&](const TModuleState::TPooledBank& p) { return p.Bank->FileName == fileName; });
  if (pooled == m.BankPool.end()) return nullptr;
  TSf2Riff* bank = pooled->Bank;
  m.BankPool.erase(pooled);
  return bank;
}

/// Puts `bank` in place of the current bank, which goes to the pool.
/// Caller holds BankPoolMutex.
void MakeCurrent(TModuleState& m, TSf2Riff* bank) {
  TSf2Riff* current = m.CurrentBank.load();
  if (current == bank) return;
  if (current) m.BankPool.push_back({current, ++m.BankEpoch});
  m.CurrentBank.store(bank);
}

}  // namespace

uint64_t EnterSharedBanks() {
  TModuleState& m = Module();
  std::lock_guard<std::mutex> lock(m.BankPoolMutex);
  m.LiveInstanceEpochs.push_back(m.BankEpoch);
  return m.BankEpoch;
}

TSf2Riff* UseSharedBank(const std::string& path) {
  TModuleState& m = Module();
  const std::string fileName = TSf2Riff::BankFileName(path);
  {
    std::lock_guard<std::mutex> lock(m.BankPoolMutex);
    if (TSf2Riff* open = TakeOpenBank(m, fileName)) {
      MakeCurrent(m, open);
      return open;
    }
  }
  // Reading a bank takes a while and may ask the user: not under the lock.
  auto opened = std::make_unique<TSf2Riff>(path);
  std::lock_guard<std::mutex> lock(m.BankPoolMutex);
  TSf2Riff* bank = TakeOpenBank(m, fileName);  // opened meanwhile by another instance
  if (!bank) {
    bank = opened.release();
    m.AllBanks.push_back(bank);
  }
  MakeCurrent(m, bank);
  return bank;
}

void LeaveSharedBanks(uint64_t ticket) {
  TModuleState& m = Module();
  std::vector<TSf2Riff*> released;
  {
    std::lock_guard<std::mutex> lock(m.BankPoolMutex);
    auto live = std::find(m.LiveInstanceEpochs.begin(), m.LiveInstanceEpochs.end(), ticket);
    if (live != m.LiveInstanceEpochs.end()) m.LiveInstanceEpochs.erase(live);
    const uint64_t oldest = m.LiveInstanceEpochs.empty()
                                ? m.BankEpoch
                                : *std::min_element(m.LiveInstanceEpochs.begin(), m.LiveInstanceEpochs.end());
    // A pooled bank is still usable by the instances created before it was
    // replaced.
    std::erase_if(m.BankPool, [&](const TModuleState::TPooledBank& p) {
      if (oldest < p.RetiredAt) return false;
      released.push_back(p.Bank);
      return true;
    });
    std::erase_if(m.AllBanks, [&](TSf2Riff* b) {
      return std::find(released.begin(), released.end(), b) != released.end();
    });
  }
  for (TSf2Riff* b : released) delete b;
}

void ReleaseAllSharedBanks() {
  TModuleState& m = Module();
  std::vector<TSf2Riff*> banks;
  {
    std::lock_guard<std::mutex> lock(m.BankPoolMutex);
    m.BankPool.clear();
    banks.swap(m.AllBanks);
    m.CurrentBank.store(nullptr);
  }
  for (TSf2Riff* b : banks) delete b;
}

}  // namespace vstklm
