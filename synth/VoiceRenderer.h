// Voice rendering: one block of every sounding voice into the channel buffers.
#pragma once

#include <cstdint>
#include <memory>

#include "synth/ChannelBuffers.h"
#include "synth/NoteSlots.h"

namespace vstklm {

namespace voiceloop {
struct TRenderScratch;
}

/// Renders the voices of the note slots, block by block; keeps the working
/// buffers of the voice loop (allocated with it, so that rendering needs
/// neither the heap nor much of the processing thread's stack).
class TVoiceRenderer {
 public:
  TVoiceRenderer();
  ~TVoiceRenderer();
  TVoiceRenderer(const TVoiceRenderer&) = delete;
  TVoiceRenderer& operator=(const TVoiceRenderer&) = delete;

  /// Renders `frames` frames (at most kMaxBlockFrames) of every sounding
  /// voice of `slots` into the channel buffers, which hold exactly the sum
  /// of the voices afterwards (zeros where none sounds). Moves every slot
  /// on: its note time, its release wait, its note-on offset (cleared), and
  /// NO_KEY once its voices have all fallen silent.
  void PlayNotes_Complete(TNoteSlots& slots, uint32_t frames, TChannelBuffers& buffers);

 private:
  std::unique_ptr<voiceloop::TRenderScratch> Scratch;
};

}  // namespace vstklm
