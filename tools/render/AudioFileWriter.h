// A stereo audio file written block by block through libsndfile.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/render/RenderOptions.h"

typedef struct sf_private_tag SNDFILE;

namespace vstklm::render {

/// Writes stereo frames to a WAV or FLAC file. Integer formats clip samples
/// beyond full scale instead of wrapping them. Frames are collected and
/// written in large pieces, so tiny blocks cost no extra system calls.
class AudioFileWriter {
public:
  /// Creates (or replaces) the file; throws std::runtime_error with
  /// libsndfile's reason when it cannot.
  AudioFileWriter(const std::string& path, int sampleRate, SampleFormat format, FileKind kind);
  ~AudioFileWriter();
  AudioFileWriter(const AudioFileWriter&) = delete;
  AudioFileWriter& operator=(const AudioFileWriter&) = delete;

  /// Appends `frames` frames from the two channel buffers.
  void Write(const float* left, const float* right, int frames);
  /// Finishes the file; throws when the last writes fail.
  void Close();

private:
  static constexpr size_t BufferFrames = 16384;
  void Flush();

  SNDFILE* File = nullptr;
  std::string Path;
  std::vector<float> Interleaved;
};

}  // namespace vstklm::render
