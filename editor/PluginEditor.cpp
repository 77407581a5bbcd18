#include "editor/PluginEditor.h"

#include <cmath>

#include "platform/Log.h"
#include "platform/Platform.h"

namespace vstklm {

namespace {
constexpr double kScreenPixelsPerInch = 96.0;
}

APluginEditor::APluginEditor(AudioEffect* effect) : AEffEditor(effect) {
  er.top = 0;
  er.left = 0;
  er.bottom = static_cast<int16_t>(std::nearbyint(435.0 * kScreenPixelsPerInch / 96.0));
  er.right = static_cast<int16_t>(std::nearbyint(320.0 * kScreenPixelsPerInch / 96.0));
}

APluginEditor::~APluginEditor() = default;

bool APluginEditor::GetRect(vst2::ERect** rect) {
  if (!rect) return false;
  *rect = &er;
  return true;
}

bool APluginEditor::Open(void* ptr) {
  ++useCount;
  SystemWindow = ptr;
  return true;
}

void APluginEditor::Close() {
  LogStr("APluginEditor.close");
  if (useCount == 0) return;
  --useCount;
  if (useCount == 0) SystemWindow = nullptr;
}

bool OpenSoundFontDialog(std::string& path) {
  Platform& sys = Sys();
  std::string folder;
  size_t cut = path.find_last_of(sys.PathSeparator());
  if (cut != std::string::npos) {
    folder = path.substr(0, cut);
    if (!sys.DirectoryExists(folder)) folder.clear();
  }
  std::optional<std::string> chosen = sys.OpenFileDialog("Open SoundFont", folder);
  if (!chosen || chosen->empty()) return false;
  path = *chosen;
  return true;
}

}  // namespace vstklm
