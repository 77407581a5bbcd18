// The WAV writer used where libsndfile is not available (the Windows
// build): 16- and 24-bit PCM with clipping, or 32-bit float samples.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "tools/render/AudioFileWriter.h"

namespace vstklm::render {

namespace {

int BytesPerSample(SampleFormat format) {
  return format == SampleFormat::Pcm16 ? 2 : format == SampleFormat::Pcm24 ? 3 : 4;
}

void Put16(std::vector<unsigned char>& out, uint32_t v) {
  out.push_back(static_cast<unsigned char>(v));
  out.push_back(static_cast<unsigned char>(v >> 8));
}
void Put32(std::vector<unsigned char>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
void PutTag(std::vector<unsigned char>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

/// A sample scaled to a signed integer of `bits` bits, clipped to its range.
int32_t ToPcm(float sample, int bits) {
  const double full = static_cast<double>((1 << (bits - 1)) - 1);
  const double scaled = std::nearbyint(static_cast<double>(sample) * full);
  return static_cast<int32_t>(std::clamp(scaled, -full - 1.0, full));
}

}  // namespace

AudioFileWriter::AudioFileWriter(const std::string& path, int sampleRate, SampleFormat format,
                                 FileKind kind)
    : Path(path) {
  Rate = sampleRate;
  Format = format;
  if (kind != FileKind::Wav)
    throw std::runtime_error("cannot write " + DescribeFormat(format, kind) + " files in this build");
#ifdef _WIN32
  // The path is UTF-8; the wide name opens it whatever its characters.
  File = _wfopen(std::filesystem::path(std::u8string(path.begin(), path.end())).c_str(), L"wb");
#else
  File = std::fopen(path.c_str(), "wb");
#endif
  if (!File) throw std::runtime_error("cannot create \"" + path + "\": " + std::strerror(errno));
  WriteHeader();
  Interleaved.reserve(2 * BufferFrames);
}

AudioFileWriter::~AudioFileWriter() {
  if (File) std::fclose(File);
}

void AudioFileWriter::WriteHeader() {
  const int bytes = BytesPerSample(Format);
  const bool isFloat = Format == SampleFormat::Float;
  // Sizes past 4 GiB do not fit the format; they are written as the largest.
  const uint32_t data = static_cast<uint32_t>(std::min<uint64_t>(DataBytes, 0xFFFFFFFFu - 64));
  std::vector<unsigned char> h;
  PutTag(h, "RIFF");
  Put32(h, 4 + 8 + 16 + (isFloat ? 12 : 0) + 8 + data);
  PutTag(h, "WAVE");
  PutTag(h, "fmt ");
  Put32(h, 16);
  Put16(h, isFloat ? 3 : 1);  // IEEE float or PCM
  Put16(h, 2);
  Put32(h, static_cast<uint32_t>(Rate));
  Put32(h, static_cast<uint32_t>(Rate * 2 * bytes));
  Put16(h, static_cast<uint32_t>(2 * bytes));
  Put16(h, static_cast<uint32_t>(8 * bytes));
  if (isFloat) {
    PutTag(h, "fact");
    Put32(h, 4);
    Put32(h, data / (2u * static_cast<uint32_t>(bytes)));
  }
  PutTag(h, "data");
  Put32(h, data);
  if (std::fseek(File, 0, SEEK_SET) != 0 || std::fwrite(h.data(), 1, h.size(), File) != h.size())
    throw std::runtime_error("cannot write \"" + Path + "\"");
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
  if (Interleaved.empty()) return;
  std::vector<unsigned char> out;
  out.reserve(Interleaved.size() * 4);
  for (float v : Interleaved) {
    if (Format == SampleFormat::Float) {
      uint32_t bits;
      std::memcpy(&bits, &v, sizeof bits);
      Put32(out, bits);
    } else if (Format == SampleFormat::Pcm16) {
      Put16(out, static_cast<uint32_t>(ToPcm(v, 16)) & 0xFFFF);
    } else {
      const uint32_t s = static_cast<uint32_t>(ToPcm(v, 24));
      out.push_back(static_cast<unsigned char>(s));
      out.push_back(static_cast<unsigned char>(s >> 8));
      out.push_back(static_cast<unsigned char>(s >> 16));
    }
  }
  if (std::fwrite(out.data(), 1, out.size(), File) != out.size())
    throw std::runtime_error("cannot write \"" + Path + "\"");
  DataBytes += out.size();
  Interleaved.clear();
}

void AudioFileWriter::Close() {
  if (!File) return;
  Flush();
  WriteHeader();
  int rc = std::fclose(File);
  File = nullptr;
  if (rc != 0) throw std::runtime_error("cannot finish \"" + Path + "\"");
}

}  // namespace vstklm::render
