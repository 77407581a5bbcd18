// A stereo audio file written block by block: through libsndfile on Linux,
// by the program's own WAV writer on Windows (WAV only there).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/render/RenderOptions.h"

#ifndef _WIN32
typedef struct sf_private_tag SNDFILE;
#endif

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

#ifdef _WIN32
  void WriteHeader();
  std::FILE* File = nullptr;
  int Rate = 0;
  SampleFormat Format = SampleFormat::Pcm16;
  uint64_t DataBytes = 0;
#else
  SNDFILE* File = nullptr;
#endif
  std::string Path;
  std::vector<float> Interleaved;
};

}  // namespace vstklm::render
