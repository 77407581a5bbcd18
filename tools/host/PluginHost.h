// A minimal VST 2.4 host: loads a plug-in library through its exported
// entry exactly as a real host does, answers the host callback and drives
// the dispatcher and the processing entries. Used by the tests and by the
// command-line renderer.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/vst2/VstAbi.h"

namespace vstklm::host {

/// One loaded plug-in library (dlopen handle). Unloads on destruction.
class PluginLibrary {
public:
  /// Loads the library; throws std::runtime_error with the loader's message.
  explicit PluginLibrary(const std::string& path);
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  /// `VSTPluginMain`, else `main`; null when neither is exported.
  vst2::PluginEntryProc Entry() const { return EntryProc; }
  vst2::PluginEntryProc FindEntry(const char* name) const;
  const std::string& Path() const { return LibPath; }

private:
  void* Handle = nullptr;
  vst2::PluginEntryProc EntryProc = nullptr;
  std::string LibPath;
};

/// How the host answers the plug-in's callback requests.
struct HostIdentity {
  vst2::intptr Version = 2400;          // answer to audioMasterVersion
  std::string ProductString = "VSTKLM test host";
};

/// One plug-in instance created through the library's entry.
class PluginInstance {
public:
  /// Calls the entry with this host's callback. `Effect()` is null when the
  /// plug-in refused (for example because the version answer was 0).
  PluginInstance(const PluginLibrary& lib, HostIdentity identity = {});
  ~PluginInstance();  // effMainsChanged(0) and effClose when still open
  PluginInstance(const PluginInstance&) = delete;
  PluginInstance& operator=(const PluginInstance&) = delete;

  vst2::AEffect* Effect() const { return Fx; }
  vst2::intptr Dispatch(vst2::int32 opcode, vst2::int32 index = 0, vst2::intptr value = 0,
                        void* ptr = nullptr, float opt = 0.0f);

  /// The usual start sequence: open, rate, block size, resume.
  void Start(float sampleRate = 44100.0f, int blockSize = 512);
  /// Suspend and close; the effect record is gone afterwards.
  void Close();

  /// Sends MIDI events (each up to 3 bytes with a frame offset) for the next block.
  struct Midi {
    int32_t Frame;
    uint8_t Status, Data1, Data2;
  };
  void SendMidi(const std::vector<Midi>& events);
  /// Runs processReplacing (or process when `accumulate`) on the given buffers.
  void Process(float* left, float* right, int frames, bool accumulate = false);

  /// Hands the plug-in a state chunk (effSetChunk, bank chunk); answers the
  /// plug-in's reply.
  vst2::intptr SetChunk(const std::vector<uint8_t>& chunk, bool isPreset = false);
  /// Asks the plug-in for its state chunk (effGetChunk) and copies it;
  /// empty when the plug-in offers none.
  std::vector<uint8_t> GetChunk(bool isPreset = false);

  /// Opcodes the plug-in asked the host for, in order. Only for reading
  /// while no other thread talks to the plug-in; `CallbackLogCopy` is safe
  /// at any time.
  const std::vector<vst2::int32>& CallbackLog() const { return Calls; }
  std::vector<vst2::int32> CallbackLogCopy() const;

private:
  static vst2::intptr Callback(vst2::AEffect* effect, vst2::int32 opcode, vst2::int32 index,
                               vst2::intptr value, void* ptr, float opt);
  vst2::intptr OnCallback(vst2::int32 opcode, void* ptr);

  vst2::AEffect* Fx = nullptr;
  HostIdentity Identity;
  mutable std::mutex CallsMutex;  // the plug-in may call back from any thread
  std::vector<vst2::int32> Calls;
  std::vector<vst2::VstMidiEvent> EventStore;
  std::vector<uint8_t> EventList;
};

}  // namespace vstklm::host
