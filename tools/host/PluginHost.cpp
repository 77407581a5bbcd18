#include "tools/host/PluginHost.h"

#include <cstring>
#include <mutex>
#include <stdexcept>

namespace vstklm::host {

namespace {
// The callback has no user pointer before the entry returns, so the
// instance being created is passed through this slot.
std::mutex CreateMutex;
thread_local PluginInstance* Creating = nullptr;
}  // namespace

PluginInstance::PluginInstance(const PluginLibrary& lib, HostIdentity identity)
    : Identity(std::move(identity)) {
  if (!lib.Entry()) throw std::runtime_error("no VST entry in " + lib.Path());
  std::lock_guard<std::mutex> lock(CreateMutex);
  Creating = this;
  Fx = lib.Entry()(&PluginInstance::Callback);
  Creating = nullptr;
  if (Fx) Fx->user = this;
}

PluginInstance::~PluginInstance() { Close(); }

vst2::intptr PluginInstance::Dispatch(vst2::int32 opcode, vst2::int32 index, vst2::intptr value,
                                      void* ptr, float opt) {
  if (!Fx) return 0;
  return Fx->dispatcher(Fx, opcode, index, value, ptr, opt);
}

void PluginInstance::Start(float sampleRate, int blockSize) {
  Dispatch(vst2::effOpen);
  Dispatch(vst2::effSetSampleRate, 0, 0, nullptr, sampleRate);
  Dispatch(vst2::effSetBlockSize, 0, blockSize);
  Dispatch(vst2::effMainsChanged, 0, 1);
}

void PluginInstance::Close() {
  if (!Fx) return;
  Dispatch(vst2::effMainsChanged, 0, 0);
  Dispatch(vst2::effClose);
  Fx = nullptr;
}

void PluginInstance::SendMidi(const std::vector<Midi>& events) {
  EventStore.assign(events.size(), vst2::VstMidiEvent{});
  for (size_t i = 0; i < events.size(); ++i) {
    vst2::VstMidiEvent& e = EventStore[i];
    e.type = vst2::kVstMidiType;
    e.byteSize = sizeof(vst2::VstMidiEvent);
    e.deltaFrames = events[i].Frame;
    e.midiData[0] = static_cast<char>(events[i].Status);
    e.midiData[1] = static_cast<char>(events[i].Data1);
    e.midiData[2] = static_cast<char>(events[i].Data2);
  }
  size_t bytes = offsetof(vst2::VstEvents, events) + sizeof(vst2::VstEvent*) * (events.size() + 2);
  EventList.assign(bytes, 0);
  auto* list = reinterpret_cast<vst2::VstEvents*>(EventList.data());
  list->numEvents = static_cast<vst2::int32>(events.size());
  for (size_t i = 0; i < events.size(); ++i)
    list->events[i] = reinterpret_cast<vst2::VstEvent*>(&EventStore[i]);
  Dispatch(vst2::effProcessEvents, 0, 0, list);
}

void PluginInstance::Process(float* left, float* right, int frames, bool accumulate) {
  if (!Fx) return;
  float* outs[2] = {left, right};
  if (accumulate)
    Fx->process(Fx, nullptr, outs, frames);
  else
    Fx->processReplacing(Fx, nullptr, outs, frames);
}

vst2::intptr PluginInstance::SetChunk(const std::vector<uint8_t>& chunk, bool isPreset) {
  return Dispatch(vst2::effSetChunk, isPreset ? 1 : 0, static_cast<vst2::intptr>(chunk.size()),
                  const_cast<uint8_t*>(chunk.data()));
}

std::vector<uint8_t> PluginInstance::GetChunk(bool isPreset) {
  void* data = nullptr;
  vst2::intptr size = Dispatch(vst2::effGetChunk, isPreset ? 1 : 0, 0, &data);
  if (!data || size <= 0) return {};
  const auto* bytes = static_cast<const uint8_t*>(data);
  return std::vector<uint8_t>(bytes, bytes + size);
}

std::vector<vst2::int32> PluginInstance::CallbackLogCopy() const {
  std::lock_guard<std::mutex> lock(CallsMutex);
  return Calls;
}

vst2::intptr PluginInstance::Callback(vst2::AEffect* effect, vst2::int32 opcode, vst2::int32,
                                      vst2::intptr, void* ptr, float) {
  PluginInstance* self = effect && effect->user ? static_cast<PluginInstance*>(effect->user)
                                                : Creating;
  if (!self) return 0;
  return self->OnCallback(opcode, ptr);
}

vst2::intptr PluginInstance::OnCallback(vst2::int32 opcode, void* ptr) {
  {
    std::lock_guard<std::mutex> lock(CallsMutex);
    Calls.push_back(opcode);
  }
  switch (opcode) {
    case vst2::audioMasterVersion:
      return Identity.Version;
    case vst2::audioMasterGetProductString:
      if (ptr) {
        std::strncpy(static_cast<char*>(ptr), Identity.ProductString.c_str(), 63);
        static_cast<char*>(ptr)[63] = 0;
      }
      return 1;
    default:
      return 0;
  }
}

}  // namespace vstklm::host
