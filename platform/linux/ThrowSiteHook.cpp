// Records where each exception that passes through the library's code was
// thrown.
//
// The library is linked with --wrap=__gxx_personality_v0, so the unwinder
// calls the function below for every frame of the library's own code.
// While the runtime searches for a handler the stack between the throw and
// that frame is still intact: at the first such call of a raise the whole
// stack is recorded, throw site included, also for exceptions the C++
// runtime throws itself (std::bad_alloc from operator new, range errors).
// The entry that catches the exception takes the record for its report.
//
// This file is built without exceptions: it runs inside the unwinder, and
// allocates nothing, takes no lock and never throws.
#include <unwind.h>

#include "platform/ThrowSites.h"

extern "C" _Unwind_Reason_Code __real___gxx_personality_v0(int version, _Unwind_Action actions,
                                                          _Unwind_Exception_Class exceptionClass,
                                                          _Unwind_Exception* exception,
                                                          _Unwind_Context* context);

namespace {

_Unwind_Reason_Code RecordFrame(_Unwind_Context* context, void* arg) {
  auto* trace = static_cast<vstklm::StackTrace*>(arg);
  if (trace->Count >= vstklm::StackTrace::kMaxFrames) return _URC_END_OF_STACK;
  uintptr_t ip = _Unwind_GetIP(context);
  if (ip == 0) return _URC_END_OF_STACK;
  trace->Frames[trace->Count++] = ip;
  return _URC_NO_REASON;
}

}  // namespace

extern "C" _Unwind_Reason_Code __wrap___gxx_personality_v0(int version, _Unwind_Action actions,
                                                          _Unwind_Exception_Class exceptionClass,
                                                          _Unwind_Exception* exception,
                                                          _Unwind_Context* context) {
  const bool searching = (actions & _UA_SEARCH_PHASE) != 0;
  if (searching) {
    if (vstklm::StackTrace* trace = vstklm::throwsites::BeginSearch(exception)) {
      _Unwind_Backtrace(&RecordFrame, trace);
      vstklm::throwsites::Recorded();
    }
  }
  _Unwind_Reason_Code answer =
      __real___gxx_personality_v0(version, actions, exceptionClass, exception, context);
  if (searching && answer == _URC_HANDLER_FOUND) vstklm::throwsites::HandlerFound(exception);
  return answer;
}
