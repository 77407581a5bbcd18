#include "platform/windows/StackWalk.h"

#include <map>
#include <memory>

#include "platform/Demangle.h"
#include "platform/windows/PeSymbols.h"
#include "platform/windows/WideText.h"

namespace vstklm {

void WalkStackFrom(const CONTEXT& start, StackTrace& trace) noexcept {
  CONTEXT c = start;
  trace.Count = 0;
  while (trace.Count < StackTrace::kMaxFrames && c.Rip != 0) {
    trace.Frames[trace.Count++] = c.Rip;
    DWORD64 imageBase = 0;
    PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(c.Rip, &imageBase, nullptr);
    if (function) {
      void* handlerData = nullptr;
      DWORD64 establisher = 0;
      RtlVirtualUnwind(UNW_FLAG_NHANDLER, imageBase, c.Rip, function, &c, &handlerData, &establisher,
                       nullptr);
    } else {
      // A leaf function: the return address is at the top of the stack.
      if (c.Rsp == 0) break;
      c.Rip = *reinterpret_cast<const DWORD64*>(c.Rsp);
      c.Rsp += 8;
    }
  }
}

std::vector<StackFrameText> DescribeStackFrames(const StackTrace& trace) {
  std::vector<StackFrameText> frames;
  std::map<std::string, std::unique_ptr<PeSymbols>> tables;
  for (uint32_t i = 0; i < trace.Count && i < StackTrace::kMaxFrames; ++i) {
    StackFrameText f;
    f.Address = trace.Frames[i];
    // Return addresses are looked up inside their call.
    const uintptr_t lookup = i == 0 ? f.Address : f.Address - 1;
    HMODULE module = nullptr;
    const DWORD flags =
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    if (GetModuleHandleExW(flags, reinterpret_cast<LPCWSTR>(lookup), &module) && module) {
      wchar_t path[32768];
      DWORD n = GetModuleFileNameW(module, path, 32768);
      f.ModulePath = win32::Narrow(path, n);
      size_t slash = f.ModulePath.find_last_of("\\/");
      f.Module = slash == std::string::npos ? f.ModulePath : f.ModulePath.substr(slash + 1);
      f.Offset = f.Address - reinterpret_cast<uintptr_t>(module);
      std::unique_ptr<PeSymbols>& table = tables[f.ModulePath];
      if (!table) table = std::make_unique<PeSymbols>(f.ModulePath);
      DWORD64 imageBase = 0;
      PRUNTIME_FUNCTION code = RtlLookupFunctionEntry(lookup, &imageBase, nullptr);
      const uint32_t begin =
          code && imageBase == reinterpret_cast<uintptr_t>(module) ? code->BeginAddress : 0;
      std::string name =
          table->FunctionAt(static_cast<uint32_t>(lookup - reinterpret_cast<uintptr_t>(module)), begin);
      if (!name.empty()) f.Function = Demangle(name);
    }
    frames.push_back(std::move(f));
  }
  return frames;
}

}  // namespace vstklm
