#include "editor/PluginEditorWindow.h"

#include <charconv>
#include <cstdio>
#include <exception>
#include <mutex>

#include "editor/SoundFontDialog.h"
#include "platform/FaultInjection.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "synth/common/ModuleState.h"

namespace vstklm {

namespace {

std::string BankPathText() {
  std::lock_guard<std::mutex> lock(Module().TextMutex);
  return Module().DefaultSoundFont;
}

void SetBankPathText(const std::string& path) {
  std::lock_guard<std::mutex> lock(Module().TextMutex);
  Module().DefaultSoundFont = path;
}

std::string VersionText() {
  std::lock_guard<std::mutex> lock(Module().TextMutex);
  return Module().VersionStr;
}

/// A setting's magnitude as the module's 16-bit unsigned value.
uint16_t Magnitude(int32_t v) {
  int64_t m = v < 0 ? -static_cast<int64_t>(v) : v;
  return static_cast<uint16_t>(m > 65535 ? 65535 : m);
}

int32_t Signed(bool on, uint16_t value) { return on ? value : -static_cast<int32_t>(value); }

/// The reverb button that shows program `mode`: 1 to 4 as they are, any
/// other value Stadium.
int ButtonForMode(int mode) { return mode >= 1 && mode <= 4 ? mode : 5; }

int LimitLoudness(int value) { return value < 1 ? 1 : value > 8 ? 8 : value; }

}  // namespace

int32_t ReadIntSetting(const std::string& name) {
  std::optional<std::string> text = Sys().ReadSetting(name);
  if (!text) return 0;
  const char* first = text->data();
  const char* last = first + text->size();
  while (first != last && (*first == ' ' || *first == '\t')) ++first;
  while (last != first && (last[-1] == ' ' || last[-1] == '\t' || last[-1] == '\r')) --last;
  if (first != last && *first == '+') ++first;
  int32_t v = 0;
  auto [ptr, ec] = std::from_chars(first, last, v);
  if (ec != std::errc() || ptr != last || first == last) return 0;
  return v;
}

void WriteIntSetting(const std::string& name, int32_t value) {
  Sys().WriteSetting(name, std::to_string(value));
}

TPluginEditorWindow::TPluginEditorWindow(TEditorHandOver& handOver) : HandOver(handOver) {
  for (int ch = 0; ch < 16; ++ch) {
    char number[8];
    std::snprintf(number, sizeof number, "%.2d", ch + 1);
    State.Rows[ch].Channel = number;
    State.Rows[ch].Preset = editor_text::NoPreset;
  }
}

void TPluginEditorWindow::FormCreate() {
  TModuleState& m = Module();
  HandOver.CanShowActivity.store(false);
  State.paVersion = editor_text::VersionPrefix + VersionText();
  State.stDefaultSoundFont = BankPathText();
  Changed();

  if (int32_t g = ReadIntSetting("Loudness"); g != 0) {
    m.LoudnessOn.store(g > 0);
    m.Loudness.store(Magnitude(g));
    SetLoudnessChecked(m.LoudnessOn.load());
    SetLoudnessValue(LimitLoudness(m.Loudness.load()));
    // A value the box had to limit becomes the level.
    if (m.Loudness.load() != State.nbLoudness) {
      m.Loudness.store(static_cast<uint16_t>(State.nbLoudness));
      RzGBLoudnessCheckBoxClick();
    }
  }

  if (int32_t r = ReadIntSetting("Reverb mode"); r != 0) {
    m.ReverbOn.store(r > 0);
    m.ReverbMode.store(Magnitude(r));
    SetReverbChecked(m.ReverbOn.load());
    // The button's handler runs even when the button was selected already.
    int button = ButtonForMode(m.ReverbMode.load());
    State.ReverbButton = button;
    Changed();
    ReverbButtonClick(button);
  }

  LogStr("TPluginEditorWindow created");

  // Channels already playing a preset show it from the start.
  if (FEffect)
    for (int ch = 0; ch < 16; ++ch)
      if (FEffect->ChannelHasPreset(ch)) Show_Preset(ch);
}

void TPluginEditorWindow::SelectPage(int page) {
  if (page != TEditorControls::SoundFontPage && page != TEditorControls::EffectsPage) return;
  if (page == State.ActivePage) return;
  State.ActivePage = page;
  Changed();
}

void TPluginEditorWindow::SetReverbChecked(bool checked) {
  if (checked == State.ReverbChecked) return;
  State.ReverbChecked = checked;
  Changed();
  RzGBReverbCheckBoxClick();
}

void TPluginEditorWindow::SelectReverbButton(int mode) {
  int button = ButtonForMode(mode);
  if (button == State.ReverbButton) return;
  State.ReverbButton = button;
  Changed();
  ReverbButtonClick(button);
}

void TPluginEditorWindow::SetLoudnessChecked(bool checked) {
  if (checked == State.LoudnessChecked) return;
  State.LoudnessChecked = checked;
  Changed();
  RzGBLoudnessCheckBoxClick();
}

void TPluginEditorWindow::SetLoudnessValue(int value) {
  value = LimitLoudness(value);
  if (value == State.nbLoudness) return;
  State.nbLoudness = value;
  Changed();
  nbLoudnessChangeValue();
}

void TPluginEditorWindow::RzGBReverbCheckBoxClick() {
  TModuleState& m = Module();
  m.ReverbOn.store(State.ReverbChecked);
  WriteIntSetting("Reverb mode", Signed(m.ReverbOn.load(), m.ReverbMode.load()));
}

void TPluginEditorWindow::RzGBLoudnessCheckBoxClick() {
  TModuleState& m = Module();
  m.LoudnessOn.store(State.LoudnessChecked);
  // Until the number box first changes the level is 0 while the box shows
  // its 1; switching the stage on takes the level the user sees.
  if (m.LoudnessOn.load() && m.Loudness.load() == 0)
    m.Loudness.store(static_cast<uint16_t>(State.nbLoudness));
  WriteIntSetting("Loudness", Signed(m.LoudnessOn.load(), m.Loudness.load()));
}

void TPluginEditorWindow::nbLoudnessChangeValue() {
  Module().Loudness.store(static_cast<uint16_t>(State.nbLoudness));
  RzGBLoudnessCheckBoxClick();
}

void TPluginEditorWindow::SetReverbMode(int mode) {
  TModuleState& m = Module();
  m.ReverbMode.store(static_cast<uint16_t>(mode));
  if (FEffect) FEffect->SelectNewReverbProgram(mode);
  WriteIntSetting("Reverb mode", Signed(m.ReverbOn.load(), m.ReverbMode.load()));
}

void TPluginEditorWindow::btnDefaultSoundfontClick() {
  std::string path = BankPathText();
  if (!OpenSoundFontDialog(path)) return;
  if (path == BankPathText()) return;
  SetBankPathText(path);
  if (FEffect) {
    try {
      FEffect->SwitchBank(path);
    } catch (const std::exception& e) {
      // The bank, the presets, the label and the stored path stay as they
      // were; the user learns why nothing changed.
      LogFmt("Change: cannot open bank %s", path);
      Sys().MessageBox(e.what(), "Open SoundFont", MbOk | MbIconError);
      return;
    }
  }
  ShowBankPath();
  Sys().WriteSetting("Default SoundFont", path);
}

void TPluginEditorWindow::btnResetClick() {
  FaultSitePoint(FaultSite::WindowHandler);
  if (FEffect) FEffect->RequestReset();
}

void TPluginEditorWindow::ActivityTimerTimer() { HandOver.CanShowActivity.store(true); }

void TPluginEditorWindow::Show_Preset(int track) {
  if (track < 0 || track > 15 || !FEffect) return;
  std::string name;
  if (!FEffect->ChannelPresetName(track, name)) return;
  if (State.Rows[track].Preset == name) return;
  State.Rows[track].Preset = std::move(name);
  Changed();
}

void TPluginEditorWindow::Show_TrackActivity(int track, int numNotes) {
  if (track < 0 || track > 15) return;
  if (numNotes < 0) numNotes = 0;
  if (numNotes == 0) {
    ShownCounts[track] = 0;
    if (!State.Rows[track].Playing.empty()) {
      State.Rows[track].Playing.clear();
      Changed();
    }
    return;
  }
  if (numNotes == ShownCounts[track]) return;
  ShownCounts[track] = numNotes;
  State.Rows[track].Playing.assign(static_cast<size_t>(numNotes < 25 ? numNotes : 25), '|');
  Changed();
}

bool TPluginEditorWindow::DeliverPending() {
  const uint64_t before = ChangeCount;
  if (uint32_t restored = HandOver.TakeRestoredState()) {
    if (restored & TEditorHandOver::BankLabel) ShowBankPath();
    if (restored & TEditorHandOver::Reverb) ShowRestoredReverb();
    if (restored & TEditorHandOver::Loudness) ShowRestoredLoudness();
  }
  if (uint32_t presets = HandOver.TakePresets())
    for (int ch = 0; ch < 16; ++ch)
      if (presets & (1u << ch)) Show_Preset(ch);
  int16_t counts[16];
  if (HandOver.TakeTrackActivity(counts))
    for (int ch = 0; ch < 16; ++ch) Show_TrackActivity(ch, counts[ch]);
  return ChangeCount != before;
}

void TPluginEditorWindow::ShowRestoredReverb() {
  TModuleState& m = Module();
  SetReverbChecked(m.ReverbOn.load());
  SelectReverbButton(m.ReverbMode.load());
}

void TPluginEditorWindow::ShowRestoredLoudness() {
  TModuleState& m = Module();
  SetLoudnessChecked(m.LoudnessOn.load());
  SetLoudnessValue(m.Loudness.load());
}

void TPluginEditorWindow::ShowBankPath() {
  std::string path = BankPathText();
  if (path == State.stDefaultSoundFont) return;
  State.stDefaultSoundFont = std::move(path);
  Changed();
}

}  // namespace vstklm
