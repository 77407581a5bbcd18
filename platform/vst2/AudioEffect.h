// The plug-in side of the VST 2.4 interface: owns the effect record the host
// sees, turns every dispatcher request into a virtual operation and gives the
// interface's default answers for the requests a plug-in does not override.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/FaultRecord.h"
#include "platform/vst2/AEffEditor.h"
#include "platform/vst2/VstAbi.h"

namespace vstklm {

/// Base of every plug-in object. The effect record lives inside the object;
/// the host reaches the object through `AEffect::object`.
///
/// No exception leaves the entries the host calls: the dispatcher answers a
/// failed request as the interface expects (0, -1 for the yes/no
/// questions, no chunk, no rectangle) and the fault is reported. An
/// exception on the processing thread (processing or the event list)
/// silences the instance: replacing outputs become silence, accumulating
/// outputs are left as they are, and the event lists are not taken, until
/// the host resumes the instance or `RequestFaultReset` is called.
class AudioEffect {
public:
  AudioEffect(vst2::AudioMasterCallback audioMaster, int32_t numPrograms, int32_t numParams);
  virtual ~AudioEffect();
  AudioEffect(const AudioEffect&) = delete;
  AudioEffect& operator=(const AudioEffect&) = delete;

  /// The effect record handed to the host.
  vst2::AEffect* GetAeffect() { return &Ceffect; }
  vst2::AudioMasterCallback GetAudioMaster() const { return AudioMaster; }

  // --- Operations the host reaches through the dispatcher -------------
  virtual void Open() {}
  virtual void Close() {}
  virtual void SetProgram(int32_t program) { CurProgram = program; }
  virtual int32_t GetProgram() { return CurProgram; }
  virtual void SetProgramName(char* /*name*/) {}
  virtual void GetProgramName(char* name) {
    if (name) *name = 0;
  }
  virtual void GetParameterLabel(int32_t /*index*/, char* label) {
    if (label) *label = 0;
  }
  virtual void GetParameterDisplay(int32_t /*index*/, char* text) {
    if (text) *text = 0;
  }
  virtual void GetParameterName(int32_t /*index*/, char* text) {
    if (text) *text = 0;
  }
  virtual float GetVu() { return 0.0f; }
  virtual void SetSampleRate(float sampleRate) { SampleRate = sampleRate; }
  virtual void SetBlockSize(int32_t blockSize) { BlockSize = blockSize; }
  virtual void Suspend() {}
  virtual void Resume() {}
  /// Hands out the state chunk: stores its address in `*data`, answers its size.
  virtual int32_t GetChunk(void** data, bool isPreset) {
    (void)isPreset;
    if (data) *data = nullptr;
    return 0;
  }
  virtual int32_t SetChunk(void* /*data*/, int32_t /*byteSize*/, bool /*isPreset*/) { return 0; }

  // --- Function entries of the effect record --------------------------
  virtual void Process(float** inputs, float** outputs, int32_t sampleFrames) {
    (void)inputs, (void)outputs, (void)sampleFrames;
  }
  virtual void ProcessReplacing(float** inputs, float** outputs, int32_t sampleFrames) {
    (void)inputs, (void)outputs, (void)sampleFrames;
  }
  virtual void SetParameter(int32_t /*index*/, float /*value*/) {}
  virtual float GetParameter(int32_t /*index*/) { return 0.0f; }

  // --- Setters of the effect record -----------------------------------
  void SetUniqueID(int32_t id) { Ceffect.uniqueID = id; }
  void SetNumInputs(int32_t n) { Ceffect.numInputs = n; }
  void SetNumOutputs(int32_t n) { Ceffect.numOutputs = n; }
  void CanProcessReplacing(bool state = true) { SetFlag(vst2::effFlagsCanReplacing, state); }
  void ProgramsAreChunks(bool state = true) { SetFlag(vst2::effFlagsProgramChunks, state); }
  void IsSynth(bool state = true) { SetFlag(vst2::effFlagsIsSynth, state); }
  /// Registers (or, with null, unregisters) the editor adaptor; sets or
  /// clears the editor flag. The adaptor is not owned.
  void SetEditor(AEffEditor* editor) {
    Editor = editor;
    SetFlag(vst2::effFlagsHasEditor, editor != nullptr);
  }
  AEffEditor* GetEditor() const { return Editor; }

