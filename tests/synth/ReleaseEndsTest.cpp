// Every released note ends. A table of volume envelopes (linear and curved
// attacks, holds, fast and slow decays and releases) is played on hand-built
// voices, one per channel, and released by a note-off, by a cut right after
// a note-off, by a cut alone or by a pedal, with note lengths from 0 frames
// to a few blocks and blocks of 1 to 4096 frames. The events go through the
// engine's event intake; the block is rendered by the engine's renderer and
// by the reference renderer. Each voice must fall silent within its release
// length plus one pass over the release curve (and what is left of an
// attack or decay step), and the two renderers must agree bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ReferenceRenderer.h"
#include "SynthTestMain.h"
#include "VectorLevels.h"
#include "VoiceFixtures.h"
#include "synth/common/LookupTables.h"
#include "tests/engine/EngineTestSupport.h"

namespace vstklm {
namespace {

/// A volume envelope in samples, its step sizes derived as voice
/// construction derives them.
struct TEnvRow {
  const char* Name;
  uint32_t Delay, Attack, Hold;
  bool CurvedAttack;
  uint32_t Decay;
  float Sustain;
  uint32_t Release;
  bool ModEnvToPitch;  ///< the modulation envelope (and vibrato) move the pitch
};

const TEnvRow kRows[] = {
    // The fault's own shape: a fast attack and decay at full sustain, a
    // slow release.
    {"short attack, fast decay, full sustain", 0, 44, 0, false, 44, 1.0f, 3000, false},
    {"short attack, fast decay to half", 0, 44, 0, false, 44, 0.5f, 3000, true},
    {"one-sample attack, very fast decay", 0, 1, 0, false, 10, 0.1f, 1500, false},
    {"curved attack one entry a sample", 0, 300, 0, true, 30, 1.0f, 2000, true},
    {"curved attack, hold, slow decay, fast release", 0, 1500, 200, true, 9000, 0.2f, 400, false},
    {"delay, linear attack, fast decay, slow release", 100, 500, 0, false, 700, 0.3f, 4500, true},
    {"decay that ends the voice", 0, 2000, 0, false, 3000, 0.0005f, 3000, false},
    {"long hold, fast decay and release", 0, 44, 1000, false, 100, 0.5f, 100, false},
    {"slow decay, release of one entry a sample", 0, 44, 0, false, 1500, 1.0f, 1499, true},
    {"slow curved attack, fast decay, slow release", 0, 3000, 0, true, 20, 0.8f, 6000, false},
    {"decay and release a whole curve a sample", 0, 700, 0, false, 1, 0.4f, 1, false},
    {"delay and fast decay at full sustain", 300, 44, 0, false, 44, 1.0f, 2500, false},
};
constexpr int kNumRows = static_cast<int>(std::size(kRows));
static_assert(kNumRows <= kNumChannels);

/// A constant looped wave: the output is the level times the wave value,
/// so a frame is zero exactly when the voice is silent there.
const std::vector<int16_t>& Wave() {
  static const std::vector<int16_t> w(2000, 10000);
  return w;
}

WNoteWaveRec RowVoice(TSynthEngine& e, const TEnvRow& row) {
  WNoteWaveRec v = test::PlainVoice(e, Wave());
  v.WlpFilter.c = 1.0f;  // the filter passes the input through
  v.WlpFilter.r = 0.0f;
  v.WLoopType = 1;
  v.WSLoop = 10;
  v.WELoop = 1989;
  TEnvelope& ve = v.WVolEnv;
  ve.Delay = row.Delay;
  ve.Attack = row.Delay + row.Attack;
  ve.Hold = ve.Attack + row.Hold;
  if (row.CurvedAttack) {
    ve.AttackStep = static_cast<int32_t>(row.Attack / 500);
    ve.AttackStepS = 0.0f;
    ve.CountStep = ve.AttackStep;
  } else {
    ve.AttackStep = -1;
    ve.AttackStepS = static_cast<float>(1.0 / row.Attack);
    ve.CountStep = 0;
  }
  ve.Sustain = row.Sustain;
  const float d = static_cast<float>(row.Decay / 1500.0);
  ve.DecayStep = d >= 1.0f ? static_cast<int32_t>(std::nearbyint(d)) : -static_cast<int32_t>(std::nearbyint(1.0 / d));
  const float r = static_cast<float>(row.Release / 1500.0);
  ve.Release = row.Release;
  ve.ReleaseStep = r >= 1.0f ? static_cast<int32_t>(r) : -static_cast<int32_t>(1.0 / r);
  if (row.ModEnvToPitch) {
    TModEnvelope& me = v.WModEnv;
    me.Attack = 200;
    me.Hold = 300;
    me.AttackStepS = 1.0f / 200;
    me.Sustain = 0.5f;
    me.DecayDec = 0.001f;
    me.ReleaseDec = 0.0005f;
    v.WModEnvToPitch = 700;
    v.WVibLFOToPitch = 30;
    v.WVibLFOfactor = 40000;
  }
  return v;
}

/// How a note is released.
enum class TEnd { NoteOff, CutAfterNoteOff, Cut, Pedal };

const char* EndName(TEnd end) {
  switch (end) {
    case TEnd::NoteOff: return "note-off";
    case TEnd::CutAfterNoteOff: return "cut after a note-off";
    case TEnd::Cut: return "cut";
    default: return "pedal";
  }
}

/// Hands the messages to the engine as one host event list.
void Send(TSynthEngine& e, const std::vector<enginetest::TMidi>& msgs) {
  if (msgs.empty()) return;
  enginetest::TEventList list(msgs);
  e.ProcessEvents(list.List());
}

/// One case: every row played at once (row r on channel r), note-on at
/// frame `on` of the first block, released `length` frames later.
void PlayCase(TSynthEngine* fast, TSynthEngine* ref, uint32_t block, uint32_t on, uint32_t length, TEnd end) {
  SCOPED_TRACE(std::string(EndName(end)) + ", block " + std::to_string(block) + ", note-on at " +
               std::to_string(on) + ", length " + std::to_string(length));
  for (TSynthEngine* e : {fast, ref}) {
    e->Rate.noteShutOff = 2205;
    // (Both take the first engine's coefficient rows, which are the same.)
    for (int r = 0; r < kNumRows; ++r)
      test::AddSlot(*e, {RowVoice(*fast, kRows[r])}, r, KEY_DOWN, static_cast<uint16_t>(on));
  }
  const uint32_t off = on + length;  // the note-off's frame
  const uint32_t offBlock = off / block;
  // The frame by which each row must be silent, set once its release
  // event is handled, and the last frame it sounded at.
  std::vector<int64_t> deadline(kNumRows, -1);
  std::vector<int64_t> lastSound(kNumRows, -1);
  int64_t until = -1;  // render up to here: one block past the last deadline
  for (uint32_t b = 0;; ++b) {
    const int64_t start = int64_t{b} * block;
    std::vector<enginetest::TMidi> msgs;
    int64_t releaseAt = -1;
    if (b == 0 && end == TEnd::Pedal) {
      for (int r = 0; r < kNumRows; ++r) msgs.push_back({0, 0xB0 | r, 64, 127});
    }
    if (b == offBlock) {
      for (int r = 0; r < kNumRows; ++r) {
        const int at = static_cast<int>(off - start);
        if (end == TEnd::Cut) msgs.push_back({at, 0xB0 | r, 123, 0});
        else msgs.push_back({at, 0x80 | r, 60, 0});
        if (end == TEnd::CutAfterNoteOff) msgs.push_back({at, 0xB0 | r, 123, 0});
      }
      // Controllers act at the block start; a note-off at its frame.
      if (end == TEnd::Cut) releaseAt = start;
      else if (end != TEnd::Pedal) releaseAt = off;
    }
    if (end == TEnd::Pedal && b == offBlock + 1) {
      for (int r = 0; r < kNumRows; ++r) msgs.push_back({0, 0xB0 | r, 64, 0});
      releaseAt = start + (off - int64_t{offBlock} * block);  // the held note-off's frame in this block
    }
    Send(*fast, msgs);
    Send(*ref, msgs);
    if (releaseAt >= 0) {
      for (int r = 0; r < kNumRows; ++r) {
        // (Compaction may have moved the slots: find the channel's.)
        const TNoteEvent* slot = nullptr;
        for (int s = 0; s < fast->Slots.NumNoteEvents; ++s)
          if (fast->Slots.NoteEvents[s].Chnl == r) slot = &fast->Slots.NoteEvents[s];
        if (!slot || slot->nWTRz == 0) continue;  // already silent
        const TEnvelope& ve = slot->WTRz[0].WVolEnv;
        const int64_t leftOver = std::max({ve.AttackStep, ve.DecayStep, 0});
        deadline[r] = releaseAt + ve.Release + kReleaseCurveSize + leftOver;
        until = std::max(until, deadline[r] + block);
      }
    }
    fast->PlayNotes_Complete(block);
    test::ReferencePlayNotes(*ref, block);
    for (int c = 0; c < kNumRows; ++c) {
      const float* a = fast->Buffers.chnlBufL[c];
      const float* r = ref->Buffers.chnlBufL[c];
      if (std::memcmp(a, r, sizeof(float) * block) != 0) {
        uint32_t i = 0;
        while (std::memcmp(&a[i], &r[i], sizeof(float)) == 0) ++i;
        FAIL() << kRows[c].Name << ": frame " << start + i << ": " << a[i] << " against the reference's " << r[i];
      }
      for (uint32_t i = block; i-- > 0;)
        if (a[i] != 0.0f) {
          lastSound[c] = start + i;
          break;
        }
    }
    const bool released = end == TEnd::Pedal ? b > offBlock : b >= offBlock;
    if (released && start + block > until) break;
    ASSERT_LT(b, 100000u) << "runaway case";
  }
  for (int r = 0; r < kNumRows; ++r) {
    if (deadline[r] >= 0) {
      EXPECT_LE(lastSound[r], deadline[r]) << kRows[r].Name << ": sounds past its release";
    }
  }
  for (TSynthEngine* e : {fast, ref}) {
    for (int s = 0; s < e->Slots.NumNoteEvents; ++s) {
      const TNoteEvent& slot = e->Slots.NoteEvents[s];
      for (int k = 0; k < slot.nWTRz; ++k)
        EXPECT_FALSE(slot.WTRz[k].WHasSound) << kRows[slot.Chnl].Name << ": still sounding";
    }
  }
  fast->ResetNow();
  ref->ResetNow();
}

/// Runs with each vector form.
class ReleaseEndsTest : public test::VectorLevelTest {};

TEST_P(ReleaseEndsTest, EveryReleasedVoiceEndsWithinItsRelease) {
  auto fast = test::MakeEngine(44100);
  auto ref = test::MakeEngine(44100);
  for (uint32_t block : {1u, 7u, 64u, 441u, 4096u}) {
    // Zero-length notes, notes that end inside the attack, at its last
    // frame or just after it, and notes of a few blocks; starting at the
    // first and at the last frame of a block.
    const std::vector<uint32_t> lengths = {0, 1, 43, 44, 45, 301, 2 * block + 5};
    const std::vector<uint32_t> ons = block == 1 ? std::vector<uint32_t>{0} : std::vector<uint32_t>{0, block - 1};
    for (uint32_t on : ons) {
      for (uint32_t length : lengths) {
        for (TEnd end : {TEnd::NoteOff, TEnd::CutAfterNoteOff, TEnd::Cut, TEnd::Pedal}) {
          PlayCase(fast.get(), ref.get(), block, on, length, end);
          if (HasFatalFailure()) return;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(VectorLevels, ReleaseEndsTest, test::kVectorLevels, test::VectorLevelName);

}  // namespace
}  // namespace vstklm
