// Records where each exception that passes through the library's code was
// thrown (the Windows form of platform/linux/ThrowSiteHook.cpp).
//
// The library is linked with --wrap=__gxx_personality_seh0, so the system's
// exception dispatcher calls the function below for every frame of the
// library's code. While it is still looking for a handler the stack from
// the throw on is intact, and the context it hands over is the one where
// the exception was raised: at the first such call of a raise the stack is
// walked from there. The frame the handler is in is told by the unwind
// that follows.
//
// Built without exceptions: it runs inside the dispatcher, and allocates
// nothing, takes no lock and never throws.
#include "platform/windows/Win32.h"
// (after Win32.h)
#include "platform/ThrowSites.h"
#include "platform/windows/StackWalk.h"

extern "C" EXCEPTION_DISPOSITION __real___gxx_personality_seh0(PEXCEPTION_RECORD record, void* frame,
                                                              PCONTEXT context,
                                                              PDISPATCHER_CONTEXT dispatch);

namespace {
/// The code of an exception the C++ runtime raises for a throw.
constexpr DWORD kGccThrow = 0x20474343;
}  // namespace

extern "C" EXCEPTION_DISPOSITION __wrap___gxx_personality_seh0(PEXCEPTION_RECORD record, void* frame,
                                                              PCONTEXT context,
                                                              PDISPATCHER_CONTEXT dispatch) {
  const void* raise = record->NumberParameters > 0
                          ? reinterpret_cast<const void*>(record->ExceptionInformation[0])
                          : nullptr;
  const bool unwinding = (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0;
  if (!unwinding && record->ExceptionCode == kGccThrow && raise && context) {
    if (vstklm::StackTrace* trace = vstklm::throwsites::BeginSearch(raise)) {
      vstklm::WalkStackFrom(*context, *trace);
      vstklm::throwsites::Recorded();
    }
  }
  if (raise && (record->ExceptionFlags & EXCEPTION_TARGET_UNWIND))
    vstklm::throwsites::HandlerFound(raise);
  return __real___gxx_personality_seh0(record, frame, context, dispatch);
}
