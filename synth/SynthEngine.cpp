#include "synth/SynthEngine.h"

#include <algorithm>
#include <cmath>

#include "platform/FaultInjection.h"
#include "platform/vst2/VstAbi.h"
#include "reverb/MVerb.h"

namespace vstklm {

namespace {

/// Ends the rendering mark of a block however the block is left.
class TRenderScope {
 public:
  explicit TRenderScope(TPresetExchange& exchange) : Exchange(exchange) { Exchange.BeginRender(); }
  ~TRenderScope() { Exchange.EndRender(); }
  TRenderScope(const TRenderScope&) = delete;
  TRenderScope& operator=(const TRenderScope&) = delete;

 private:
  TPresetExchange& Exchange;
};

}  // namespace

TSynthEngine::TSynthEngine(TEngineOwner& owner) : Owner(owner) {}

void TSynthEngine::SetRate(uint32_t rate) {
  Rate.samplesPerSec = rate;
  Rate.samplesPerSec_2 = rate / 2 > 20000 ? 20000 : rate / 2;
  Rate.noteShutOff = static_cast<uint32_t>(std::nearbyint(rate * 0.05));
  FilterTables.Build(rate);
}

void TSynthEngine::ResetNow() {
  ResetSynth = false;
  Slots.Reset();
  // The reverb's tail belongs to the notes just dropped.
  if (TMVerb* reverb = Owner.Reverb()) reverb->Clear();
}

int32_t TSynthEngine::ProcessEvents(const vst2::VstEvents* ev) {
  if (ResetSynth) ResetNow();
  if (!ev || ev->numEvents <= 0) return 1;
  Slots.CompactNoteEvents();

  // The list is numEvents pointers long; a null pointer ends it early, so a
  // count larger than the list the host filled is never followed past it.
  const vst2::VstEvent* const* list = ev->events;
  const int32_t count = ev->numEvents;
  for (int32_t i = 0; i < count; ++i) {
    const vst2::VstEvent* e = list[i];
    if (!e) break;
    if (e->type != vst2::kVstMidiType) continue;
    // A MIDI event is the fixed 32-byte record whatever byteSize claims.
    const auto* m = reinterpret_cast<const vst2::VstMidiEvent*>(e);
    const uint8_t status = static_cast<uint8_t>(m->midiData[0]);
    const int channel = status & 0x0F;
    const int data1 = static_cast<uint8_t>(m->midiData[1]) & 0x7F;
    const int data2 = static_cast<uint8_t>(m->midiData[2]) & 0x7F;
    switch (status & 0xF0) {
      case 0x80:
        Scheduler.NoteOff(channel, data1, m->deltaFrames);
        break;
      case 0x90:
        if (data2 == 0)
          Scheduler.NoteOff(channel, data1, m->deltaFrames);
        else
          Scheduler.NoteOn(channel, data1, data2, m->deltaFrames);
        break;
      case 0xA0:
        Scheduler.PolyPressure(channel, data1, data2);
        break;
      case 0xB0:
        if (data1 == 0 || data1 == 32)
          Controllers.BankSelect(channel, data1, data2);
        else
          Controllers.ControlChange(channel, data1, data2);
        break;
      case 0xC0:
        Controllers.ProgramChange(channel, data1);
        break;
      case 0xD0:
        // The pressure value is taken from the message's third byte (see
        // ChannelPressure).
        Controllers.ChannelPressure(channel, data2);
        break;
      case 0xE0:
        Controllers.PitchWheelChange(channel, data2);
        break;
      default:
        break;  // data bytes in the status position, system messages
    }
  }
  return 1;
}

void TSynthEngine::RenderBlock(const TBlockOutput& out) {
  FaultSitePoint(FaultSite::Render);
  if (ResetSynth) ResetNow();
  TRenderScope rendering(Exchange);
  const TOutputSettings settings = Owner.OutputSettings();
  TMVerb* reverb = Owner.Reverb();

  const uint32_t total = out.Frames;
  // A release whose note-off lay at or past the block's end (a host may
  // send such offsets) starts at the block's last frame: no release waits
  // into a later block, where a cut or a pedal could leave it waiting.
  if (total > 0) {
    for (int32_t s = 0; s < Slots.NumNoteEvents; ++s) {
      TNoteEvent& slot = Slots.NoteEvents[s];
      const bool released = slot.WKeyState == KEY_UP || slot.WKeyState == KEY_CUT;
      if (released && slot.StartOff >= total) slot.StartOff = static_cast<uint16_t>(total - 1);
    }
  }
  if (total > 0 && total <= static_cast<uint32_t>(kMaxBlockFrames)) {
    PlayNotes_Complete(total);
    MixAndOutput(total, Channels, Buffers, reverb, settings, out.Left, out.Right, out.Replace);
  } else if (total > 0) {
    // A block longer than the render buffers is rendered in pieces. The
    // renderer takes a note-on offset relative to its own block and clears
    // it after each block, so every piece gets the offsets that remain from
    // its start; release offsets the renderer counts down itself.
    const int32_t slots = Slots.NumNoteEvents;
    for (int32_t s = 0; s < slots; ++s) Slots.BlockStartOn[s] = Slots.NoteEvents[s].StartOn;
    for (uint32_t base = 0; base < total; base += kMaxBlockFrames) {
      const uint32_t frames = std::min<uint32_t>(total - base, kMaxBlockFrames);
      for (int32_t s = 0; s < slots; ++s)
        if (Slots.BlockStartOn[s] > base)
          Slots.NoteEvents[s].StartOn = static_cast<uint16_t>(Slots.BlockStartOn[s] - base);
      PlayNotes_Complete(frames);
      MixAndOutput(frames, Channels, Buffers, reverb, settings, out.Left ? out.Left + base : nullptr,
                   out.Right ? out.Right + base : nullptr, out.Replace);
    }
  }
  // A block of no frames renders nothing, so note-on offsets wait for the
  // next block instead of being cleared by the renderer.
  ReportTrackActivity();
}

void TSynthEngine::ReportTrackActivity() {
  if (!Owner.TakeActivityRequest()) return;
  uint16_t counts[kNumChannels] = {};
  for (int32_t s = 0; s < Slots.NumNoteEvents; ++s) ++counts[Slots.NoteEvents[s].Chnl & 0x0F];
  for (int c = 0; c < kNumChannels; ++c) Owner.ShowTrackActivity(c, counts[c]);
}

}  // namespace vstklm
