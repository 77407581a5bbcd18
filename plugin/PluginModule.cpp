#include "plugin/PluginModule.h"

#include <mutex>

#include "platform/FaultInjection.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "plugin/HostText.h"
#include "plugin/SharedBanks.h"
#include "soundfont/Sf2Riff.h"
#include "synth/common/LookupTables.h"
#include "synth/common/ModuleState.h"

namespace vstklm {

namespace {
constexpr size_t kPluginNameChars = 21;
}

void SynthUnitStart() {
  TModuleState& m = Module();
  m.InstanceCount = 0;
  BuildEnvelopeTables();
  std::lock_guard<std::mutex> lock(m.BankPoolMutex);
  m.BankPool.clear();
  m.LiveInstanceEpochs.clear();
}

std::string ScanVersionText(const std::vector<uint8_t>& resource) {
  static const char16_t kKey[] = u"FileVersion";
  constexpr size_t kKeyLen = 11;
  size_t units = resource.size() / 2;
  auto unitAt = [&](size_t i) -> char16_t {
    return static_cast<char16_t>(resource[2 * i] | (resource[2 * i + 1] << 8));
  };
  for (size_t i = 0; i + kKeyLen <= units; ++i) {
    size_t k = 0;
    while (k < kKeyLen && unitAt(i + k) == kKey[k]) ++k;
    if (k < kKeyLen) continue;
    // The value starts after the key's terminating zero and one alignment unit.
    size_t v = i + 13;
    std::string value;
    for (size_t j = v; j < units && value.size() < 32; ++j) {
      char16_t c = unitAt(j);
      if (c == 0) break;
      value.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    std::string text;
    for (size_t idx : {0u, 1u, 2u, 4u, 6u})
      if (idx < value.size()) text.push_back(value[idx]);
    return text;
  }
  return {};
}

void ModuleInitialise() {
  TModuleState& m = Module();
  Platform& sys = Sys();
  const char sep = sys.PathSeparator();

  // 1-3: the library's own name and folder.
  std::string modulePath = sys.ModulePath();
  size_t cut = modulePath.find_last_of(sep);
  std::string folder = cut == std::string::npos ? std::string() : modulePath.substr(0, cut + 1);
  std::string fileName = cut == std::string::npos ? modulePath : modulePath.substr(cut + 1);
  std::string stem = fileName;
  size_t dot = stem.find_last_of('.');
  if (dot != std::string::npos && dot > 0) stem.resize(dot);
  {
    std::lock_guard<std::mutex> lock(m.TextMutex);
    m.PluginName = std::string(Utf8FirstChars(stem, kPluginNameChars));
  }
  LogFmt("GetModuleName=%s", fileName);

  // 4: version text from the version resource.
  std::string version = ScanVersionText(sys.VersionResource());
  {
    std::lock_guard<std::mutex> lock(m.TextMutex);
    m.VersionStr = version.empty() ? "1.000" : version;
  }

  // 5-6: per-user data folder.
  std::string localData;
  for (const std::string& base : {sys.AppDataFolder(), sys.DocumentsFolder()}) {
    if (base.empty() || !sys.DirectoryExists(base)) continue;
    std::string dir = base;
    if (dir.back() != sep) dir.push_back(sep);
    dir += "Klavirion";
    if (!sys.DirectoryExists(dir)) sys.CreateDirectory(dir);
    localData = dir + sep;
    break;
  }

  // 7: velocity table.
  BuildVelocityCurve();

  // 8-9: bank path beside the library, unless the settings name one.
  std::string bank = folder + "DURAr.SF2";
  if (folder.empty() || !sys.FileExists(bank)) bank.clear();
  if (std::optional<std::string> stored = sys.ReadSetting("Default SoundFont")) bank = *stored;
  {
    std::lock_guard<std::mutex> lock(m.TextMutex);
    m.LocalDataPath = localData;
    m.KlavirionPath = localData;
    m.DefaultSoundFont = bank;
  }

  // 10.
  LogFmt("LocalDataPath 1 = %s", localData);
  LogFmt("KlavirionPath = %s", localData);
  LogStr("Init0 OK");
}

TCrashEnvironment ModuleCrashEnvironment() {
  TModuleState& m = Module();
  std::lock_guard<std::mutex> lock(m.TextMutex);
  TCrashEnvironment e;
  if (!m.PluginName.empty()) e.PluginName = m.PluginName;
  e.Version = m.VersionStr;
  e.BankPath = m.DefaultSoundFont;
  e.DataFolder = m.LocalDataPath;
  return e;
}

void SynthUnitEnd() {
  LogStr("DLL closed");
  ReleaseAllSharedBanks();
  FaultSitePoint(FaultSite::LibraryEnd);
}

}  // namespace vstklm
