#include "crash/CrashReport.h"

#include <cstdio>
#include <ctime>

#include "platform/Demangle.h"

namespace vstklm {

namespace {

/// Dispatcher opcodes by number, as a report names them.
constexpr const char* kOpcodeNames[] = {
    "effOpen", "effClose", "effSetProgram", "effGetProgram", "effSetProgramName",
    "effGetProgramName", "effGetParamLabel", "effGetParamDisplay", "effGetParamName", "effGetVu",
    "effSetSampleRate", "effSetBlockSize", "effMainsChanged", "effEditGetRect", "effEditOpen",
    "effEditClose", "effEditDraw", "effEditMouse", "effEditKey", "effEditIdle", "effEditTop",
    "effEditSleep", "effIdentify", "effGetChunk", "effSetChunk", "effProcessEvents",
    "effCanBeAutomated", "effString2Parameter", "effGetNumProgramCategories",
    "effGetProgramNameIndexed", "effCopyProgram", "effConnectInput", "effConnectOutput",
    "effGetInputProperties", "effGetOutputProperties", "effGetPlugCategory",
    "effGetCurrentPosition", "effGetDestinationBuffer", "effOfflineNotify", "effOfflinePrepare",
    "effOfflineRun", "effProcessVarIo", "effSetSpeakerArrangement",
    "effSetBlockSizeAndSampleRate", "effSetBypass", "effGetEffectName", "effGetErrorText",
    "effGetVendorString", "effGetProductString", "effGetVendorVersion", "effVendorSpecific",
    "effCanDo", "effGetTailSize", "effIdle", "effGetIcon", "effSetViewPosition",
    "effGetParameterProperties", "effKeysRequired", "effGetVstVersion", "effEditKeyDown",
    "effEditKeyUp", "effSetEditKnobMode", "effGetMidiProgramName", "effGetCurrentMidiProgram",
    "effGetMidiProgramCategory", "effHasMidiProgramsChanged", "effGetMidiKeyName",
    "effBeginSetProgram", "effEndSetProgram", "effGetSpeakerArrangement", "effShellGetNextPlugin",
    "effStartProcess", "effStopProcess", "effSetTotalSampleToProcess", "effSetPanLaw",
    "effBeginLoadBank", "effBeginLoadProgram", "effSetProcessPrecision",
    "effGetNumMidiInputChannels", "effGetNumMidiOutputChannels",
};

std::string Hex(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
  return buf;
}

std::string TimeText(const std::tm& t) {
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &t);
  return buf;
}

bool IsThrowMachinery(const std::string& function) {
  static const char* const kNames[] = {
      "_Unwind_",      "__cxa_throw",       "__cxa_rethrow",       "__interceptor___cxa_throw",
      "___interceptor___cxa_throw", "__wrap___gxx_personality", "__gxx_personality",
      "RaiseException", "_CxxThrowException",
  };
  for (const char* name : kNames)
    if (function.rfind(name, 0) == 0) return true;
  return false;
}

const char* OutcomeText(FaultOutcome outcome) {
  switch (outcome) {
    case FaultOutcome::RequestFailed:
      return "the request was answered as failed; the instrument keeps running";
    case FaultOutcome::Silenced:
      return "the instance is silent until the host resets it (suspend and resume) or Reset is "
             "pressed in the editor";
    case FaultOutcome::NoInstance:
      return "the host got no instance";
    case FaultOutcome::LibraryUnusable:
      return "the library could not start and creates no instances";
    case FaultOutcome::EndIncomplete:
      return "the library's end did not finish";
    case FaultOutcome::WindowStepFailed:
      return "the editor window's action failed; the window and the instrument carry on";
  }
  return "";
}

}  // namespace

std::string ExceptionTypeName(const std::type_info* type) {
  if (!type) return "unknown";
  const char* mangled = type->name();
  if (*mangled == '*') ++mangled;
  return Demangle(mangled);
}

std::string FaultEntryText(const FaultRecord& record) {
  std::string text = FaultEntryName(record.Entry);
  if (record.Entry == FaultEntry::Dispatcher && record.Opcode >= 0) {
    const int count = static_cast<int>(sizeof kOpcodeNames / sizeof kOpcodeNames[0]);
    text += ", ";
    text += record.Opcode < count ? kOpcodeNames[record.Opcode] : "request";
    text += " (" + std::to_string(record.Opcode) + ")";
  }
  if (record.BlockFrames >= 0) text += ", a block of " + std::to_string(record.BlockFrames) + " frames";
  return text;
}

std::string FaultTimeText(int64_t timeNs) {
  std::time_t seconds = static_cast<std::time_t>(timeNs / 1000000000);
  std::tm local{}, utc{};
#if defined(_WIN32)
  localtime_s(&local, &seconds);
  gmtime_s(&utc, &seconds);
#else
  localtime_r(&seconds, &local);
  gmtime_r(&seconds, &utc);
#endif
  return TimeText(local) + " (UTC " + TimeText(utc) + ")";
}

