// The text of a crash report and the short text of its dialog.
#pragma once

#include <string>
#include <vector>

#include "platform/FaultRecord.h"
#include "platform/Platform.h"

namespace vstklm {

/// What the report tells about the library as a whole.
struct TCrashEnvironment {
  std::string PluginName = "VSTKLM";
  std::string Version;
  /// The bank path in use, shown when no instance told its own.
  std::string BankPath;
  /// Where report files go (the per-user data folder); empty: the log
  /// only.
  std::string DataFolder;
};

/// The report's first line, also the e-mail's subject.
inline constexpr const char* kCrashReportTitle = "VSTKLM crash report";

/// The thrown type's name, demangled ("unknown" when the runtime did not
/// tell).
std::string ExceptionTypeName(const std::type_info* type);

/// The entry as the report names it: "processReplacing", "dispatcher,
/// effSetChunk (24)", ...
std::string FaultEntryText(const FaultRecord& record);

/// Local and UTC time of the fault: "2024-05-01 12:34:56 (UTC 2024-05-01
/// 10:34:56)".
std::string FaultTimeText(int64_t timeNs);

/// Drops the frames of the runtime's own throw machinery (the unwinder, the
/// throw function, the hook that recorded the stack), as far as they run
/// unbroken from the top of a throw site's stack, so the first frame left
/// is the throwing function.
std::vector<StackFrameText> TrimThrowMachinery(std::vector<StackFrameText> frames);

/// The whole report: the exception, the entry, what it did to the
/// instance, the time, the plug-in, host, bank, rate and block size, the
/// stack (frames with module and offset, and the function where the
/// symbols tell) and the modules the stack passes through.
std::string CrashReportText(const FaultRecord& record, const std::vector<StackFrameText>& frames,
                            const TCrashEnvironment& environment);

/// The dialog's short text: what happened, what it did to the instrument,
/// where the report is, and the question whether to send it. `reportFile`
/// is empty when the report could only go to the log.
std::string CrashDialogSummary(const FaultRecord& record, const std::string& reportFile);

}  // namespace vstklm
