// Channel state without a bank: the controller reset, the ramped gains and
// pan as the output stage applies them, bank select and program change
// bookkeeping, the loudness curve and malformed event lists.
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "tests/engine/EngineTestSupport.h"

namespace vstklm::enginetest {
namespace {

constexpr double kSquare127 = 6.2000124000248e-05;

class ChannelStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Module().CurrentBank.store(nullptr);
    Module().ReverbOn = false;
    Module().LoudnessOn = false;
    Engine = std::make_unique<TTestEngine>();
  }
  void TearDown() override {
    for (auto& v : OwnedVoices) delete[] v;
    Engine->Slots.NumNoteEvents = 0;
    Module().ReverbOn = false;
    Module().LoudnessOn = false;
  }

  /// A slot on `channel` holding one voice, so that the channel counts as
  /// sounding for the ramps.
  void AddSoundingSlot(int channel) {
    auto* voices = new WNoteWaveRec[1]();
    voices[0].WHasSound = true;
    OwnedVoices.push_back(voices);
    TNoteEvent& slot = Engine->Slots.NoteEvents[Engine->Slots.NumNoteEvents++];
    slot = TNoteEvent{};
    slot.Chnl = static_cast<uint8_t>(channel);
    slot.Note = 60;
    slot.WKeyState = KEY_DOWN;
    slot.WTRz = voices;
    slot.nWTRz = 1;
  }

  void Send(const std::vector<TMidi>& midi) {
    TEventList list(midi);
    EXPECT_EQ(Engine->ProcessEvents(list.List()), 1);
  }

  /// Runs the output stage on constant channel buffers: channel `channel`
  /// holds `level` on both sides, all others 0. Answers output 0.
  std::vector<float> Mix(int channel, float level, int frames) {
    for (int c = 0; c < kNumChannels; ++c)
      for (int i = 0; i < frames; ++i) {
        Engine->Buffers.chnlBufL[c][i] = c == channel ? level : 0.0f;
        Engine->Buffers.chnlBufR[c][i] = c == channel ? level : 0.0f;
      }
    TOutputs out(2, frames);
    MixAndOutput(static_cast<uint32_t>(frames), Engine->Channels, Engine->Buffers, Engine->Reverb(),
                 Engine->OutputSettings(), out.Pointers[0], out.Pointers[1], true);
    return out.Buffers[0];
  }

  std::unique_ptr<TTestEngine> Engine;
  std::vector<WNoteWaveRec*> OwnedVoices;
};

TEST_F(ChannelStateTest, ControllerResetOfOneChannelForgetsEveryChannelsHistory) {
  Send({{0, 0xB1, 7, 30}, {0, 0xB3, 7, 40}, {0, 0xB3, 64, 127}, {0, 0xB1, 1, 90}, {0, 0xB3, 74, 0}});
  EXPECT_EQ(Engine->Channels.CCHistory[1].Chnl, 1);
  EXPECT_TRUE(Engine->Channels[3].CHoldPedal);
  // Brightness 0 sets the lowest cutoff; it does not unset the override.
  EXPECT_EQ(Engine->Channels[3].CBrightness, 1500);

  Send({{0, 0xB3, 121, 0}});
  EXPECT_FALSE(Engine->Channels[3].CHoldPedal);
  EXPECT_EQ(Engine->Channels[3].CBrightness, -2147483647 - 1);
  EXPECT_EQ(Engine->Channels[3].CVolume.Raw, 120);
  EXPECT_FLOAT_EQ(Engine->Channels[3].CVolume.Value, 1.0f);
  EXPECT_TRUE(Engine->Channels[3].CVolume.Immediate);
  EXPECT_FLOAT_EQ(Engine->Channels[1].CVolume.Value, static_cast<float>(30 * 30 * kSquare127));
  for (const TCCHistoryEntry& entry : Engine->Channels.CCHistory) EXPECT_EQ(entry.Chnl, 255);
}

