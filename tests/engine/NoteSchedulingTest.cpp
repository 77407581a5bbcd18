// Note scheduling through the event list on banks from the bank writer:
// note-on and note-off, slots and their limit, compaction, pressure,
// exclusive classes, pedals, program change, bank select and the preset
// lookup fallbacks, pitch wheel, glide and controller modulators.
#include <chrono>
#include <climits>
#include <cmath>
#include <thread>

#include "tests/engine/EngineTestBanks.h"
#include "tests/engine/EngineTestSupport.h"

namespace vstklm::enginetest {
namespace {

class NoteSchedulingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Module().ReverbOn = false;
    Module().LoudnessOn = false;
    Module().CurrentBank.store(StandardBank());
    Engine = std::make_unique<TTestEngine>();
    Engine->InitTracks();
  }
  void TearDown() override { Module().CurrentBank.store(nullptr); }

  void Send(const std::vector<TMidi>& midi) {
    TEventList list(midi);
    EXPECT_EQ(Engine->ProcessEvents(list.List()), 1);
  }
  /// Selects a program on a channel.
  void Program(int channel, int program) { Send({{0, 0xC0 | channel, program, 0}}); }
  std::vector<float> RenderLeft(int frames) {
    TOutputs out(2, frames);
    Render(*Engine, out, frames);
    return out.Buffers[0];
  }
  TNoteEvent& Slot(int i) { return Engine->Slots.NoteEvents[i]; }
  /// A fresh engine holding key 60 of the exclusive-class program (its
  /// release lasts a second).
  void StartExclusiveNote() {
    SetUp();
    Program(0, kExclusive);
    Send({{0, 0x90, 60, 100}});
  }
  /// Renders a little longer than a cut (50 ms) lasts, in 256-frame blocks.
  void RenderACut() {
    for (int b = 0; b < 2205 / 256 + 1; ++b) RenderLeft(256);
  }
  static double Energy(const std::vector<float>& v, size_t from = 0) {
    double e = 0.0;
    for (size_t i = from; i < v.size(); ++i) e += static_cast<double>(v[i]) * v[i];
    return e;
  }

  std::unique_ptr<TTestEngine> Engine;
};

TEST_F(NoteSchedulingTest, VelocityZeroNoteOnReleasesLikeANoteOff) {
  const auto play = [&](TMidi off) {
    SetUp();
    Send({{0, 0x90, 60, 100}});
    RenderLeft(256);
    Send({off});
    EXPECT_EQ(Slot(0).WKeyState, KEY_UP);
    EXPECT_EQ(Slot(0).StartOff, 10);
    return RenderLeft(256);
  };
  const std::vector<float> noteOff = play({10, 0x80, 60, 64});
  const std::vector<float> zeroVelocity = play({10, 0x90, 60, 0});
  EXPECT_EQ(noteOff, zeroVelocity);
  EXPECT_GT(Energy(noteOff), 0.0);
  EXPECT_EQ(Energy(noteOff, 200), 0.0);  // released within a few ms
}

TEST_F(NoteSchedulingTest, ReStruckKeyGetsASecondSlotAndOneNoteOffReleasesBoth) {
  Send({{0, 0x90, 60, 100}, {5, 0x90, 60, 90}, {0, 0x91, 60, 90}});
  ASSERT_EQ(Engine->Slots.NumNoteEvents, 3);
  EXPECT_EQ(Slot(1).StartOn, 5);
  Send({{3, 0x80, 61, 0}});  // no slot: only the last key changes
  EXPECT_EQ(Engine->Channels[0].PortaNotes, 61);
  EXPECT_EQ(Slot(0).WKeyState, KEY_DOWN);
  Send({{3, 0x80, 60, 0}});
  EXPECT_EQ(Slot(0).WKeyState, KEY_UP);
  EXPECT_EQ(Slot(1).WKeyState, KEY_UP);
  EXPECT_EQ(Slot(2).WKeyState, KEY_DOWN);  // same key on channel 1
  EXPECT_EQ(Engine->Channels[0].PortaNotes, 60);
}