  /// Asks the host for its VST version (0 when there is no host).
  vst2::intptr GetMasterVersion();

  /// The dispatcher: one request of the host.
  virtual vst2::intptr Dispatcher(vst2::int32 opcode, vst2::int32 index, vst2::intptr value,
                                  void* ptr, float opt);

  // --- Faults -------------------------------------------------------------
  /// Whether an exception on the processing thread silenced this instance.
  bool IsFaulted() const { return Faulted.load(std::memory_order_acquire); }
  /// Lets a silenced instance play again: its next processing call empties
  /// the note slots and renders. Any thread (the editor's Reset).
  void RequestFaultReset() {
    if (IsFaulted()) FaultResetRequested.store(true, std::memory_order_release);
  }
  /// Tells this instance's faults apart from every other instance's.
  uint64_t FaultKey() const { return InstanceFaultKey; }
  /// Reports a fault of this instance caught at another entry (its editor
  /// window's thread); call it only inside the catch handler.
  void SubmitInstanceFault(FaultEntry entry, FaultOutcome outcome,
                           const std::exception* caught) noexcept;
  /// What a failed request answers, and what it leaves in the host's
  /// pointer (no chunk, no rectangle).
  static vst2::intptr FailureAnswer(vst2::int32 opcode, void* ptr);

protected:
  /// Fills this instance's part of a fault report. May run on the
  /// processing thread: must not allocate, lock or throw.
  virtual void DescribeForFault(FaultContext& context) noexcept { (void)context; }
  /// Brings the instance back after a fault, with empty note slots. Runs on
  /// the processing thread, or on the host's thread while it does not
  /// process (resume).
  virtual void RecoverFromFault() {}

  void SetFlag(vst2::int32 flag, bool state) {
    if (state)
      Ceffect.flags |= flag;
    else
      Ceffect.flags &= ~flag;
  }
  /// Runs the host's callback (0 when there is none).
  vst2::intptr CallHost(vst2::int32 opcode, vst2::int32 index = 0, vst2::intptr value = 0,
                        void* ptr = nullptr, float opt = 0.0f);

  float SampleRate = 44100.0f;
  int32_t BlockSize = 1024;
  int32_t CurProgram = 0;
  AEffEditor* Editor = nullptr;

private:
  static vst2::intptr DispatchEntry(vst2::AEffect* e, vst2::int32 opcode, vst2::int32 index,
                                    vst2::intptr value, void* ptr, float opt);
  static void ProcessEntry(vst2::AEffect* e, float** inputs, float** outputs, vst2::int32 frames);
  static void ProcessReplacingEntry(vst2::AEffect* e, float** inputs, float** outputs,
                                    vst2::int32 frames);
  static void SetParameterEntry(vst2::AEffect* e, vst2::int32 index, float value);
  static float GetParameterEntry(vst2::AEffect* e, vst2::int32 index);

  /// Whether processing may run: false while faulted, unless a reset was
  /// asked for (then the instance recovers first).
  bool ReadyToProcess();
  /// Clears the fault when the host resumes the instance.
  void ClearFaultOnResume();
  /// Zeroes the block's outputs.
  void SilenceOutputs(float** outputs, vst2::int32 frames) noexcept;
  /// The fault path of each entry; they allocate nothing.
  vst2::intptr DispatchFault(vst2::int32 opcode, void* ptr, const std::exception* caught) noexcept;
  void ProcessingFault(FaultEntry entry, vst2::int32 frames, const std::exception* caught) noexcept;
  void RequestFault(FaultEntry entry, const std::exception* caught) noexcept;
  static void DescribeThunk(FaultContext& context, void* self) noexcept;

  vst2::AudioMasterCallback AudioMaster;
  vst2::AEffect Ceffect;
  std::atomic<bool> Faulted{false};
  std::atomic<bool> FaultResetRequested{false};
  const uint64_t InstanceFaultKey;
};

}  // namespace vstklm
