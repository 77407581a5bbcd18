// Construction and destruction of a bank, the RIFF walk and the INFO texts.
#include "soundfont/Sf2Riff.h"

#include <algorithm>
#include <cstring>

#include "platform/FaultInjection.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "soundfont/BankStorage.h"
#include "soundfont/RawTables.h"

namespace vstklm {

namespace {

constexpr const char* kErrorCaption = "Error";
constexpr const char* kMessageCaption = "VSTKLM";
/// INFO texts up to this size are read whole.
constexpr uint32_t kMaxInfoText = 65535;

void ErrorBox(const std::string& text) { Sys().MessageBox(text, kErrorCaption, MbOk | MbIconError); }
void PlainBox(const std::string& text) { Sys().MessageBox(text, kMessageCaption, MbOk); }

/// Sequential reading over a byte stream. Bytes past the end read as zero,
/// so a cut file simply stops matching the ids it should hold.
class TRiffCursor {
public:
  explicit TRiffCursor(ByteStream& in) : In(in), End(in.Size()) {}

  uint64_t Pos = 0;

  bool AtEnd() const { return Pos >= End; }
  uint64_t Remaining() const { return Pos < End ? End - Pos : 0; }

  uint32_t ReadU32() {
    uint8_t b[4] = {0, 0, 0, 0};
    Read(b, 4);
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
           (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
  }
  /// Reads a 4-byte id and tells whether it is `id`.
  bool ReadId(const char* id) {
    char b[4];
    ReadRawId(b);
    return std::memcmp(b, id, 4) == 0;
  }
  void ReadRawId(char* b) {
    std::memset(b, 0, 4);
    Read(b, 4);
  }
  /// Reads up to `count` bytes (fewer at the end) and moves on by `count`.
  size_t Read(void* dest, size_t count) {
    size_t got = Pos < End ? In.ReadAt(Pos, dest, count) : 0;
    Pos += count;
    return got;
  }
  /// Reads `count` bytes at most, only as many as the stream still has.
  std::vector<uint8_t> ReadBytes(uint64_t count) {
    uint64_t avail = std::min<uint64_t>(count, Remaining());
    std::vector<uint8_t> bytes(static_cast<size_t>(avail));
    size_t got = avail ? In.ReadAt(Pos, bytes.data(), bytes.size()) : 0;
    bytes.resize(got);
    Pos += count;
    return bytes;
  }
  void Skip(uint64_t count) { Pos += count; }
  void Back(uint64_t count) { Pos = Pos >= count ? Pos - count : 0; }

private:
  ByteStream& In;
  uint64_t End;
};

/// The extension of a path's file-name part, from its last point on, in
/// lower case; empty when the name has none.
std::string LowerExtension(const std::string& name) {
  size_t sep = name.find_last_of("/\\");
  size_t start = sep == std::string::npos ? 0 : sep + 1;
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot < start) return {};
  std::string ext = name.substr(dot);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

/// Reads one INFO text at the cursor (its size, then its bytes) and charges
/// it to the INFO budget. The text ends at the first zero byte.
void ReadInfoText(TRiffCursor& cur, std::string& dest, int64_t& budget) {
  uint32_t n = cur.ReadU32();
  std::vector<uint8_t> bytes;
  if (n <= kMaxInfoText) {
    bytes = cur.ReadBytes(n);
  } else {
    LogStr("isize>MAX_SIZE!!");
    uint64_t start = cur.Pos;
    bytes = cur.ReadBytes(kMaxInfoText + 1);
    // The rest of an oversized text is skipped by its declared size, so
    // the walk stays on the chunk structure.
    cur.Pos = start + n;
  }
  const void* zero = bytes.empty() ? nullptr : std::memchr(bytes.data(), 0, bytes.size());
  size_t len = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - bytes.data()) : bytes.size();
  dest.assign(reinterpret_cast<const char*>(bytes.data()), len);
  int64_t used = static_cast<int64_t>(n) + 4;
  budget = used > budget ? 0 : budget - used;
}

}  // namespace

std::string TSf2Riff::BankFileName(const std::string& aFileName) {
  std::string name = aFileName;
  if (LowerExtension(name).empty()) name += ".sf2";
  return LowerExtension(name) == ".sf2" ? Sys().ExpandFullPath(name) : name;
}

TSf2Riff::TSf2Riff(const std::string& aFileName) : Store(std::make_unique<TSf2Storage>()) {
  FileName = BankFileName(aFileName);
  if (LowerExtension(FileName) == ".sf2") {
    {
      std::unique_ptr<ByteStream> file = OpenFileStream(FileName);
      ReadRiff(*file);
    }  // the file is closed here
    if (FileType != kSf2Unknown) return;
  }
  ErrorBox("Unknown file format: " + FileName);
  FileType = kSf2Unknown;
}

TSf2Riff::TSf2Riff(std::unique_ptr<ByteStream> stream, const std::string& displayName)
    : Store(std::make_unique<TSf2Storage>()) {
  FileName = displayName;
  Store->Stream = std::move(stream);
  if (Store->Stream) {
    ReadRiff(*Store->Stream);
    if (FileType != kSf2Unknown) return;
  }
  ErrorBox("Unknown file format: " + FileName);
  FileType = kSf2Unknown;
}

// Zones, modulators, samples and their data are held by `Store`.
TSf2Riff::~TSf2Riff() = default;

void TSf2Riff::ReadRiff(ByteStream& in) {
  FaultSitePoint(FaultSite::BankReader);
  TRiffCursor cur(in);
  if (!cur.ReadId("RIFF")) {
    FileType = kSf2Unknown;
    return;
  }
  cur.ReadU32();  // RIFF size, not used
  if (!cur.ReadId("sfbk") || !cur.ReadId("LIST")) return;
  uint32_t infoSize = cur.ReadU32();
  if (!cur.ReadId("INFO")) return;

  int64_t budget = static_cast<int64_t>(infoSize) - 4;
  std::string scratch;
  while (budget > 0 && !cur.AtEnd()) {
    char id[4];
    cur.ReadRawId(id);
    budget -= 4;
    auto is = [&id](const char* s) { return std::memcmp(id, s, 4) == 0; };
    if (is("ifil") || is("iver")) {
      cur.ReadU32();  // size, not used
      uint8_t v[4] = {0, 0, 0, 0};
      cur.Read(v, 4);
      sfVersion& dest = is("ifil") ? ifil : iver;
      dest.wMajor = static_cast<uint16_t>(v[0] | (v[1] << 8));
      dest.wMinor = static_cast<uint16_t>(v[2] | (v[3] << 8));
      budget -= 8;
    } else if (is("isng")) {
      ReadInfoText(cur, ISNG, budget);
    } else if (is("INAM")) {
      ReadInfoText(cur, INAM, budget);
    } else if (is("IPRD")) {
      ReadInfoText(cur, IPRD, budget);
    } else if (is("ISFT")) {
      ReadInfoText(cur, ISFT, budget);
    } else if (is("ICOP")) {
      ReadInfoText(cur, ICOP, budget);
    } else if (is("irom")) {
      ReadInfoText(cur, IROM, budget);
    } else if (is("ICRD")) {
      ReadInfoText(cur, ICRD, budget);
    } else if (is("ICMT")) {
      ReadInfoText(cur, ICMT, budget);
    } else if (is("IENG")) {
      ReadInfoText(cur, IENG, budget);
    } else if (is("IKEY")) {
      ReadInfoText(cur, IKEY, budget);
    } else {
      ReadInfoText(cur, scratch, budget);
    }
  }
  FileType = kSf2Bank;

  // Sample data: only their place is kept.
  if (cur.ReadId("LIST")) {
    cur.ReadU32();
    if (cur.ReadId("sdta") && cur.ReadId("smpl")) {
      uint32_t n = cur.ReadU32();
      SampleFPos = static_cast<uint32_t>(cur.Pos);
      SampleChunkSize = n;
      cur.Skip(n);
      if (ifil.wMajor == 2 && ifil.wMinor == 4) {
        if (!cur.ReadId("sm24")) {
          PlainBox("SF2: No sm24 sub-chunk!!!");
          cur.Back(4);
        } else {
          uint32_t m = cur.ReadU32();
          if (m != n / 2 && m != n / 2 + 1) PlainBox("SF2: Aargghhh!!!");
          cur.Skip(m);
        }
      }
    }
  }

  if (!cur.ReadId("LIST")) {
    ErrorBox("Error in file " + FileName);
    FileType = kSf2Unknown;
    return;
  }
  TSf2RawTables raw;
  uint32_t pdtaSize = cur.ReadU32();
  if (cur.ReadId("pdta")) {
    budget = static_cast<int64_t>(pdtaSize) - 4;
    while (budget > 0) {
      char id[4];
      cur.ReadRawId(id);
      int64_t n = cur.ReadU32();
      budget -= 8;
      if (n > budget) {
        n = std::max<int64_t>(budget, 0);
        budget = 0;
      } else {
        budget -= n;
      }
      int table = -1;
      for (int t = 0; t < kPdtaTables; ++t)
        if (std::memcmp(id, kPdtaIds[t], 4) == 0) table = t;
      if (table < 0) break;
      raw.SetTable(table, cur.ReadBytes(static_cast<uint64_t>(n)));
    }
  }
  TablesEnd = cur.Pos;
  numPresets = std::max(raw.Count[tPhdr] - 1, 0);
  numInsts = std::max(raw.Count[tInst] - 1, 0);
  numSmpls = raw.Count[tShdr];
  FillPresetPool(raw);
}

}  // namespace vstklm
