#include "platform/Platform.h"

#include <atomic>

namespace vstklm {

namespace {
std::atomic<Platform*> Installed{nullptr};
}

Platform& Sys() {
  Platform* p = Installed.load(std::memory_order_acquire);
  return p ? *p : NativePlatform();
}

void SetPlatform(Platform* platform) { Installed.store(platform, std::memory_order_release); }

std::vector<StackFrameText> Platform::DescribeStack(const StackTrace& trace) {
  std::vector<StackFrameText> frames;
  for (uint32_t i = 0; i < trace.Count && i < StackTrace::kMaxFrames; ++i) {
    StackFrameText f;
    f.Address = trace.Frames[i];
    frames.push_back(f);
  }
  return frames;
}

bool Platform::ShowCrashReport(const std::string& summary, const std::string& details) {
  return MessageBox(CrashDialogText(summary, details), "VSTKLM crash report", MbYesNo | MbIconError) ==
         IdYes;
}

std::string Platform::CrashDialogText(const std::string& summary, const std::string& details) {
  std::string text = summary + "\n\n";
  size_t at = 0;
  for (int line = 0; line < kCrashDialogLines && at < details.size(); ++line) {
    size_t end = details.find('\n', at);
    if (end == std::string::npos) end = details.size();
    text.append(details, at, end - at);
    text.push_back('\n');
    at = end + 1;
  }
  if (at < details.size()) text += "...\n";
  return text;
}

}  // namespace vstklm