TEST_F(NoteSchedulingTest, SlotLimitDropsNotesUntilCompactionFreesSlots) {
  Program(0, kShort);
  std::vector<TMidi> notes;
  // Keys from the root up: each one-shot lasts at most its 200 points.
  for (int i = 0; i < kMaxNoteSlotsInUse + 1; ++i) notes.push_back({0, 0x90, 60 + i % 68, 100});
  Send(notes);
  EXPECT_EQ(Engine->Slots.NumNoteEvents, kMaxNoteSlotsInUse);
  RenderLeft(512);  // every one-shot voice ends
  Send({{0, 0x90, 60, 100}});
  EXPECT_EQ(Engine->Slots.NumNoteEvents, 1);
  EXPECT_EQ(Slot(0).WKeyState, KEY_DOWN);
  EXPECT_EQ(Slot(0).Note, 60);
}

TEST_F(NoteSchedulingTest, SilentSlotsAreRetiredOnlyAboveTwoAndCountForActivity) {
  Program(0, kShort);
  Program(1, kShort);
  Send({{0, 0x90, 60, 100}, {0, 0x91, 62, 100}});
  RenderLeft(512);
  EXPECT_EQ(Slot(0).WKeyState, NO_KEY);
  Send({{0, 0xB0, 1, 0}});
  ASSERT_EQ(Engine->Slots.NumNoteEvents, 2);  // not retired
  Engine->ActivityRequested = true;
  RenderLeft(16);
  ASSERT_EQ(Engine->ShownActivity.size(), 16u);
  EXPECT_EQ(Engine->ShownActivity[0].Notes, 1);
  EXPECT_EQ(Engine->ShownActivity[1].Notes, 1);
  EXPECT_EQ(Engine->ShownActivity[2].Notes, 0);
  EXPECT_FALSE(Engine->ActivityRequested);
  // Without a request nothing is reported.
  RenderLeft(16);
  EXPECT_EQ(Engine->ShownActivity.size(), 16u);

  // A third slot makes compaction retire the silent ones.
  Send({{0, 0x92, 64, 100}});
  Send({{0, 0xB0, 1, 0}});
  EXPECT_EQ(Engine->Slots.NumNoteEvents, 1);
  EXPECT_EQ(Slot(0).Chnl, 2);
}

TEST_F(NoteSchedulingTest, PolyphonicPressureZeroSilencesOnlyThatKeyOfThatChannel) {
  Send({{0, 0x90, 60, 100}, {0, 0x90, 64, 100}, {0, 0x91, 60, 100}});
  const float before = Slot(2).WTRz[0].WVolumeL;
  Send({{0, 0xA0, 60, 0}});
  EXPECT_EQ(Slot(0).WTRz[0].WVolumeL, 0.0f);
  EXPECT_EQ(Slot(0).WTRz[0].WVolumeR, 0.0f);
  EXPECT_GT(Slot(1).WTRz[0].WVolumeL, 0.0f);
  EXPECT_EQ(Slot(2).WTRz[0].WVolumeL, before);
  // A later note on the pressed key starts silent too; pressure 127 is full.
  Send({{0, 0x90, 60, 100}});
  EXPECT_EQ(Slot(3).WTRz[0].WVolumeL, 0.0f);
  Send({{0, 0xA0, 60, 127}});
  EXPECT_EQ(Slot(0).WTRz[0].WVolumeL, Slot(1).WTRz[0].WVolumeL);
}

