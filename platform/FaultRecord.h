// What is known about one exception caught at an entry from the host, in a
// record that can be filled on any thread (the processing thread included)
// without allocating, locking or calling the system, and the sink that
// turns such records into crash reports on a thread of its own.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <typeinfo>

#include "platform/StackTrace.h"

namespace vstklm {

/// The entry from the host an exception was caught at.
enum class FaultEntry : uint8_t {
  LibraryStart,
  LibraryEnd,
  Main,
  Dispatcher,
  Process,
  ProcessReplacing,
  SetParameter,
  GetParameter,
  EditorThread,
  /// A thread of the instrument's own (no host entry).
  OwnThread,
};

/// The entry's name as a report shows it ("processReplacing", "main", ...).
const char* FaultEntryName(FaultEntry entry);

/// What the fault did to the instance, so the report and the dialog can
/// tell the user.
enum class FaultOutcome : uint8_t {
  /// The request was answered as failed; the instance stays usable.
  RequestFailed,
  /// The instance outputs silence until the host resets it (suspend and
  /// resume) or Reset is pressed in the editor.
  Silenced,
  /// No instance was created.
  NoInstance,
  /// The library could not start; it creates no instances.
  LibraryUnusable,
  /// The library's end did not finish.
  EndIncomplete,
  /// A step of the editor window failed; the window and the instrument
  /// carry on (after repeated failures the window closes).
  WindowStepFailed,
};

/// Copies `text` into `dest` (of `size` bytes), cut to fit and always
/// zero-terminated. Allocates nothing.
void CopyFixedText(char* dest, size_t size, const char* text, size_t length);

/// The instance's part of a report, filled by the instance itself.
struct FaultContext {
  /// Whether an instance filled this (false: no instance was involved).
  bool FromInstance;
  int32_t InstanceNumber;
  char HostProduct[256];
  int64_t HostVersion;
  char BankPath[1024];
  uint32_t SampleRate;
  uint32_t BlockSize;
};

/// One caught exception. Plain data: a record is reused for every report.
struct FaultRecord {
  FaultEntry Entry;
  FaultOutcome Outcome;
  /// The dispatcher request (Entry == Dispatcher), else -1.
  int32_t Opcode;
  /// Frames of the failing block (processing entries), else -1.
  int32_t BlockFrames;
  /// Distinguishes instances (never reused within a process); 0 when no
  /// instance was involved.
  uint64_t InstanceKey;
  /// The thrown type; null when the runtime does not say.
  const std::type_info* Type;
  /// Whether the thrown object is a std::exception (then `Message` holds
  /// its what()).
  bool IsStdException;
  char Message[1024];
  /// The stack where the exception was thrown when `ThrowSite` is set, else
  /// the stack at the entry that caught it.
  StackTrace Stack;
  bool ThrowSite;
  /// Wall-clock time of the fault, nanoseconds since 1970 (UTC).
  int64_t TimeNs;
  /// The thread that caught it, as the report shows it.
  uint64_t ThreadKey;
  FaultContext Context;
};

/// Receives fault records. `Claim` and `Publish` must be safe on the
/// processing thread: no allocation, no lock, no waiting.
class FaultSink {
public:
  virtual ~FaultSink() = default;
  /// A free record to fill, or null when all are taken (the fault is then
  /// only counted).
  virtual FaultRecord* Claim() noexcept = 0;
  /// Hands a filled record over for reporting.
  virtual void Publish(FaultRecord* record) noexcept = 0;
  /// A fault that found no free record.
  virtual void CountDropped() noexcept = 0;
};

/// Installs the sink faults go to (null: faults are not reported).
void SetFaultSink(FaultSink* sink);
FaultSink* CurrentFaultSink();

/// Fills `record` for the exception being handled: type, message, the
/// throw site's stack (else the current stack), time and thread, with an
/// empty context. Call it only inside a catch handler. `caught` is the
/// exception when it is a std::exception, else null. Allocates nothing.
void CaptureCurrentFault(FaultRecord& record, FaultEntry entry, FaultOutcome outcome,
                         const std::exception* caught) noexcept;

/// Claims a record from the current sink, captures the exception being
/// handled into it, lets `describe` (if given) fill the context, and
/// publishes it. Call it only inside a catch handler; allocates nothing.
void SubmitFault(FaultEntry entry, FaultOutcome outcome, const std::exception* caught,
                 int32_t opcode = -1, int32_t blockFrames = -1, uint64_t instanceKey = 0,
                 void (*describe)(FaultContext&, void*) noexcept = nullptr,
                 void* describeArg = nullptr) noexcept;

}  // namespace vstklm
