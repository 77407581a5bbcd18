// Records and numbers of the VST 2.4 plug-in binary interface, declared by
// this project from the published binary facts. Shared by the plug-in side
// and by the project's own hosts (test host, renderer).
#pragma once

#include <cstdint>

namespace vst2 {

using int32 = int32_t;
using intptr = intptr_t;

struct AEffect;

using AudioMasterCallback = intptr (*)(AEffect* effect, int32 opcode, int32 index, intptr value,
                                       void* ptr, float opt);
using DispatcherProc = intptr (*)(AEffect* effect, int32 opcode, int32 index, intptr value,
                                  void* ptr, float opt);
using ProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs, int32 frames);
using ProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs,
                                   int32 frames);
using SetParameterProc = void (*)(AEffect* effect, int32 index, float value);
using GetParameterProc = float (*)(AEffect* effect, int32 index);
using PluginEntryProc = AEffect* (*)(AudioMasterCallback audioMaster);

/// Four characters as one identifier, the first in the most significant byte.
constexpr int32 FourCC(char a, char b, char c, char d) {
  return static_cast<int32>((static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) |
                            (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
                            (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) |
                            static_cast<uint32_t>(static_cast<uint8_t>(d)));
}

constexpr int32 kEffectMagic = FourCC('V', 's', 't', 'P');

/// The effect record the host sees.
struct AEffect {
  int32 magic;
  DispatcherProc dispatcher;
  ProcessProc process;
  SetParameterProc setParameter;
  GetParameterProc getParameter;
  int32 numPrograms;
  int32 numParams;
  int32 numInputs;
  int32 numOutputs;
  int32 flags;
  intptr resvd1;
  intptr resvd2;
  int32 initialDelay;
  int32 realQualities;
  int32 offQualities;
  float ioRatio;
  void* object;
  void* user;
  int32 uniqueID;
  int32 version;
  ProcessProc processReplacing;
  ProcessDoubleProc processDoubleReplacing;
  char future[56];
};

enum EffectFlags : int32 {
  effFlagsHasEditor = 1,
  effFlagsCanReplacing = 1 << 4,
  effFlagsProgramChunks = 1 << 5,
  effFlagsIsSynth = 1 << 8,
  effFlagsNoSoundInStop = 1 << 9,
  effFlagsCanDoubleReplacing = 1 << 12,
};

/// Dispatcher opcodes, in order from 0.
enum EffectOpcode : int32 {
  effOpen = 0,
  effClose,
  effSetProgram,
  effGetProgram,
  effSetProgramName,
  effGetProgramName,
  effGetParamLabel,
  effGetParamDisplay,
  effGetParamName,
  effGetVu,
  effSetSampleRate,
  effSetBlockSize,
  effMainsChanged,
  effEditGetRect,
  effEditOpen,
  effEditClose,
  effEditDraw,
  effEditMouse,
  effEditKey,
  effEditIdle,
  effEditTop,
  effEditSleep,
  effIdentify,
  effGetChunk,
  effSetChunk,
  effProcessEvents,
  effCanBeAutomated,
  effString2Parameter,
  effGetNumProgramCategories,
  effGetProgramNameIndexed,
  effCopyProgram,
  effConnectInput,
  effConnectOutput,
  effGetInputProperties,
  effGetOutputProperties,
  effGetPlugCategory,
  effGetCurrentPosition,
  effGetDestinationBuffer,
  effOfflineNotify,
  effOfflinePrepare,
  effOfflineRun,
  effProcessVarIo,
  effSetSpeakerArrangement,
  effSetBlockSizeAndSampleRate,
  effSetBypass,
  effGetEffectName,
  effGetErrorText,
  effGetVendorString,
  effGetProductString,
  effGetVendorVersion,
  effVendorSpecific,
  effCanDo,
  effGetTailSize,
  effIdle,
  effGetIcon,
  effSetViewPosition,
  effGetParameterProperties,
  effKeysRequired,
  effGetVstVersion,
  effEditKeyDown,
  effEditKeyUp,
  effSetEditKnobMode,
  effGetMidiProgramName,
  effGetCurrentMidiProgram,
  effGetMidiProgramCategory,
  effHasMidiProgramsChanged,
  effGetMidiKeyName,
  effBeginSetProgram,
  effEndSetProgram,
  effGetSpeakerArrangement,
  effShellGetNextPlugin,
  effStartProcess,
  effStopProcess,
  effSetTotalSampleToProcess,
  effSetPanLaw,
  effBeginLoadBank,
  effBeginLoadProgram,
  effSetProcessPrecision,
  effGetNumMidiInputChannels,
  effGetNumMidiOutputChannels,
};

/// Host callback opcodes used here.
enum AudioMasterOpcode : int32 {
  audioMasterVersion = 1,
  audioMasterGetProductString = 33,
};

enum PlugCategory : int32 { kPlugCategUnknown = 0, kPlugCategEffect = 1, kPlugCategSynth = 2 };

enum VstEventType : int32 { kVstMidiType = 1, kVstSysExType = 6 };

/// A generic event (32 bytes).
struct VstEvent {
  int32 type;
  int32 byteSize;
  int32 deltaFrames;
  int32 flags;
  char data[16];
};

/// A MIDI event (32 bytes).
struct VstMidiEvent {
  int32 type;
  int32 byteSize;
  int32 deltaFrames;
  int32 flags;
  int32 noteLength;
  int32 noteOffset;
  char midiData[4];
  char detune;
  char noteOffVelocity;
  char reserved1;
  char reserved2;
};

/// The event list of one block; really `numEvents` pointers long.
struct VstEvents {
  int32 numEvents;
  intptr reserved;
  VstEvent* events[2];
};

enum VstPinPropertiesFlags : int32 {
  kVstPinIsActive = 1,
  kVstPinIsStereo = 2,
  kVstPinUseSpeaker = 4,
};

struct VstPinProperties {
  char label[64];
  int32 flags;
  int32 arrangementType;
  char shortLabel[8];
  char future[48];
};

/// One MIDI program name (80 bytes).
struct MidiProgramName {
  int32 thisProgramIndex;
  char name[64];
  signed char midiProgram;
  signed char midiBankMsb;
  signed char midiBankLsb;
  char reserved;
  int32 parentCategoryIndex;
  int32 flags;
};

struct VstPatchChunkInfo {
  int32 version;
  int32 pluginUniqueID;
  int32 pluginVersion;
  int32 numElements;
  char future[48];
};

struct ERect {
  int16_t top;
  int16_t left;
  int16_t bottom;
  int16_t right;
};

// Buffer sizes the interface prescribes for texts handed to the host.
constexpr int kVstMaxProgNameLen = 24;
constexpr int kVstMaxEffectNameLen = 32;
constexpr int kVstMaxVendorStrLen = 64;
constexpr int kVstMaxProductStrLen = 64;
constexpr int kVstMaxLabelLen = 64;

#if INTPTR_MAX == INT64_MAX
static_assert(sizeof(AEffect) == 192, "AEffect layout");
#endif
static_assert(sizeof(VstMidiEvent) == 32, "VstMidiEvent layout");
static_assert(sizeof(VstEvent) == 32, "VstEvent layout");
static_assert(sizeof(MidiProgramName) == 80, "MidiProgramName layout");

}  // namespace vst2
