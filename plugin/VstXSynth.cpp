#include "plugin/VstXSynth.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>

#include "crash/CrashReporter.h"
#include "editor/SoundFontDialog.h"
#include "platform/ByteStream.h"
#include "platform/FaultGuard.h"
#include "platform/FaultInjection.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "plugin/HostText.h"
#include "plugin/SharedBanks.h"
#include "platform/Utf16Text.h"
#include "reverb/MVerb.h"
#include "soundfont/Sf2Riff.h"
#include "synth/common/ModuleState.h"

namespace vstklm {

namespace {

constexpr int32_t kChunkBytes = 1024;
constexpr size_t kChunkUnits = kChunkBytes / 2;
constexpr const char* kNotSet = "-- Not set --";

std::string DefaultSoundFontText() {
  std::lock_guard<std::mutex> lock(Module().TextMutex);
  return Module().DefaultSoundFont;
}

void SetDefaultSoundFontText(const std::string& path) {
  std::lock_guard<std::mutex> lock(Module().TextMutex);
  Module().DefaultSoundFont = path;
}

std::string PluginNameText() {
  std::lock_guard<std::mutex> lock(Module().TextMutex);
  return Module().PluginName;
}

std::string VersionText() {
  std::lock_guard<std::mutex> lock(Module().TextMutex);
  return Module().VersionStr;
}

/// A chunk field read as a decimal integer and taken as its low 16 bits;
/// text that is not a valid 32-bit integer reads as 0.
int16_t ChunkFieldValue(const std::string& field) {
  int32_t v = 0;
  const char* first = field.data();
  const char* last = first + field.size();
  if (first != last && *first == '+') ++first;
  auto [ptr, ec] = std::from_chars(first, last, v);
  if (ec != std::errc() || ptr != last || first == last) return 0;
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFF));
}

int16_t SignedSetting(bool on, uint16_t value) {
  int16_t v = static_cast<int16_t>(value);
  return on ? v : static_cast<int16_t>(-v);
}

}  // namespace

AVstXSynth::AVstXSynth(vst2::AudioMasterCallback audioMaster)
    : AudioEffectX(audioMaster, 1, 0) {
  TModuleState& m = Module();
  Platform& sys = Sys();

  LogStr("= AVstXSynth.Create =");

  char product[501] = {};
  GetHostProductString(product);
  HostProductText = product;
  LogFmt("host=%s", HostProductText);
  BankTicket = EnterSharedBanks();

  // The bank: ask the user when the stored path names no file.
  std::string path = DefaultSoundFontText();
  if (!sys.FileExists(path)) {
    if (OpenSoundFontDialog(path)) {
      SetDefaultSoundFontText(path);
      sys.WriteSetting("Default SoundFont", path);
    } else {
      path.clear();
      SetDefaultSoundFontText(path);
    }
  }
  if (!path.empty() && sys.FileExists(path)) {
    // The bank another instance already opened on this file, or a new one.
    try {
      UseSharedBank(path);
    } catch (const std::exception& e) {
      LogFmt("Cannot open bank %s: %s", path, e.what());
    }
  }

  InitTrackInfo();

  Suspended = false;

  MainVerb = std::make_unique<TMVerb>();
  SetSampleRate(44100.0f);

  int32_t count = ++m.InstanceCount;
  Instance = static_cast<uint16_t>(count);
  // A construction that fails from here on leaves the count as it was.
  struct CountGuard {
    std::atomic<int32_t>& Count;
    bool Done = false;
    ~CountGuard() {
      if (!Done) --Count;
    }
  } countGuard{m.InstanceCount};

  EditorAdaptor = std::make_unique<APluginEditor>(this);
  SetEditor(EditorAdaptor.get());

  MainVerb->SelectProgram(m.ReverbMode.load());

  Engine.AllControllersOff(-1);

  if (audioMaster) {
    SetNumInputs(0);
    CanProcessReplacing();
    IsSynth();
    ProgramsAreChunks();
    SetUniqueID(vst2::FourCC('K', 'X', 'V', 'R'));
  }

  BlockSize = 0;
  SetBlockSize(4096);

  InitTrackInfo();

  LogFmt("Created %s instance %d host=%s", PluginNameText(), Instance, HostProductText);
  Engine.ResetSynth = false;
  countGuard.Done = true;
  // Faults of this instance are reported on the reporter's thread while it
  // lives.
  CrashReporter().AddUser();
}