TEST_F(ChannelStateTest, VolumeRampsOver116FramesAfterAnImmediateFirstMessage) {
  AddSoundingSlot(0);
  const float v100 = static_cast<float>(100 * 100 * kSquare127);
  const float v50 = static_cast<float>(50 * 50 * kSquare127);
  Send({{0, 0xB0, 7, 100}});
  EXPECT_FALSE(Engine->Channels[0].CVolume.Ramping);
  EXPECT_EQ(Engine->Channels[0].CVolume.Value, v100);
  EXPECT_FALSE(Engine->Channels[0].CVolume.Immediate);

  Send({{37, 0xB0, 7, 50}});  // the frame offset does not matter
  EXPECT_TRUE(Engine->Channels[0].CVolume.Ramping);
  EXPECT_EQ(Engine->Channels[0].CVolume.Steps, 116);

  // Two blocks: the ramp runs on across the block boundary.
  std::vector<float> out = Mix(0, 32767.0f, 64);
  std::vector<float> more = Mix(0, 32767.0f, 128);
  out.insert(out.end(), more.begin(), more.end());
  const float diff = static_cast<float>(v100 - 50 * 50 * kSquare127);
  const float step = static_cast<float>(static_cast<double>(diff) / 116);
  float value = static_cast<float>(v100 - static_cast<double>(step));
  for (int i = 0; i < 192; ++i) {
    // Gain of frame i: the ramp value before the frame's step, centre pan.
    const float g = static_cast<float>(static_cast<double>(value) * 1.0f * 1.0f) * 0.5f;
    ASSERT_EQ(out[i], (32767.0f * g) * OutputScale) << "frame " << i;
    if (i < 115) value = value - step;
  }
  EXPECT_FALSE(Engine->Channels[0].CVolume.Ramping);
  EXPECT_NEAR(Engine->Channels[0].CVolume.Value, v50, 1e-6);
}