TEST_F(NoteSchedulingTest, ExclusiveClassCutsOlderNotesOfTheSameChannelOnly) {
  Program(0, kExclusive);
  Program(1, kExclusive);
  Send({{0, 0x90, 60, 100}, {0, 0x91, 60, 100}, {0, 0x90, 50, 100}});
  ASSERT_EQ(Engine->Slots.NumNoteEvents, 3);
  ASSERT_EQ(Slot(2).WExclusiveClass, 5);
  EXPECT_EQ(Slot(0).WKeyState, KEY_CUT);
  EXPECT_EQ(Slot(1).WKeyState, KEY_DOWN);
  EXPECT_EQ(Slot(2).WKeyState, KEY_DOWN);
  // The cut sets the release to 50 ms whatever the voice's own release.
  EXPECT_EQ(Slot(0).WTRz[0].WVolEnv.Release, 2205u);
  EXPECT_EQ(Slot(2).WTRz[0].WVolEnv.Release, 44100u);
  // A note outside the class cuts nothing.
  Program(0, kLoop);
  Send({{0, 0x90, 70, 100}});
  EXPECT_EQ(Slot(2).WKeyState, KEY_DOWN);
}

TEST_F(NoteSchedulingTest, PedalsHoldAndReleaseNotes) {
  struct Case {
    const char* Name;
    std::vector<TMidi> Events;  // each sent as its own block after the note-on
    TKeyStates Final;
  };
  const TMidi off{7, 0x80, 60, 0};
  const std::vector<Case> cases = {
      {"sustain holds", {{0, 0xB0, 64, 64}, off}, KEY_HOLD},
      {"sustain up releases", {{0, 0xB0, 64, 127}, off, {0, 0xB0, 64, 63}}, KEY_UP},
      {"pedal up without pedal down", {{0, 0xB0, 64, 0}}, KEY_DOWN},
      {"legato holds", {{0, 0xB0, 68, 100}, off}, KEY_HOLD},
      {"legato up releases", {{0, 0xB0, 68, 100}, off, {0, 0xB0, 68, 0}}, KEY_UP},
      {"legato up releases a sustained note",
       {{0, 0xB0, 64, 127}, off, {0, 0xB0, 68, 0}},
       KEY_UP},
      {"sustain up releases a legato-held note",
       {{0, 0xB0, 68, 127}, {0, 0xB0, 64, 127}, off, {0, 0xB0, 64, 0}},
       KEY_UP},
      {"another channel's pedal", {{0, 0xB1, 64, 127}, off}, KEY_UP},
      {"reset keeps the hold", {{0, 0xB0, 64, 127}, off, {0, 0xB0, 121, 0}, {0, 0xB0, 64, 0}}, KEY_HOLD},
      {"note-off ends a hold after a reset",
       {{0, 0xB0, 64, 127}, off, {0, 0xB0, 121, 0}, {9, 0x80, 60, 0}},
       KEY_UP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    SetUp();
    Send({{0, 0x90, 60, 100}});
    for (const TMidi& m : c.Events) {
      RenderLeft(32);
      Send({m});
    }
    EXPECT_EQ(Slot(0).WKeyState, c.Final);
    // A held note keeps the offset of its note-off for its release.
    if (c.Final != KEY_DOWN) {
      EXPECT_EQ(Slot(0).StartOff, c.Events.back().Frame == 9 ? 9 : 7);
    }
  }
}

// A note-off whose offset lies at or past the block's end (or before its
// start) is not lost: it acts as one at the block's last (or first) frame,
// also when a pedal held it or a cut follows it.
TEST_F(NoteSchedulingTest, NoteOffsOutsideTheBlockActAtItsEdge) {
  constexpr int kBlock = 256;
  const auto play = [&](const std::vector<std::vector<TMidi>>& blocks) {
    StartExclusiveNote();
    std::vector<float> all;
    for (const std::vector<TMidi>& events : blocks) {
      if (!events.empty()) Send(events);
      const std::vector<float> left = RenderLeft(kBlock);
      all.insert(all.end(), left.begin(), left.end());
    }
    for (int b = 0; b < 200 && Engine->Slots.NumNoteEvents > 0 && Slot(0).WKeyState != NO_KEY; ++b) RenderLeft(kBlock);
    EXPECT_EQ(Slot(0).WKeyState, NO_KEY) << "the note never ended";
    return all;
  };
  const auto offAt = [](int frame) { return std::vector<TMidi>{{frame, 0x80, 60, 0}}; };
  const std::vector<float> atLast = play({{}, offAt(kBlock - 1), {}, {}});
  const std::vector<float> atFirst = play({{}, offAt(0), {}, {}});
  for (int frame : {kBlock, kBlock + 1, 2 * kBlock, 65535, 70000, INT32_MAX}) {
    SCOPED_TRACE(frame);
    EXPECT_EQ(play({{}, offAt(frame), {}, {}}), atLast);
  }
  for (int frame : {-1, -5000, INT32_MIN}) {
    SCOPED_TRACE(frame);
    EXPECT_EQ(play({{}, offAt(frame), {}, {}}), atFirst);
  }
  // Held by the pedal, released at pedal-up: at that block's last frame.
  const std::vector<float> pedal = play({{{0, 0xB0, 64, 127}}, offAt(3 * kBlock), {{0, 0xB0, 64, 0}}, {}});
  const std::vector<float> pedalNear = play({{{0, 0xB0, 64, 127}}, offAt(kBlock - 1), {{0, 0xB0, 64, 0}}, {}});
  EXPECT_EQ(pedal, pedalNear);
  // A far note-off followed by all notes off, in the same or the next
  // block: the note ends within the 50 ms of a cut.
  for (const auto& blocks : {std::vector<std::vector<TMidi>>{{}, {{5000, 0x80, 60, 0}, {0, 0xB0, 123, 0}}},
                             std::vector<std::vector<TMidi>>{{}, offAt(5000), {{0, 0xB0, 120, 0}}}}) {
    StartExclusiveNote();
    for (const auto& events : blocks) {
      if (!events.empty()) Send(events);
      RenderLeft(kBlock);
    }
    RenderACut();
    EXPECT_EQ(Slot(0).WKeyState, NO_KEY);
  }
}

// A note released and then cut in the same block (a newer note of its
// exclusive class) waits for its note-off's frame once, and then its cut
// runs on without pausing in later blocks, also in host blocks longer than
// the render buffers.
TEST_F(NoteSchedulingTest, ACutAfterANoteOffInTheSameBlockEndsWithinTheCut) {
  for (int block : {256, 10000}) {
    SCOPED_TRACE(block);
    StartExclusiveNote();
    RenderLeft(block);
    const int off = block - 40;
    Send({{off, 0x80, 60, 0}, {off + 10, 0x90, 62, 100}});
    ASSERT_EQ(Slot(0).WKeyState, KEY_CUT);
    RenderLeft(block);
    RenderACut();
    EXPECT_EQ(Slot(0).WKeyState, NO_KEY);
  }
}

// All notes off ends every slot that still sounds, whatever its key state:
// held, held by the pedal, released with its note-off still to come, cut.
TEST_F(NoteSchedulingTest, AllNotesOffEndsEverySoundingSlotWithinACut) {
  for (int controller : {120, 123}) {
    SCOPED_TRACE(controller);
    SetUp();
    Program(1, kExclusive);
    // Channel 0 with the longest release the controller gives (10 s).
    Send({{0, 0xB0, 72, 127}, {0, 0x90, 60, 100}, {0, 0x90, 62, 100}, {0, 0x90, 64, 100}, {0, 0x91, 60, 100}});
    RenderLeft(256);
    // 60 held by the pedal; 62 released at frame 200 of the next block;
    // 64 down; channel 1's note is cut by a new note of its class.
    Send({{200, 0x80, 62, 0}, {0, 0xB0, 64, 127}, {0, 0x80, 60, 0}, {0, 0x91, 60, 100}});
    ASSERT_EQ(Slot(0).WKeyState, KEY_HOLD);
    ASSERT_EQ(Slot(1).WKeyState, KEY_UP);
    ASSERT_EQ(Slot(2).WKeyState, KEY_DOWN);
    ASSERT_EQ(Slot(3).WKeyState, KEY_CUT);
    Send({{0, 0xB0, controller, 0}, {0, 0xB1, controller, 0}});
    for (int s = 0; s < 5; ++s) EXPECT_EQ(Slot(s).WKeyState, KEY_CUT) << s;
    RenderACut();
    for (int s = 0; s < 5; ++s) EXPECT_EQ(Slot(s).WKeyState, NO_KEY) << s;
  }
}

TEST_F(NoteSchedulingTest, ProgramChangeToTheCurrentPresetLooksNothingUp) {
  RPresetData* original = Engine->Channels[0].TrackInfo.Preset;
  ASSERT_NE(original, nullptr);
  // A second bank with the same numbers: a lookup would find its preset.
  Module().CurrentBank.store(BankWithPresets({{0, 0}, {0, 5}}));
  Program(0, 0);
  EXPECT_EQ(Engine->Channels[0].TrackInfo.Preset, original);
  EXPECT_EQ(Engine->ShownPresets, std::vector<int>{0});
  Program(0, 5);
  EXPECT_NE(Engine->Channels[0].TrackInfo.Preset, original);
  EXPECT_EQ(Engine->Channels[0].TrackInfo.Preset->Riff, Module().CurrentBank.load());
  EXPECT_EQ(Engine->ShownPresets, (std::vector<int>{0, 0}));
}

TEST_F(NoteSchedulingTest, BankSelectThenProgramChangeSelectsThePreset) {
  struct Case {
    const char* Name;
    int Channel;
    std::vector<TMidi> Events;
    int Bank;
    int Program;
  };
  const std::vector<Case> cases = {
      {"LSB wins over MSB", 0, {{0, 0xB0, 0, 1}, {0, 0xB0, 32, 5}, {0, 0xC0, 7, 0}}, 5, 7},
      {"MSB then LSB", 0, {{0, 0xB0, 0, 1}, {0, 0xB0, 32, 2}, {0, 0xC0, 7, 0}}, 2, 7},
      {"MSB alone", 0, {{0, 0xB0, 0, 1}, {0, 0xC0, 7, 0}}, 1, 7},
      {"missing bank falls back to bank 0", 0, {{0, 0xB0, 0, 3}, {0, 0xC0, 5, 0}}, 0, 5},
      {"drums MSB 0", 9, {{0, 0xB9, 0, 0}, {0, 0xC9, 0, 0}}, 128, 0},
      {"drums missing program falls back to 0", 9, {{0, 0xC9, 33, 0}}, 128, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    SetUp();
    Send(c.Events);
    const TTrackInfo& track = Engine->Channels[c.Channel].TrackInfo;
    ASSERT_NE(track.Preset, nullptr);
    EXPECT_EQ(track.Preset->Bank, c.Bank);
    EXPECT_EQ(track.Preset->Preset, c.Program);
    EXPECT_EQ(track.Bank, c.Bank);
    EXPECT_EQ(track.Program, c.Program);
  }
}

TEST_F(NoteSchedulingTest, PresetLookupFallbackOrders) {
  struct Case {
    const char* Name;
    std::vector<std::pair<int, int>> Presets;
    int Track, Bank, Program;
    bool Found;
    int FoundBank, FoundProgram;
  };
  const std::vector<Case> cases = {
      {"exact", {{0, 0}, {200, 30}, {128, 30}}, 0, 200, 30, true, 200, 30},
      {"melodic: bank 128 next", {{0, 0}, {0, 30}, {128, 30}}, 0, 200, 30, true, 128, 30},
      {"melodic: then bank 0", {{0, 0}, {0, 30}}, 0, 200, 30, true, 0, 30},
      {"melodic: bank 0 not retried", {{0, 1}, {0, 2}}, 0, 0, 30, false, 0, 30},
      {"melodic: nothing", {{0, 0}, {0, 1}}, 0, 200, 30, false, 200, 30},
      {"drums: bank 128 same program", {{0, 30}, {128, 0}, {128, 30}}, 9, 130, 30, true, 128, 30},
      {"drums: then program 0", {{0, 30}, {128, 0}}, 9, 130, 30, true, 128, 0},
      {"drums: program 0 of the requested bank", {{0, 30}, {5, 0}}, 9, 5, 30, true, 5, 0},
      {"drums: nothing", {{0, 30}, {0, 0}}, 9, 130, 30, false, 130, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Module().CurrentBank.store(BankWithPresets(c.Presets));
    TTrackInfo& track = Engine->Channels[c.Track].TrackInfo;
    track.Bank = static_cast<uint8_t>(c.Bank);
    track.Program = static_cast<uint8_t>(c.Program);
    RPresetData* p = Engine->Find_Preset1(c.Track, c.Bank, c.Program);
    EXPECT_EQ(p != nullptr, c.Found);
    if (p) {
      EXPECT_EQ(p->Bank, c.FoundBank);
      EXPECT_EQ(p->Preset, c.FoundProgram);
    }
    EXPECT_EQ(track.Bank, c.FoundBank);
    EXPECT_EQ(track.Program, c.FoundProgram);
  }
}

TEST_F(NoteSchedulingTest, ProgramChangeKeepsThePresetWhileAnotherExchangeRuns) {
  RPresetData* original = Engine->Channels[0].TrackInfo.Preset;
  ASSERT_TRUE(Engine->BeginPresetExchange(-1));
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    Engine->EndPresetExchange();
  });
  Program(0, 5);  // gives up after 1000 ms
  EXPECT_EQ(Engine->Channels[0].TrackInfo.Preset, original);
  EXPECT_EQ(Engine->Channels[0].TrackInfo.Program, 5);
  EXPECT_EQ(Engine->ShownPresets, std::vector<int>{0});
  later.join();
  Program(0, 5);
  EXPECT_EQ(Engine->Channels[0].TrackInfo.Preset->Preset, 5);
}

TEST_F(NoteSchedulingTest, PitchWheelFullyDownBendsSoundingNotesButNotNewOnes) {
  Send({{0, 0x90, 60, 100}});
  const WNoteWaveRec& first = Slot(0).WTRz[0];
  EXPECT_EQ(first.WShiftFactorPW, first.WShiftFactor0);  // wheel 0 after a reset: no bend
  Send({{0, 0xE0, 0, 0}});
  EXPECT_NEAR(first.WShiftFactorPW, first.WShiftFactor0 * std::pow(2.0, -200 / 1200.0), 1e-6);
  Send({{0, 0x90, 64, 100}});
  const WNoteWaveRec& second = Slot(1).WTRz[0];
  EXPECT_EQ(second.WShiftFactorPW, second.WShiftFactor0);
  // Centre: no bend; the least significant byte is ignored.
  Send({{0, 0xE0, 127, 64}});
  EXPECT_EQ(first.WShiftFactorPW, first.WShiftFactor0);
  EXPECT_EQ(second.WShiftFactorPW, second.WShiftFactor0);
  Send({{0, 0xE0, 0, 127}});
  EXPECT_NEAR(first.WShiftFactorPW / first.WShiftFactor0, std::pow(2.0, 12700 * (2 * 127 / 128.0 - 1) / 127 * 2 / 1200),
              1e-5);
  // A new note while the wheel is up is bent from its start.
  Send({{0, 0x90, 67, 100}});
  EXPECT_NEAR(Slot(2).WTRz[0].WShiftFactorPW / Slot(2).WTRz[0].WShiftFactor0,
              first.WShiftFactorPW / first.WShiftFactor0, 1e-6);
}

TEST_F(NoteSchedulingTest, GlidingVoiceIsBentAtItsGlidePositionAndEndsBentAtItsOwnPitch) {
  // Portamento on, about 13 ms per semitone: an octave glides for ~0.16 s.
  Send({{0, 0xB0, 65, 127}, {0, 0xB0, 5, 8}, {0, 0x90, 60, 100}});
  RenderLeft(64);
  Send({{0, 0x90, 72, 100}});
  const WNoteWaveRec& v = Slot(1).WTRz[0];
  ASSERT_GT(v.WPortamentoCount0, 0u);
  EXPECT_NEAR(v.WShiftFactorPW, 1.0, 1e-6);  // starts at key 60's pitch
  RenderLeft(2048);
  const double before = v.WShiftFactorPW;
  ASSERT_GT(before, 1.05);
  ASSERT_LT(before, 1.95);
  Send({{0, 0xE0, 0, 0}});
  const double bend = std::pow(2.0, -200 / 1200.0);
  EXPECT_NEAR(v.WShiftFactorPW, before * bend, 1e-5);
  for (int i = 0; i < 4; ++i) RenderLeft(2048);
  ASSERT_EQ(v.WPortamentoCount0, 0u);
  EXPECT_NEAR(v.WShiftFactorPW, 2.0 * bend, 2e-3);
  Send({{0, 0xE0, 64, 64}});
  EXPECT_NEAR(v.WShiftFactorPW, 2.0, 2e-3);
}

TEST_F(NoteSchedulingTest, ControllerFineTuneAndAttenuationReplaceTheirEarlierValues) {
  Program(0, kTuned);
  // Controller 16 at 127 before the note: the note starts tuned.
  Send({{0, 0xB0, 16, 127}, {0, 0x90, 60, 127}});
  const WNoteWaveRec& v = Slot(0).WTRz[0];
  const float own = v.WShiftFactor0;
  const float unit = Engine->Channels[0].PitchWheelFactor;
  const auto tuned = [&](int amount) { return std::pow(1.000577789, static_cast<float>(amount * static_cast<double>(unit))); };
  EXPECT_NEAR(v.WShiftFactorPW / own, tuned(99), 1e-7);

  // The same value twice gives the same pitch: the factor does not compound.
  Send({{0, 0xB0, 16, 64}});
  const float once = v.WShiftFactorPW;
  EXPECT_NEAR(once / own, tuned(50), 1e-7);
  Send({{0, 0xB0, 16, 64}});
  EXPECT_EQ(v.WShiftFactorPW, once);
  Send({{0, 0xB0, 16, 0}});
  EXPECT_EQ(v.WShiftFactorPW, own);
  // With the wheel down the tune stays on top of the bend.
  Send({{0, 0xB0, 16, 64}, {0, 0xE0, 0, 0}});
  EXPECT_NEAR(v.WShiftFactorPW / own, tuned(50) * std::pow(2.0, -200 / 1200.0), 1e-6);
  Send({{0, 0xE0, 0, 64}});
  EXPECT_NEAR(v.WShiftFactorPW / own, tuned(50), 1e-6);

  // Controller-driven attenuation reaches the renderer's gains at once.
  const float gain = v.WVolumeL;
  Send({{0, 0xB0, 17, 127}});
  EXPECT_NEAR(v.WVolumeL, gain * std::pow(1.011579454, -198.0), 1e-6);
  const std::vector<float> quiet = RenderLeft(512);
  Send({{0, 0xB0, 17, 0}});
  EXPECT_EQ(v.WVolumeL, gain);
  const std::vector<float> loud = RenderLeft(512);
  EXPECT_GT(Energy(loud), 50.0 * Energy(quiet));
}

}  // namespace
}  // namespace vstklm::enginetest
