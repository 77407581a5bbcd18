// Filling a fault record inside a catch handler, on any thread.
#include <cxxabi.h>

#include <chrono>
#include <cstring>

#include "platform/FaultRecord.h"
#include "platform/Platform.h"
#include "platform/ThrowSites.h"

namespace vstklm {

namespace {
std::atomic<FaultSink*> Sink{nullptr};
}

const char* FaultEntryName(FaultEntry entry) {
  switch (entry) {
    case FaultEntry::LibraryStart:
      return "library start";
    case FaultEntry::LibraryEnd:
      return "library end";
    case FaultEntry::Main:
      return "main";
    case FaultEntry::Dispatcher:
      return "dispatcher";
    case FaultEntry::Process:
      return "process";
    case FaultEntry::ProcessReplacing:
      return "processReplacing";
    case FaultEntry::SetParameter:
      return "setParameter";
    case FaultEntry::GetParameter:
      return "getParameter";
    case FaultEntry::EditorThread:
      return "editor window thread";
    case FaultEntry::OwnThread:
      return "instrument thread";
  }
  return "unknown entry";
}

void CopyFixedText(char* dest, size_t size, const char* text, size_t length) {
  if (!dest || size == 0) return;
  size_t n = text ? (length < size - 1 ? length : size - 1) : 0;
  if (n) std::memcpy(dest, text, n);
  dest[n] = 0;
}

void SetFaultSink(FaultSink* sink) { Sink.store(sink, std::memory_order_release); }

FaultSink* CurrentFaultSink() { return Sink.load(std::memory_order_acquire); }

void CaptureCurrentFault(FaultRecord& record, FaultEntry entry, FaultOutcome outcome,
                         const std::exception* caught) noexcept {
  record.Entry = entry;
  record.Outcome = outcome;
  record.Opcode = -1;
  record.BlockFrames = -1;
  record.InstanceKey = 0;
  record.Type = abi::__cxa_current_exception_type();
  record.IsStdException = caught != nullptr;
  record.Message[0] = 0;
  if (caught) {
    const char* what = caught->what();
    CopyFixedText(record.Message, sizeof record.Message, what, what ? std::strlen(what) : 0);
  }
  record.ThrowSite = throwsites::TakeLatest(record.Stack);
  if (!record.ThrowSite) Sys().CaptureStack(record.Stack);
  record.TimeNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  record.ThreadKey = throwsites::CurrentThreadKey();
  std::memset(&record.Context, 0, sizeof record.Context);
}

void SubmitFault(FaultEntry entry, FaultOutcome outcome, const std::exception* caught,
                 int32_t opcode, int32_t blockFrames, uint64_t instanceKey,
                 void (*describe)(FaultContext&, void*) noexcept, void* describeArg) noexcept {
  FaultSink* sink = CurrentFaultSink();
  if (!sink) return;
  FaultRecord* record = sink->Claim();
  if (!record) {
    // The throw site is dropped with the fault, so it cannot be mistaken
    // for a later one's.
    StackTrace unused;
    throwsites::TakeLatest(unused);
    sink->CountDropped();
    return;
  }
  CaptureCurrentFault(*record, entry, outcome, caught);
  record->Opcode = opcode;
  record->BlockFrames = blockFrames;
  record->InstanceKey = instanceKey;
  if (describe) describe(record->Context, describeArg);
  sink->Publish(record);
}

}  // namespace vstklm
