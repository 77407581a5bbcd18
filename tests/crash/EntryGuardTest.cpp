// The interface layer's entries with operations that throw: every request
// answers as a failed one, nothing escapes, and a processing fault silences
// the instance until the host resumes it or a reset is asked for.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "platform/vst2/AudioEffectX.h"

namespace vstklm {
namespace {

/// Keeps a copy of every fault record.
class RecordingSink : public FaultSink {
public:
  FaultRecord* Claim() noexcept override { return &Slot; }
  void Publish(FaultRecord* record) noexcept override {
    std::lock_guard<std::mutex> lock(Mutex);
    Records.push_back(*record);
  }
  void CountDropped() noexcept override {}
  FaultRecord Slot{};
  std::vector<FaultRecord> Records;
  std::mutex Mutex;
};

class ThrowingEditor : public AEffEditor {
public:
  using AEffEditor::AEffEditor;
  bool GetRect(vst2::ERect**) override { throw std::runtime_error("operation failed"); }
};

/// Every operation throws while `Throwing`; processing writes 1.0.
class ThrowingEffect : public AudioEffectX {
public:
  ThrowingEffect(bool* destroyed) : AudioEffectX(nullptr, 1, 0), Destroyed(destroyed), Editor(this) {
    SetEditor(&Editor);
  }
  ~ThrowingEffect() override { *Destroyed = true; }

  void Fail() const {
    if (Throwing) throw std::runtime_error("operation failed");
  }
  void Close() override { Fail(); }
  int32_t GetProgram() override { return Fail(), 5; }
  int32_t GetChunk(void** data, bool) override {
    *data = this;
    Fail();
    return 4;
  }
  int32_t CanDo(char*) override { return Fail(), 1; }
  int32_t BeginLoadBank(vst2::VstPatchChunkInfo*) override { return Fail(), 1; }
  int32_t BeginLoadProgram(vst2::VstPatchChunkInfo*) override { return Fail(), 1; }
  int32_t GetCurrentMidiProgram(int32_t, vst2::MidiProgramName*) override { return Fail(), 3; }
  bool GetVendorString(char*) override { return Fail(), true; }
  int32_t ProcessEvents(vst2::VstEvents*) override { return Fail(), 1; }
  void SetParameter(int32_t, float) override { Fail(); }
  float GetParameter(int32_t) override { return Fail(), 1.0f; }
  void Process(float**, float** outputs, int32_t frames) override { Write(outputs, frames, true); }
  void ProcessReplacing(float**, float** outputs, int32_t frames) override {
    Write(outputs, frames, false);
  }
  void RecoverFromFault() override { ++Recovered; }

  bool Throwing = true;
  int Processed = 0;
  int Recovered = 0;

private:
  void Write(float** outputs, int32_t frames, bool add) {
    ++Processed;
    Fail();
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < frames; ++i) outputs[c][i] = add ? outputs[c][i] + 1.0f : 1.0f;
  }
  bool* Destroyed;
  ThrowingEditor Editor;
};

class EntryGuard : public ::testing::Test {
protected:
  void SetUp() override { SetFaultSink(&Sink); }
  void TearDown() override {
    SetFaultSink(nullptr);
    if (!Destroyed) delete Fx;
  }
  vst2::AEffect* E() { return Fx->GetAeffect(); }
  vst2::intptr Dispatch(vst2::int32 opcode, vst2::int32 index = 0, vst2::intptr value = 0,
                        void* ptr = nullptr) {
    return E()->dispatcher(E(), opcode, index, value, ptr, 0.0f);
  }
  /// One block on buffers holding `fill`; answers the left channel's first sample.
  float Block(bool accumulate, float fill = 0.5f) {
    std::vector<float> l(32, fill), r(32, fill);
    float* outs[2] = {l.data(), r.data()};
    (accumulate ? E()->process : E()->processReplacing)(E(), nullptr, outs, 32);
    for (float v : l) EXPECT_EQ(v, l[0]);
    for (float v : r) EXPECT_EQ(v, l[0]);
    return l[0];
  }