std::vector<StackFrameText> TrimThrowMachinery(std::vector<StackFrameText> frames) {
  // Only an unbroken run at the top is the machinery; below it a name that
  // looks alike belongs to the program.
  size_t cut = 0;
  while (cut < frames.size() && IsThrowMachinery(frames[cut].Function)) ++cut;
  frames.erase(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(cut));
  return frames;
}

std::string CrashReportText(const FaultRecord& record, const std::vector<StackFrameText>& frames,
                            const TCrashEnvironment& environment) {
  const FaultContext& c = record.Context;
  std::string r = kCrashReportTitle;
  r += "\n\n";
  r += "Exception: " + ExceptionTypeName(record.Type) + "\n";
  r += "Message: ";
  r += record.IsStdException ? std::string(record.Message) : "(not a std::exception, no message)";
  r += "\n";
  r += "Entry: " + FaultEntryText(record) + "\n";
  r += std::string("Outcome: ") + OutcomeText(record.Outcome) + "\n";
  r += "Time: " + FaultTimeText(record.TimeNs) + "\n";
  r += "Plug-in: " + environment.PluginName + " " + environment.Version + "\n";
  if (c.FromInstance) {
    r += "Host: " + std::string(c.HostProduct[0] ? c.HostProduct : "(no product string)") +
         ", version " + std::to_string(c.HostVersion) + "\n";
    r += "Instance: " + std::to_string(c.InstanceNumber) + "\n";
    r += "Bank: " + std::string(c.BankPath[0] ? c.BankPath : "(none)") + "\n";
    r += "Sample rate: " + std::to_string(c.SampleRate) + " Hz\n";
    r += "Block size: " + std::to_string(c.BlockSize) + " frames\n";
  } else {
    r += c.HostVersion ? "Host: version " + std::to_string(c.HostVersion) + " (no instance)\n"
                       : std::string("Host: (no instance)\n");
    r += "Bank: " + (environment.BankPath.empty() ? std::string("(none)") : environment.BankPath) + "\n";
    r += "Sample rate: (no instance)\n";
    r += "Block size: (no instance)\n";
  }
  r += "Thread: " + Hex(record.ThreadKey) + "\n\n";

  r += record.ThrowSite ? "Stack where the exception was thrown:\n"
                        : "Stack at the entry that caught the exception (the throw site was not "
                          "recorded):\n";
  if (frames.empty()) r += "  (not available)\n";
  std::vector<std::pair<std::string, std::string>> modules;
  for (size_t i = 0; i < frames.size(); ++i) {
    const StackFrameText& f = frames[i];
    r += "  #" + std::to_string(i) + "  ";
    if (f.Module.empty()) {
      r += Hex(f.Address);
    } else {
      r += f.Module + "+" + Hex(f.Offset);
      bool known = false;
      for (const auto& m : modules) known = known || m.second == f.ModulePath;
      if (!known) modules.emplace_back(f.Module, f.ModulePath);
    }
    if (!f.Function.empty()) r += "  " + f.Function;
    r += "\n";
  }
  if (!modules.empty()) {
    r += "\nModules:\n";
    for (const auto& m : modules) r += "  " + m.first + "  " + m.second + "\n";
  }
  return r;
}

std::string CrashDialogSummary(const FaultRecord& record, const std::string& reportFile) {
  std::string s;
  switch (record.Outcome) {
    case FaultOutcome::Silenced:
      s = "VSTKLM met an internal error while playing and went silent; your host keeps running. "
          "It plays again when the host restarts processing, or after Reset in the editor.";
      break;
    case FaultOutcome::RequestFailed:
      s = "VSTKLM met an internal error while answering the host (" + FaultEntryText(record) +
          "). The request was refused; the instrument keeps running.";
      break;
    case FaultOutcome::NoInstance:
      s = "VSTKLM met an internal error while starting and gave the host no instance.";
      break;
    case FaultOutcome::LibraryUnusable:
      s = "VSTKLM could not start; it creates no instances until it is loaded again.";
      break;
    case FaultOutcome::EndIncomplete:
      s = "VSTKLM met an internal error while it was unloaded.";
      break;
    case FaultOutcome::WindowStepFailed:
      s = "VSTKLM's editor window met an internal error; what you did last may not have taken "
          "effect. The instrument keeps playing.";
      break;
  }
  s += "\n\n" + ExceptionTypeName(record.Type);
  if (record.IsStdException && record.Message[0]) s += ": " + std::string(record.Message);
  s += "\n\n";
  s += reportFile.empty() ? "The report was written to the log."
                          : "The report was saved as " + reportFile + ".";
  s += " Send it by e-mail?";
  return s;
}

}  // namespace vstklm