// Nothing may leave a destructor: what fails on the way is reported.
AVstXSynth::~AVstXSynth() {
  CatchFaults(
      [this] {
        Suspended = true;
        --Module().InstanceCount;
        if (EditorAdaptor) {
          EditorAdaptor->Close();
          SetEditor(nullptr);
          // A window still open (opened more often than closed) goes now,
          // while the instance it works on is whole.
          EditorAdaptor.reset();
        }
        LogStr("======= Destroy done =======");
        Engine.ResetNow();
        LeaveSharedBanks(BankTicket);
      },
      [](const std::exception* caught) {
        SubmitFault(FaultEntry::Dispatcher, FaultOutcome::RequestFailed, caught, vst2::effClose);
      });
  // The reporter loses this user only after a fault on the way was
  // submitted: the last instance's leaving reports it as the thread stops.
  CrashReporter().RemoveUser();
}

void AVstXSynth::InitTrackInfo() {
  TSf2Riff* bank = Module().CurrentBank.load();
  for (int ch = 0; ch < kNumChannels; ++ch) {
    TTrackInfo& track = Engine.Channels[ch].TrackInfo;
    track = TTrackInfo{};
    track.Bank = ch == kDrumChannel ? 128 : 0;
    track.Program = 0;
    track.Preset = bank ? bank->GetRPresetData(track.Bank, 0, true) : nullptr;
  }
}

void AVstXSynth::Suspend() {
  Engine.ResetNow();
  Suspended = true;
}

void AVstXSynth::Resume() {
  // Whatever the reverb held before processing was switched off is stale.
  if (MainVerb) MainVerb->Clear();
  Suspended = false;
}

void AVstXSynth::SetSampleRate(float sampleRate) {
  // Rates a host cannot mean (not a number, below 1000 Hz or above 768 kHz)
  // would size nothing sensibly; they are ignored.
  if (!(sampleRate >= 1000.0f && sampleRate <= 768000.0f)) {
    LogFmt("setSampleRate ignored: %d", static_cast<int>(std::isfinite(sampleRate) ? sampleRate : 0));
    return;
  }
  const auto rate = static_cast<uint32_t>(std::nearbyint(static_cast<double>(sampleRate)));
  MainVerb->SetRate(rate);
  Engine.SetRate(rate);
  AudioEffectX::SetSampleRate(sampleRate);
}

void AVstXSynth::SetBlockSize(int32_t blockSize) {
  BlockSize = blockSize > 0 ? static_cast<uint32_t>(blockSize) : 0;
}

void AVstXSynth::Process(float** inputs, float** outputs, int32_t sampleFrames) {
  (void)inputs;
  if (Suspended || !outputs) return;
  SetBlockSize(sampleFrames);
  Engine.RenderBlock(TBlockOutput{outputs[0], outputs[1], BlockSize, false});
}

void AVstXSynth::ProcessReplacing(float** inputs, float** outputs, int32_t sampleFrames) {
  (void)inputs;
  if (Suspended || !outputs) return;
  SetBlockSize(sampleFrames);
  Engine.RenderBlock(TBlockOutput{outputs[0], outputs[1], BlockSize, true});
}

int32_t AVstXSynth::ProcessEvents(vst2::VstEvents* events) {
  Engine.ProcessEvents(events);
  return 1;
}

// --- Names, capabilities and properties ---------------------------------

void AVstXSynth::GetProgramName(char* name) {
  CopyHostText(name, kNotSet, vst2::kVstMaxProgNameLen);
}

bool AVstXSynth::GetProgramNameIndexed(int32_t, int32_t, char* text) {
  CopyHostText(text, kNotSet, vst2::kVstMaxProgNameLen);
  return true;
}

bool AVstXSynth::GetOutputProperties(int32_t index, vst2::VstPinProperties* properties) {
  LogFmt("getOutputProperties %d", index);
  if (index >= 32 || !properties) return false;
  int pair = index / 2;
  std::string label = FormatLog("%d: %s", {LogArg(pair + 1), LogArg(pair == 0 ? "Main" : "")});
  CopyHostText(properties->label, label, vst2::kVstMaxLabelLen);
  properties->flags = vst2::kVstPinIsActive | vst2::kVstPinIsStereo;
  return true;
}

bool AVstXSynth::GetEffectName(char* name) {
  CopyHostText(name, PluginNameText(), vst2::kVstMaxEffectNameLen);
  return true;
}

bool AVstXSynth::GetVendorString(char* text) {
  CopyHostText(text, "Klavirion", vst2::kVstMaxVendorStrLen);
  return true;
}

bool AVstXSynth::GetProductString(char* text) {
  CopyHostText(text, PluginNameText(), vst2::kVstMaxProductStrLen);
  return true;
}

