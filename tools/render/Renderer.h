// Rendering a MIDI file through a plug-in library, driven the way a host
// drives an instrument: entry, open, rate, block size, resume, then per
// block the block's events and one processReplacing call.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "tools/midi/MidiFile.h"
#include "tools/render/RenderOptions.h"

namespace vstklm::render {

/// A failure of the plug-in or of the output file (exit status 2).
class RenderError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

/// What one render produced.
struct RenderStats {
  int64_t Frames = 0;
  double Seconds = 0.0;      // rendered audio
  double WallSeconds = 0.0;  // time spent in the render loop
  float Peak = 0.0f;         // largest absolute sample, 1.0 = full scale
  int64_t NonFinite = 0;     // samples that were NaN or infinite (written as 0)
  size_t Events = 0;         // MIDI events sent
  bool Cancelled = false;
};

/// Called now and then with the frames done and the frames in all.
using ProgressFn = std::function<void(int64_t done, int64_t total)>;

/// Renders `song` with the plug-in at `pluginPath` into `options.Output`.
/// The bank must already be set up for the plug-in (see PrivateSettings);
/// `bankPath` goes into the state chunk with the reverb and loudness.
/// Stops early (and reports `Cancelled`) when `cancel` becomes true.
/// Throws `RenderError`.
RenderStats RenderSong(const midi::MidiFile& song, const RenderOptions& options,
                       const std::string& pluginPath, const std::string& bankPath,
                       const ProgressFn& progress, const std::atomic<bool>* cancel);

/// The signed settings value the state chunk carries: +value when on,
/// -1 (off, first program) for 0.
int ChunkSetting(int value);

/// Frames a song renders to: its last event plus the tail.
int64_t SongFrames(const midi::MidiFile& song, int sampleRate, double tailSeconds);

}  // namespace vstklm::render
