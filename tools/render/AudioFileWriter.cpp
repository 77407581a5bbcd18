#include "tools/render/AudioFileWriter.h"

#include <sndfile.h>

#include <stdexcept>

namespace vstklm::render {

AudioFileWriter::AudioFileWriter(const std::string& path, int sampleRate, SampleFormat format,
                                 FileKind kind)
    : Path(path) {
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = 2;
  int container = kind == FileKind::Wav ? SF_FORMAT_WAV : SF_FORMAT_FLAC;
  int samples = format == SampleFormat::Pcm16   ? SF_FORMAT_PCM_16
                : format == SampleFormat::Pcm24 ? SF_FORMAT_PCM_24
                                                : SF_FORMAT_FLOAT;
  info.format = container | samples;
  if (!sf_format_check(&info))
    throw std::runtime_error("cannot write " + DescribeFormat(format, kind) + " files");
  File = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!File)
    throw std::runtime_error("cannot create \"" + path + "\": " + sf_strerror(nullptr));
  sf_command(File, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  Interleaved.reserve(2 * BufferFrames);
}

AudioFileWriter::~AudioFileWriter() {
  if (File) sf_close(File);
}

void AudioFileWriter::Write(const float* left, const float* right, int frames) {
  if (!File) throw std::logic_error("audio file already closed");
  for (int i = 0; i < frames; ++i) {
    Interleaved.push_back(left[i]);
    Interleaved.push_back(right[i]);
    if (Interleaved.size() >= 2 * BufferFrames) Flush();
  }
}

void AudioFileWriter::Flush() {
  auto frames = static_cast<sf_count_t>(Interleaved.size() / 2);
  if (frames > 0 && sf_writef_float(File, Interleaved.data(), frames) != frames)
    throw std::runtime_error("cannot write \"" + Path + "\": " + sf_strerror(File));
  Interleaved.clear();
}

void AudioFileWriter::Close() {
  if (!File) return;
  Flush();
  int rc = sf_close(File);
  File = nullptr;
  if (rc != 0) throw std::runtime_error("cannot finish \"" + Path + "\": " + sf_error_number(rc));
}

}  // namespace vstklm::render