int32_t AVstXSynth::CanDo(char* text) {
  if (!text || !*text) return -1;
  static const char* const kYes[] = {"midiProgramNames", "receiveVstEvents", "receiveVstMidiEvent",
                                     "LiveWithoutToolbar"};
  for (const char* yes : kYes)
    if (std::strcmp(text, yes) == 0) return 1;
  return -1;
}

int32_t AVstXSynth::BeginLoadBank(vst2::VstPatchChunkInfo* info) {
  return info && info->pluginUniqueID == GetAeffect()->uniqueID ? 1 : -1;
}

int32_t AVstXSynth::BeginLoadProgram(vst2::VstPatchChunkInfo* info) {
  return info && info->pluginUniqueID == GetAeffect()->uniqueID ? 1 : -1;
}

// --- What the engine asks ------------------------------------------------

TSf2Riff* AVstXSynth::CurrentBank() { return Module().CurrentBank.load(); }

TOutputSettings AVstXSynth::OutputSettings() {
  const TModuleState& m = Module();
  return TOutputSettings{m.ReverbOn.load(std::memory_order_relaxed), m.LoudnessOn.load(std::memory_order_relaxed),
                         m.Loudness.load(std::memory_order_relaxed)};
}

void AVstXSynth::ShowPreset(int channel) {
  if (EditorAdaptor) EditorAdaptor->ShowPreset(channel);
}

void AVstXSynth::ShowTrackActivity(int channel, int numNotes) {
  if (EditorAdaptor) EditorAdaptor->ShowTrackActivity(channel, numNotes);
}

bool AVstXSynth::TakeActivityRequest() {
  return EditorAdaptor && EditorAdaptor->TakeActivityRequest();
}

void AVstXSynth::SelectNewReverbProgram(int mode) {
  if (MainVerb) MainVerb->SelectNewProgram(mode);
}

bool AVstXSynth::ChannelPresetName(int track, std::string& name) {
  if (track < 0 || track > 15) return false;
  TSf2Riff* bank = Module().CurrentBank.load();
  if (!bank) return false;
  const TTrackInfo& info = Engine.Channels[track].TrackInfo;
  name = bank->GetPresetName(SharedLoad(info.Bank), SharedLoad(info.Program));
  return true;
}

bool AVstXSynth::ChannelHasPreset(int track) {
  return track >= 0 && track <= 15 && SharedLoad(Engine.Channels[track].TrackInfo.Preset) != nullptr;
}

// --- Faults --------------------------------------------------------------

void AVstXSynth::DescribeForFault(FaultContext& c) noexcept {
  c.FromInstance = true;
  c.InstanceNumber = Instance;
  CopyFixedText(c.HostProduct, sizeof c.HostProduct, HostProductText.data(), HostProductText.size());
  c.HostVersion = HostVersion;
  // Banks stay loaded until the library ends, and their paths never change.
  if (const TSf2Riff* bank = Module().CurrentBank.load())
    CopyFixedText(c.BankPath, sizeof c.BankPath, bank->FileName.data(), bank->FileName.size());
  c.SampleRate = Engine.Rate.samplesPerSec;
  c.BlockSize = BlockSize;
}

void AVstXSynth::RecoverFromFault() { Engine.ResetNow(); }

// --- State chunk ---------------------------------------------------------