  RecordingSink Sink;
  bool Destroyed = false;
  ThrowingEffect* Fx = new ThrowingEffect(&Destroyed);
};

TEST_F(EntryGuard, FailedRequestsAnswerAsTheInterfaceExpects) {
  struct Case {
    vst2::int32 Opcode;
    vst2::intptr Answer;
  };
  const Case cases[] = {
      {vst2::effGetProgram, 0},          {vst2::effCanDo, -1},
      {vst2::effBeginLoadBank, -1},      {vst2::effBeginLoadProgram, -1},
      {vst2::effGetCurrentMidiProgram, -1}, {vst2::effGetVendorString, 0},
  };
  char text[64] = {};
  vst2::VstPatchChunkInfo info{};
  vst2::MidiProgramName program{};
  for (const Case& c : cases) {
    void* ptr = c.Opcode == vst2::effBeginLoadBank || c.Opcode == vst2::effBeginLoadProgram
                    ? static_cast<void*>(&info)
                    : c.Opcode == vst2::effGetCurrentMidiProgram ? static_cast<void*>(&program) : text;
    EXPECT_EQ(Dispatch(c.Opcode, 0, 0, ptr), c.Answer) << c.Opcode;
  }
  // No chunk and no rectangle are handed out.
  void* chunk = nullptr;
  EXPECT_EQ(Dispatch(vst2::effGetChunk, 0, 0, &chunk), 0);
  EXPECT_EQ(chunk, nullptr);
  vst2::ERect* rect = reinterpret_cast<vst2::ERect*>(0x10);
  EXPECT_EQ(Dispatch(vst2::effEditGetRect, 0, 0, &rect), 0);
  EXPECT_EQ(rect, nullptr);
  // The parameter entries.
  E()->setParameter(E(), 0, 0.5f);
  EXPECT_EQ(E()->getParameter(E(), 0), 0.0f);

  ASSERT_EQ(Sink.Records.size(), 10u);
  for (const FaultRecord& r : Sink.Records) {
    EXPECT_EQ(r.Outcome, FaultOutcome::RequestFailed);
    EXPECT_STREQ(r.Message, "operation failed");
    EXPECT_EQ(r.InstanceKey, Fx->FaultKey());
  }
  EXPECT_EQ(Sink.Records[0].Entry, FaultEntry::Dispatcher);
  EXPECT_EQ(Sink.Records[0].Opcode, vst2::effGetProgram);
  EXPECT_EQ(Sink.Records[8].Entry, FaultEntry::SetParameter);
  EXPECT_EQ(Sink.Records[9].Entry, FaultEntry::GetParameter);
  // The instance keeps working.
  EXPECT_FALSE(Fx->IsFaulted());
  Fx->Throwing = false;
  EXPECT_EQ(Dispatch(vst2::effGetProgram), 5);
}

TEST_F(EntryGuard, AProcessingFaultSilencesTheInstanceUntilAResetOrAResume) {
  Fx->Throwing = false;
  EXPECT_EQ(Block(false), 1.0f);
  Fx->Throwing = true;
  EXPECT_EQ(Block(false), 0.0f);  // the failed block is silence
  ASSERT_TRUE(Fx->IsFaulted());
  ASSERT_EQ(Sink.Records.size(), 1u);
  EXPECT_EQ(Sink.Records[0].Entry, FaultEntry::ProcessReplacing);
  EXPECT_EQ(Sink.Records[0].Outcome, FaultOutcome::Silenced);
  EXPECT_EQ(Sink.Records[0].BlockFrames, 32);

  // Silenced: nothing runs, replacing outputs are zero, accumulating ones
  // untouched, event lists refused.
  Fx->Throwing = false;
  const int processed = Fx->Processed;
  EXPECT_EQ(Block(false), 0.0f);
  EXPECT_EQ(Block(true), 0.5f);
  vst2::VstEvents events{};
  EXPECT_EQ(Dispatch(vst2::effProcessEvents, 0, 0, &events), 0);
  EXPECT_EQ(Fx->Processed, processed);

  // The editor's reset: the next block recovers and plays.
  Fx->RequestFaultReset();
  EXPECT_EQ(Block(false), 1.0f);
  EXPECT_EQ(Fx->Recovered, 1);
  EXPECT_FALSE(Fx->IsFaulted());
  Fx->RequestFaultReset();  // asked for while not faulted: nothing to do
  EXPECT_EQ(Block(true), 1.5f);
  EXPECT_EQ(Fx->Recovered, 1);

  // A fault in the event list silences it too; the host's resume ends it.
  Fx->Throwing = true;
  EXPECT_EQ(Dispatch(vst2::effProcessEvents, 0, 0, &events), 0);
  EXPECT_TRUE(Fx->IsFaulted());
  EXPECT_EQ(Sink.Records.back().Outcome, FaultOutcome::Silenced);
  Fx->Throwing = false;
  Dispatch(vst2::effMainsChanged, 0, 0);
  EXPECT_EQ(Block(false), 0.0f);
  Dispatch(vst2::effMainsChanged, 0, 1);
  EXPECT_EQ(Fx->Recovered, 2);
  EXPECT_EQ(Block(false), 1.0f);
}

TEST_F(EntryGuard, AFailedCloseStillDestroysTheInstance) {
  EXPECT_EQ(Dispatch(vst2::effClose), 0);
  EXPECT_TRUE(Destroyed);
  ASSERT_EQ(Sink.Records.size(), 1u);
  EXPECT_EQ(Sink.Records[0].Opcode, vst2::effClose);
}

}  // namespace
}  // namespace vstklm
