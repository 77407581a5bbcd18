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
  return MessageBox(summary + "\n\n" + details, "VSTKLM crash report", MbYesNo | MbIconError) == IdYes;
}

}  // namespace vstklm