int32_t AVstXSynth::GetChunk(void** data, bool) {
  LogStr("getChunk >>");
  FaultSitePoint(FaultSite::Allocation);
  std::memset(ProgChunk, 0, sizeof(ProgChunk));
  if (data) *data = ProgChunk;
  TModuleState& m = Module();
  std::string reverb = std::to_string(SignedSetting(m.ReverbOn.load(), m.ReverbMode.load()));
  std::string loudness = std::to_string(SignedSetting(m.LoudnessOn.load(), m.Loudness.load()));
  std::string head = "VSTKV|" + VersionText() + "|";
  std::string tail = "|" + reverb + "|" + loudness;
  std::u16string text = Utf8ToUtf16(head + DefaultSoundFontText() + tail);
  if (text.size() > kChunkUnits) {
    // A path too long for the chunk is left out rather than cut: a cut path
    // would name another file when the chunk is restored.
    LogStr("getChunk: bank path too long for the chunk, not stored");
    text = Utf8ToUtf16(head + tail);
    if (text.size() > kChunkUnits) text.resize(kChunkUnits);
  }
  for (size_t i = 0; i < text.size(); ++i) {
    ProgChunk[2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
    ProgChunk[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
  }
  return kChunkBytes;
}

int32_t AVstXSynth::SetChunk(void* data, int32_t byteSize, bool) {
  LogFmt("setChunk >> %d", byteSize);
  FaultSitePoint(FaultSite::Chunk);
  // A negative size is refused like one above the buffer.
  if (byteSize > kChunkBytes || byteSize < 0 || !data) return 0;
  std::memset(ProgChunk, 0, sizeof(ProgChunk));
  std::memcpy(ProgChunk, data, static_cast<size_t>(byteSize));
  std::u16string units;
  for (size_t i = 0; i < kChunkUnits; ++i) {
    char16_t u = static_cast<char16_t>(ProgChunk[2 * i] | (ProgChunk[2 * i + 1] << 8));
    if (u == 0) break;
    units.push_back(u);
  }
  std::vector<std::string> fields;
  if (!units.empty()) {
    std::string text = Utf16ToUtf8(units);
    size_t start = 0;
    for (;;) {
      size_t bar = text.find('|', start);
      fields.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
  }
  if (fields.size() < 3) return 0;
  LogStr(fields[1]);
  LogStr(fields[2]);

  TModuleState& m = Module();
  uint32_t shown = 0;  // what an open editor window shows anew
  const std::string& path = fields[2];
  if (!path.empty() && Sys().FileExists(path) &&
      !Sys().SameFileName(path, DefaultSoundFontText())) {
    SetDefaultSoundFontText(path);
    try {
      SwitchBank(path);
      shown |= TEditorHandOver::BankLabel;
    } catch (const std::exception& e) {
      LogFmt("setChunk: cannot open bank %s: %s", path, e.what());
    }
  }

  if (fields.size() >= 5) {
    int16_t r = ChunkFieldValue(fields[3]);
    if (r != 0) {
      m.ReverbOn.store(r > 0);
      m.ReverbMode.store(static_cast<uint16_t>(r > 0 ? r : -static_cast<int32_t>(r)));
      shown |= TEditorHandOver::Reverb;
      // The restored program reaches this instance's reverb at its next block.
      if (MainVerb) MainVerb->SelectNewProgram(m.ReverbMode.load());
    }
    int16_t l = ChunkFieldValue(fields[4]);
    if (l != 0) {
      m.LoudnessOn.store(l > 0);
      m.Loudness.store(static_cast<uint16_t>(l > 0 ? l : -static_cast<int32_t>(l)));
      shown |= TEditorHandOver::Loudness;
    }
  }
  if (EditorAdaptor) EditorAdaptor->ShowRestoredState(shown);
  LogStr("<< setChunk");
  return 0;
}

void AVstXSynth::SwitchBank(const std::string& path) {
  Engine.BeginPresetExchange(-1);
  struct ExchangeEnd {
    AVstXSynth* Self;
    ~ExchangeEnd() { Self->Engine.EndPresetExchange(); }
  } end{this};

  UseSharedBank(path);

  for (int ch = 0; ch < kNumChannels; ++ch) {
    TTrackInfo& track = Engine.Channels[ch].TrackInfo;
    if (!SharedLoad(track.Preset)) continue;
    RPresetData* p = Engine.Find_Preset1(ch, SharedLoad(track.Bank), SharedLoad(track.Program));
    if (p) {
      SharedStore(track.Preset, p);
      ShowPreset(ch);
    }
  }
}

// --- MIDI program names ----------------------------------------------------

int32_t AVstXSynth::GetMidiProgramName(int32_t channel, vst2::MidiProgramName* rec) {
  int bank = channel == kDrumChannel ? 128 : 0;
  if (!rec) {
    LogStr("getMidiProgramName: midiProgramName=nil!");
    return 0;
  }
  TSf2Riff* current = Module().CurrentBank.load();
  std::string name;
  int32_t count = 1;
  if (current) {
    name = current->GetPresetName(bank, static_cast<uint16_t>(rec->thisProgramIndex & 0xFFFF));
    count = current->NumBankPresets(bank);
  }
  if (name.empty())
    name = FormatLog("-- B:P=%d:%d", {LogArg(bank), LogArg(rec->thisProgramIndex)});
  CopyHostText(rec->name, name, sizeof(rec->name));
  rec->midiProgram = static_cast<signed char>(static_cast<uint8_t>(rec->thisProgramIndex & 0xFF));
  rec->parentCategoryIndex = -1;
  rec->flags = 0;
  return count;
}

int32_t AVstXSynth::GetCurrentMidiProgram(int32_t channel, vst2::MidiProgramName* rec) {
  // Channels outside 0 to 15 and a missing record have no current program.
  if (!rec || channel < 0 || channel > 15) return -1;
  rec->thisProgramIndex = SharedLoad(Engine.Channels[channel].TrackInfo.Program);
  GetMidiProgramName(channel, rec);
  return rec->thisProgramIndex;
}

}  // namespace vstklm
