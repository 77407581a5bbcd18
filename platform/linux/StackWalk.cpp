#include "platform/linux/StackWalk.h"

#include <link.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>
#include <unwind.h>

#include <map>
#include <memory>

#include "platform/Demangle.h"
#include "platform/linux/ElfSymbols.h"

namespace vstklm {

namespace {

struct Collect {
  StackTrace* Trace;
  int Skip;
};

_Unwind_Reason_Code CollectFrame(_Unwind_Context* context, void* arg) {
  auto* c = static_cast<Collect*>(arg);
  if (c->Skip > 0) {
    --c->Skip;
    return _URC_NO_REASON;
  }
  if (c->Trace->Count >= StackTrace::kMaxFrames) return _URC_END_OF_STACK;
  uintptr_t ip = _Unwind_GetIP(context);
  if (ip == 0) return _URC_END_OF_STACK;
  c->Trace->Frames[c->Trace->Count++] = ip;
  return _URC_NO_REASON;
}

/// The loaded object that holds an address.
struct ModuleOf {
  uintptr_t Address = 0;
  bool Found = false;
  std::string Path;
  uintptr_t Bias = 0;
};

int FindModule(dl_phdr_info* info, size_t, void* arg) {
  auto* m = static_cast<ModuleOf*>(arg);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    uintptr_t start = info->dlpi_addr + ph.p_vaddr;
    if (m->Address >= start && m->Address < start + ph.p_memsz) {
      m->Found = true;
      m->Path = info->dlpi_name ? info->dlpi_name : "";
      m->Bias = info->dlpi_addr;
      return 1;
    }
  }
  return 0;
}

std::string MainProgramPath() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}


}  // namespace

void CaptureStackHere(StackTrace& trace) noexcept {
  trace.Count = 0;
  Collect c{&trace, 1};  // not this function itself
  _Unwind_Backtrace(&CollectFrame, &c);
}

std::vector<StackFrameText> DescribeStackFrames(const StackTrace& trace) {
  std::vector<StackFrameText> frames;
  std::map<std::string, std::unique_ptr<ElfSymbols>> symbols;
  for (uint32_t i = 0; i < trace.Count && i < StackTrace::kMaxFrames; ++i) {
    StackFrameText f;
    f.Address = trace.Frames[i];
    ModuleOf m;
    m.Address = i == 0 ? f.Address : f.Address - 1;
    dl_iterate_phdr(&FindModule, &m);
    if (m.Found) {
      std::string path = m.Path.empty() ? MainProgramPath() : m.Path;
      char resolved[PATH_MAX];
      if (!path.empty() && ::realpath(path.c_str(), resolved)) path = resolved;
      f.ModulePath = path;
      size_t slash = path.find_last_of('/');
      f.Module = slash == std::string::npos ? path : path.substr(slash + 1);
      if (f.Module.empty()) f.Module = m.Path.empty() ? "(program)" : m.Path;
      f.Offset = f.Address - m.Bias;
      std::unique_ptr<ElfSymbols>& table = symbols[path];
      if (!table) table = std::make_unique<ElfSymbols>(path);
      std::string name = table->FunctionAt(m.Address - m.Bias);
      if (!name.empty()) f.Function = Demangle(name);
    }
    frames.push_back(std::move(f));
  }
  return frames;
}

}  // namespace vstklm
