#include "platform/vst2/AudioEffect.h"

#include <algorithm>
#include <cstring>

#include "platform/FaultGuard.h"

namespace vstklm {

namespace {
std::atomic<uint64_t> NextFaultKey{1};
}

AudioEffect::AudioEffect(vst2::AudioMasterCallback audioMaster, int32_t numPrograms,
                         int32_t numParams)
    : AudioMaster(audioMaster), InstanceFaultKey(NextFaultKey.fetch_add(1)) {
  std::memset(&Ceffect, 0, sizeof(Ceffect));
  Ceffect.magic = vst2::kEffectMagic;
  Ceffect.dispatcher = &AudioEffect::DispatchEntry;
  Ceffect.process = &AudioEffect::ProcessEntry;
  Ceffect.setParameter = &AudioEffect::SetParameterEntry;
  Ceffect.getParameter = &AudioEffect::GetParameterEntry;
  Ceffect.numPrograms = numPrograms;
  Ceffect.numParams = numParams;
  Ceffect.numInputs = 1;
  Ceffect.numOutputs = 2;
  Ceffect.ioRatio = 1.0f;
  Ceffect.object = this;
  Ceffect.uniqueID = vst2::FourCC('N', 'o', 'E', 'f');
  Ceffect.version = 1;
  Ceffect.processReplacing = &AudioEffect::ProcessReplacingEntry;
}

AudioEffect::~AudioEffect() = default;

vst2::intptr AudioEffect::CallHost(vst2::int32 opcode, vst2::int32 index, vst2::intptr value,
                                   void* ptr, float opt) {
  if (!AudioMaster) return 0;
  return AudioMaster(&Ceffect, opcode, index, value, ptr, opt);
}

vst2::intptr AudioEffect::GetMasterVersion() { return CallHost(vst2::audioMasterVersion); }

vst2::intptr AudioEffect::Dispatcher(vst2::int32 opcode, vst2::int32 index, vst2::intptr value,
                                     void* ptr, float opt) {
  using namespace vst2;
  switch (opcode) {
    case effOpen:
      Open();
      return 0;
    case effClose:
      Close();
      delete this;
      return 1;
    case effSetProgram:
      if (value >= 0 && value < Ceffect.numPrograms) SetProgram(static_cast<int32_t>(value));
      return 0;
    case effGetProgram:
      return GetProgram();
    case effSetProgramName:
      SetProgramName(static_cast<char*>(ptr));
      return 0;
    case effGetProgramName:
      if (ptr) GetProgramName(static_cast<char*>(ptr));
      return 0;
    case effGetParamLabel:
      if (ptr) GetParameterLabel(index, static_cast<char*>(ptr));
      return 0;
    case effGetParamDisplay:
      if (ptr) GetParameterDisplay(index, static_cast<char*>(ptr));
      return 0;
    case effGetParamName:
      if (ptr) GetParameterName(index, static_cast<char*>(ptr));
      return 0;
    case effGetVu:
      return static_cast<intptr>(GetVu() * 32767.0f);
    case effSetSampleRate:
      SetSampleRate(opt);
      return 0;
    case effSetBlockSize:
      SetBlockSize(static_cast<int32_t>(value));
      return 0;
    case effMainsChanged:
      if (value)
        Resume();
      else
        Suspend();
      return 0;
    case effEditGetRect:
      return Editor && Editor->GetRect(static_cast<ERect**>(ptr)) ? 1 : 0;
    case effEditOpen:
      return Editor && Editor->Open(ptr) ? 1 : 0;
    case effEditClose:
      if (Editor) Editor->Close();
      return 0;
    case effEditIdle:
      if (Editor) Editor->Idle();
      return 0;
    case effIdentify:
      return FourCC('N', 'v', 'E', 'f');
    case effGetChunk:
      return GetChunk(static_cast<void**>(ptr), index != 0);
    case effSetChunk:
      return SetChunk(ptr, static_cast<int32_t>(value), index != 0);
    default:
      return 0;
  }
}

vst2::intptr AudioEffect::FailureAnswer(vst2::int32 opcode, void* ptr) {
  using namespace vst2;
  switch (opcode) {
    case effGetChunk:
      if (ptr) *static_cast<void**>(ptr) = nullptr;
      return 0;
    case effEditGetRect:
      if (ptr) *static_cast<ERect**>(ptr) = nullptr;
      return 0;
    // Questions answered 1 or -1: a request that failed cannot promise.
    case effCanDo:
    case effBeginLoadBank:
    case effBeginLoadProgram:
    case effGetCurrentMidiProgram:
      return -1;
    default:
      return 0;
  }
}

bool AudioEffect::ReadyToProcess() {
  if (!Faulted.load(std::memory_order_acquire)) return true;
  if (!FaultResetRequested.exchange(false, std::memory_order_acq_rel)) return false;
  RecoverFromFault();
  Faulted.store(false, std::memory_order_release);
  return true;
}

void AudioEffect::ClearFaultOnResume() {
  if (!Faulted.load(std::memory_order_acquire)) return;
  RecoverFromFault();
  FaultResetRequested.store(false, std::memory_order_relaxed);
  Faulted.store(false, std::memory_order_release);
}

void AudioEffect::SilenceOutputs(float** outputs, vst2::int32 frames) noexcept {
  if (!outputs || frames <= 0) return;
  for (vst2::int32 i = 0; i < Ceffect.numOutputs; ++i)
    if (outputs[i]) std::fill_n(outputs[i], frames, 0.0f);
}

void AudioEffect::DescribeThunk(FaultContext& context, void* self) noexcept {
  static_cast<AudioEffect*>(self)->DescribeForFault(context);
}

vst2::intptr AudioEffect::DispatchFault(vst2::int32 opcode, void* ptr,
                                        const std::exception* caught) noexcept {
  // The event list comes on the processing thread, before the block: a
  // fault there silences the instance like one in the block itself.
  const bool processing = opcode == vst2::effProcessEvents;
  if (processing) Faulted.store(true, std::memory_order_release);
  SubmitFault(FaultEntry::Dispatcher, processing ? FaultOutcome::Silenced : FaultOutcome::RequestFailed,
              caught, opcode, -1, InstanceFaultKey, &AudioEffect::DescribeThunk, this);
  vst2::intptr answer = FailureAnswer(opcode, ptr);
  // The host forgets the instance after its close request, answered or not.
  if (opcode == vst2::effClose) delete this;
  return answer;
}

void AudioEffect::ProcessingFault(FaultEntry entry, vst2::int32 frames,
                                  const std::exception* caught) noexcept {
  Faulted.store(true, std::memory_order_release);
  SubmitFault(entry, FaultOutcome::Silenced, caught, -1, frames, InstanceFaultKey,
              &AudioEffect::DescribeThunk, this);
}

void AudioEffect::RequestFault(FaultEntry entry, const std::exception* caught) noexcept {
  SubmitInstanceFault(entry, FaultOutcome::RequestFailed, caught);
}

void AudioEffect::SubmitInstanceFault(FaultEntry entry, FaultOutcome outcome,
                                      const std::exception* caught) noexcept {
  SubmitFault(entry, outcome, caught, -1, -1, InstanceFaultKey, &AudioEffect::DescribeThunk, this);
}

// Every entry below catches what its operation throws (CatchFaults: a
// thread's cancellation passes through).

vst2::intptr AudioEffect::DispatchEntry(vst2::AEffect* e, vst2::int32 opcode, vst2::int32 index,
                                        vst2::intptr value, void* ptr, float opt) {
  if (!e || !e->object) return 0;
  auto* fx = static_cast<AudioEffect*>(e->object);
  vst2::intptr answer = 0;
  CatchFaults(
      [&] {
        if (opcode == vst2::effProcessEvents && !fx->ReadyToProcess()) return;
        if (opcode == vst2::effMainsChanged && value != 0) fx->ClearFaultOnResume();
        answer = fx->Dispatcher(opcode, index, value, ptr, opt);
      },
      [&](const std::exception* caught) { answer = fx->DispatchFault(opcode, ptr, caught); });
  return answer;
}

void AudioEffect::ProcessEntry(vst2::AEffect* e, float** inputs, float** outputs,
                               vst2::int32 frames) {
  if (!e || !e->object) return;
  auto* fx = static_cast<AudioEffect*>(e->object);
  // Accumulating: a silenced instance adds nothing, so the outputs stay as
  // the host passed them.
  CatchFaults(
      [&] {
        if (fx->ReadyToProcess()) fx->Process(inputs, outputs, frames);
      },
      [&](const std::exception* caught) { fx->ProcessingFault(FaultEntry::Process, frames, caught); });
}

void AudioEffect::ProcessReplacingEntry(vst2::AEffect* e, float** inputs, float** outputs,
                                        vst2::int32 frames) {
  if (!e || !e->object) return;
  auto* fx = static_cast<AudioEffect*>(e->object);
  CatchFaults(
      [&] {
        if (fx->ReadyToProcess())
          fx->ProcessReplacing(inputs, outputs, frames);
        else
          fx->SilenceOutputs(outputs, frames);
      },
      [&](const std::exception* caught) {
        fx->ProcessingFault(FaultEntry::ProcessReplacing, frames, caught);
        fx->SilenceOutputs(outputs, frames);
      });
}

void AudioEffect::SetParameterEntry(vst2::AEffect* e, vst2::int32 index, float value) {
  if (!e || !e->object) return;
  auto* fx = static_cast<AudioEffect*>(e->object);
  CatchFaults([&] { fx->SetParameter(index, value); },
              [&](const std::exception* caught) { fx->RequestFault(FaultEntry::SetParameter, caught); });
}

float AudioEffect::GetParameterEntry(vst2::AEffect* e, vst2::int32 index) {
  if (!e || !e->object) return 0.0f;
  auto* fx = static_cast<AudioEffect*>(e->object);
  float answer = 0.0f;
  CatchFaults([&] { answer = fx->GetParameter(index); },
              [&](const std::exception* caught) { fx->RequestFault(FaultEntry::GetParameter, caught); });
  return answer;
}

}  // namespace vstklm