TEST_F(ChannelStateTest, RampOrImmediateSetByCase) {
  struct Case {
    const char* Name;
    bool Sounding;
    std::vector<TMidi> Before;
    TMidi Message;
    bool Ramping;
  };
  const std::vector<Case> cases = {
      {"first message after a reset", true, {}, {0, 0xB0, 7, 20}, false},
      {"value 120 right after a reset", true, {}, {0, 0xB0, 7, 120}, false},
      {"second message while sounding", true, {{0, 0xB0, 7, 127}}, {0, 0xB0, 7, 20}, true},
      {"second message without slots", false, {{0, 0xB0, 7, 127}}, {0, 0xB0, 7, 20}, false},
      {"expression while sounding", true, {{0, 0xB0, 11, 127}}, {0, 0xB0, 11, 0}, true},
      {"a change below one step", true, {{0, 0xB0, 7, 10}}, {0, 0xB0, 7, 11}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Engine = std::make_unique<TTestEngine>();
    if (c.Sounding) AddSoundingSlot(0);
    Send(c.Before);
    Send({c.Message});
    const TCtrlRamp& ramp = c.Message.Data1 == 7 ? Engine->Channels[0].CVolume : Engine->Channels[0].CExpression;
    EXPECT_EQ(ramp.Ramping, c.Ramping);
    EXPECT_EQ(ramp.Raw, c.Message.Data2);
    if (!c.Ramping) {
      EXPECT_EQ(ramp.Value, static_cast<float>(c.Message.Data2 * c.Message.Data2 * kSquare127));
    }
    Engine->Slots.NumNoteEvents = 0;
  }
}

TEST_F(ChannelStateTest, PanGainsAtTheEndsAndWhileRamping) {
  Send({{0, 0xB0, 10, 0}});  // first message: immediate
  EXPECT_GT(Engine->Channels[0].CPan.Left, 1.0f);
  EXPECT_LT(Engine->Channels[0].CPan.Right, 0.0f);
  AddSoundingSlot(0);
  Send({{0, 0xB0, 8, 127}});  // balance acts like pan
  ASSERT_TRUE(Engine->Channels[0].CPan.Ramping);
  Mix(0, 1000.0f, 300);
  EXPECT_FALSE(Engine->Channels[0].CPan.Ramping);
  EXPECT_NEAR(Engine->Channels[0].CPan.Left, 0.5 - 63 / 127.0, 1e-5);
  EXPECT_NEAR(Engine->Channels[0].CPan.Left + Engine->Channels[0].CPan.Right, 1.0, 1e-6);
}

TEST_F(ChannelStateTest, ChannelPressureValueComesFromTheThirdByte) {
  AddSoundingSlot(0);
  // A standard message carries its value in the first data byte: no change.
  Send({{0, 0xD0, 0, 0}, {0, 0xD0, 64, 0}});
  EXPECT_EQ(Engine->Channels[0].CChnlPress.Value, 1.0f);
  EXPECT_FALSE(Engine->Channels[0].CChnlPress.Ramping);
  Send({{0, 0xD0, 0, 64}});
  EXPECT_TRUE(Engine->Channels[0].CChnlPress.Ramping);
  Mix(0, 1.0f, 300);
  EXPECT_NEAR(Engine->Channels[0].CChnlPress.Value, 64 / 127.0, 2e-3);
}

TEST_F(ChannelStateTest, BankSelectCombinationsAndTheDrumChannel) {
  struct Case {
    const char* Name;
    int Channel;
    std::vector<std::pair<int, int>> Selects;  // controller, value
    int Bank;
  };
  const std::vector<Case> cases = {
      {"MSB 1 then LSB 2", 0, {{0, 1}, {32, 2}}, 2},
      {"LSB 2 then MSB 1", 0, {{32, 2}, {0, 1}}, 2},
      {"MSB 1 alone", 0, {{0, 1}}, 1},
      {"LSB 5 alone", 3, {{32, 5}}, 5},
      {"drums MSB 0", 9, {{0, 0}}, 128},
      {"drums LSB 2", 9, {{32, 2}}, 130},
      {"no select keeps the bank", 0, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Engine = std::make_unique<TTestEngine>();
    Engine->Channels[9].TrackInfo.Bank = 128;
    std::vector<TMidi> midi;
    for (auto [controller, value] : c.Selects) midi.push_back({0, 0xB0 | c.Channel, controller, value});
    Send(midi);
    EXPECT_EQ(Engine->Channels.CCHistory[0].Chnl, 255);  // bank select writes no history
    Send({{0, 0xC0 | c.Channel, 30, 0}});
    // Without a bank nothing is found: the requested numbers stay, the
    // editor is told all the same.
    EXPECT_EQ(Engine->Channels[c.Channel].TrackInfo.Bank, c.Bank);
    EXPECT_EQ(Engine->Channels[c.Channel].TrackInfo.Program, 30);
    EXPECT_EQ(Engine->Channels[c.Channel].TrackInfo.BankLSB, 0);
    EXPECT_EQ(Engine->Channels[c.Channel].TrackInfo.Preset, nullptr);
    EXPECT_EQ(Engine->ShownPresets, std::vector<int>{c.Channel});
  }
}

TEST_F(ChannelStateTest, LoudnessCurveIsFiniteAndBoundedAtEveryLevel) {
  Module().LoudnessOn = true;
  const float inputs[] = {0.0f, 1e-30f, 1.0f, 1000.0f, 32767.0f, -32767.0f, 1e6f, -1e30f};
  for (int level : {0, 1, 3, 7, 8, 9, 200, 65535}) {
    SCOPED_TRACE(level);
    Module().Loudness = static_cast<uint16_t>(level);
    // The curve approaches (k + 1) / k of full scale; from level 8 on k = 38.
    const double a = level >= 8 ? 0.95 : level / 10.0 + 0.2;
    const double k = 2.0 * a / (1.0 - a);
    const double bound = (k + 1.0) / k + 1e-6;
    for (float in : inputs) {
      // Centre pan halves the channel; twice the level gives `in` in the mix.
      const float out = Mix(0, 2.0f * in, 4)[0];
      ASSERT_TRUE(std::isfinite(out)) << in;
      EXPECT_LE(std::fabs(out), bound) << in;
      EXPECT_EQ(out > 0.0f, in > 0.0f) << in;
      EXPECT_EQ(out < 0.0f, in < 0.0f) << in;
    }
  }
  // Level 3: k = 2, so half scale becomes 3 * 0.5 / 2 = 0.75 of full scale.
  Module().Loudness = 3;
  EXPECT_NEAR(Mix(0, 32767.0f, 1)[0], 0.75f, 1e-6);
  // Level 8 keeps full scale at full scale and raises small signals.
  Module().Loudness = 8;
  EXPECT_NEAR(Mix(0, 2.0f * 32767.0f, 1)[0], 1.0f, 1e-6);
  EXPECT_GT(Mix(0, 2.0f * 100.0f, 1)[0], 30.0f * 100.0f / 32767.0f);
}

TEST_F(ChannelStateTest, MixIsTheGainWeightedChannelSum) {
  Send({{0, 0xB2, 7, 64}, {0, 0xB5, 11, 100}, {0, 0xB5, 10, 0}});
  for (int i = 0; i < 8; ++i)
    for (int c = 0; c < kNumChannels; ++c) {
      Engine->Buffers.chnlBufL[c][i] = static_cast<float>(100 * c + i);
      Engine->Buffers.chnlBufR[c][i] = static_cast<float>(-50 * c);
    }
  TOutputs out(2, 8, 0.25f);
  MixAndOutput(8, Engine->Channels, Engine->Buffers, Engine->Reverb(), Engine->OutputSettings(), out.Pointers[0],
               out.Pointers[1], false);  // accumulate onto 0.25
  for (int i = 0; i < 8; ++i) {
    float left = 0.0f;
    float right = 0.0f;
    for (int c = 0; c < kNumChannels; ++c) {
      const float g = static_cast<float>(static_cast<double>(Engine->Channels[c].CVolume.Value) *
                                         Engine->Channels[c].CChnlPress.Value * Engine->Channels[c].CExpression.Value);
      left += static_cast<float>(100 * c + i) * (g * Engine->Channels[c].CPan.Left);
      right += static_cast<float>(-50 * c) * (g * Engine->Channels[c].CPan.Right);
    }
    EXPECT_EQ(out.Buffers[0][i], 0.25f + left * OutputScale);
    EXPECT_EQ(out.Buffers[1][i], 0.25f + right * OutputScale);
  }
}

TEST_F(ChannelStateTest, MalformedEventsAreSkippedOrMasked) {
  struct Case {
    const char* Name;
    int32_t Type;
    int32_t ByteSize;
    uint8_t Bytes[3];
    int Raw;  // volume of channel 0 afterwards
  };
  const std::vector<Case> cases = {
      {"data bytes above 127 are masked", 1, 32, {0xB0, 0x87, 0xE4}, 100},
      {"a data byte in the status position", 1, 32, {0x07, 0x07, 0x10}, 120},
      {"system message", 1, 32, {0xF0, 0x07, 0x10}, 120},
      {"a SysEx event", 6, 32, {0xB0, 0x07, 0x10}, 120},
      {"an unknown event type", -5, 32, {0xB0, 0x07, 0x10}, 120},
      {"byteSize 0", 1, 0, {0xB0, 0x07, 0x11}, 17},
      {"byteSize negative", 1, -1000, {0xB0, 0x07, 0x12}, 18},
      {"byteSize huge", 1, 0x7FFFFFFF, {0xB0, 0x07, 0x13}, 19},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Engine = std::make_unique<TTestEngine>();
    TEventList list({{0, c.Bytes[0], c.Bytes[1], c.Bytes[2]}});
    list.Events[0].type = c.Type;
    list.Events[0].byteSize = c.ByteSize;
    list.Events[0].midiData[0] = static_cast<char>(c.Bytes[0]);
    list.Events[0].midiData[1] = static_cast<char>(c.Bytes[1]);
    list.Events[0].midiData[2] = static_cast<char>(c.Bytes[2]);
    EXPECT_EQ(Engine->ProcessEvents(list.List()), 1);
    EXPECT_EQ(Engine->Channels[0].CVolume.Raw, c.Raw);
  }
}

TEST_F(ChannelStateTest, EventListCountsAndNullPointers) {
  // Three silent slots that compaction would retire.
  for (int i = 0; i < 3; ++i) AddSoundingSlot(1);
  for (int i = 0; i < 3; ++i) Engine->Slots.NoteEvents[i].WTRz[0].WHasSound = false;

  EXPECT_EQ(Engine->ProcessEvents(nullptr), 1);
  TEventList none;
  EXPECT_EQ(Engine->ProcessEvents(none.List()), 1);
  TEventList one({{0, 0xB0, 7, 10}});
  EXPECT_EQ(Engine->ProcessEvents(one.List(-3)), 1);
  EXPECT_EQ(Engine->Slots.NumNoteEvents, 3);  // no compaction without events
  EXPECT_EQ(Engine->Channels[0].CVolume.Raw, 120);

  // A count far beyond the list: reading stops at the terminating null.
  TEventList two({{0, 0xB0, 7, 10}, {0, 0xB0, 11, 20}});
  EXPECT_EQ(Engine->ProcessEvents(two.List(std::numeric_limits<int32_t>::max())), 1);
  EXPECT_EQ(Engine->Channels[0].CVolume.Raw, 10);
  EXPECT_EQ(Engine->Channels[0].CExpression.Raw, 20);
  EXPECT_EQ(Engine->Slots.NumNoteEvents, 0);  // compaction ran
  for (int i = 0; i < 3; ++i) OwnedVoices[i] = nullptr;  // released by compaction

  // A null pointer inside the list ends it.
  TEventList three({{0, 0xB0, 7, 30}, {0, 0xB0, 7, 40}, {0, 0xB0, 7, 50}});
  const vst2::VstEvents* list = three.List();
  const_cast<vst2::VstEvent**>(list->events)[1] = nullptr;
  EXPECT_EQ(Engine->ProcessEvents(list), 1);
  EXPECT_EQ(Engine->Channels[0].CVolume.Raw, 30);

  // A pending reset runs even without events.
  AddSoundingSlot(2);
  OwnedVoices.back() = nullptr;  // released by the reset
  Engine->ResetSynth = true;
  EXPECT_EQ(Engine->ProcessEvents(nullptr), 1);
  EXPECT_EQ(Engine->Slots.NumNoteEvents, 0);
  EXPECT_FALSE(Engine->ResetSynth);
}

TEST_F(ChannelStateTest, PresetExchangeWaitsForTheBlockAndHoldsOffRendering) {
  TPresetExchange& x = Engine->Exchange;
  x.BeginRender();
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(Engine->BeginPresetExchange(30));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(30));
  x.EndRender();

  ASSERT_TRUE(Engine->BeginPresetExchange(0));
  EXPECT_FALSE(Engine->BeginPresetExchange(10));  // one exchange at a time
  EXPECT_TRUE(x.WaitRenderIdle(0));
  std::atomic<bool> rendered{false};
  std::thread block([&] {
    TOutputs out(2, 16);
    Render(*Engine, out, 16);
    rendered = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(rendered.load());
  Engine->EndPresetExchange();
  block.join();
  EXPECT_TRUE(rendered.load());
  EXPECT_TRUE(Engine->BeginPresetExchange(-1));
  Engine->EndPresetExchange();
}

}  // namespace
}  // namespace vstklm::enginetest
