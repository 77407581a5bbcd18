#include "tools/bankwriter/BankWriter.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace vstklm::bankwriter {

namespace {

constexpr double kTwoPi = 6.283185307179586;

void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>((v >> (8 * i)) & 0xFF));
}
/// A 4-character id: cut or padded with spaces.
void PutId(std::vector<uint8_t>& out, const std::string& id) {
  for (size_t i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(i < id.size() ? id[i] : ' '));
}
/// A fixed 20-byte name, zero-padded (a 20-character name has no zero).
void PutName20(std::vector<uint8_t>& out, const std::string& name) {
  for (size_t i = 0; i < 20; ++i) out.push_back(static_cast<uint8_t>(i < name.size() ? name[i] : 0));
}
void PutMod(std::vector<uint8_t>& out, const Modulator& m) {
  PutU16(out, m.SrcOper);
  PutU16(out, m.DestOper);
  PutU16(out, static_cast<uint16_t>(m.Amount));
  PutU16(out, m.AmtSrcOper);
  PutU16(out, m.TransOper);
}
void PutGen(std::vector<uint8_t>& out, const Generator& g) {
  PutU16(out, g.Oper);
  PutU16(out, g.Amount);
}
void PutBag(std::vector<uint8_t>& out, const BagRecord& b) {
  PutU16(out, b.GenIndex);
  PutU16(out, b.ModIndex);
}

std::vector<uint8_t> TextData(const std::string& text) {
  std::vector<uint8_t> d(text.begin(), text.end());
  d.push_back(0);
  if (d.size() % 2) d.push_back(0);
  return d;
}

std::vector<uint8_t> VersionData(uint16_t major, uint16_t minor) {
  std::vector<uint8_t> d;
  PutU16(d, major);
  PutU16(d, minor);
  return d;
}

/// Appends the zones' bags, generators and modulators to the tables.
void AddZones(const std::vector<Zone>& zones, std::vector<BagRecord>& bags, std::vector<Generator>& gens,
              std::vector<Modulator>& mods) {
  for (const Zone& z : zones) {
    bags.push_back({static_cast<uint16_t>(gens.size()), static_cast<uint16_t>(mods.size())});
    gens.insert(gens.end(), z.Gens.begin(), z.Gens.end());
    mods.insert(mods.end(), z.Mods.begin(), z.Mods.end());
  }
}

}  // namespace

Generator Gen(uint16_t oper, int16_t amount) { return {oper, static_cast<uint16_t>(amount)}; }

Generator Range(uint16_t oper, uint8_t lo, uint8_t hi) {
  return {oper, static_cast<uint16_t>(lo | (hi << 8))};
}

uint16_t ModSource(uint8_t index, bool cc, uint8_t type, bool negative, bool bipolar) {
  return static_cast<uint16_t>((index & 0x7F) | (cc ? 0x80 : 0) | (negative ? 0x100 : 0) |
                               (bipolar ? 0x200 : 0) | ((type & 0x3F) << 10));
}

Chunk* Chunk::Find(const std::string& idOrListType) {
  int i = IndexOf(idOrListType);
  return i < 0 ? nullptr : &Children[static_cast<size_t>(i)];
}

int Chunk::IndexOf(const std::string& idOrListType) const {
  for (size_t i = 0; i < Children.size(); ++i) {
    const Chunk& c = Children[i];
    if (c.IsList() ? c.ListType == idOrListType : c.Id == idOrListType) return static_cast<int>(i);
  }
  return -1;
}

Chunk DataChunk(const std::string& id, std::vector<uint8_t> data) {
  Chunk c;
  c.Id = id;
  c.Data = std::move(data);
  return c;
}

Chunk ListChunk(const std::string& listType, std::vector<Chunk> children) {
  Chunk c;
  c.Id = "LIST";
  c.ListType = listType;
  c.Children = std::move(children);
  return c;
}

std::vector<int16_t> SampleData(const Bank& bank) {
  std::vector<int16_t> out;
  for (const Sample& s : bank.Samples) {
    out.insert(out.end(), s.Points.begin(), s.Points.end());
    out.insert(out.end(), bank.PadPoints, 0);
  }
  return out;
}

PdtaTables MakePdta(const Bank& bank) {
  PdtaTables t;
  for (const Preset& p : bank.Presets) {
    t.Phdr.push_back({p.Name, p.Program, p.BankNumber, static_cast<uint16_t>(t.Pbag.size()), p.Library,
                      p.Genre, p.Morphology});
    AddZones(p.Zones, t.Pbag, t.Pgen, t.Pmod);
  }
  t.Phdr.push_back({"EOP", 0, 0, static_cast<uint16_t>(t.Pbag.size()), 0, 0, 0});
  t.Pbag.push_back({static_cast<uint16_t>(t.Pgen.size()), static_cast<uint16_t>(t.Pmod.size())});
  t.Pgen.push_back({});
  t.Pmod.push_back({});

  for (const Instrument& inst : bank.Instruments) {
    t.Inst.push_back({inst.Name, static_cast<uint16_t>(t.Ibag.size())});
    AddZones(inst.Zones, t.Ibag, t.Igen, t.Imod);
  }
  t.Inst.push_back({"EOI", static_cast<uint16_t>(t.Ibag.size())});
  t.Ibag.push_back({static_cast<uint16_t>(t.Igen.size()), static_cast<uint16_t>(t.Imod.size())});
  t.Igen.push_back({});
  t.Imod.push_back({});

  uint32_t pos = 0;
  for (const Sample& s : bank.Samples) {
    SampleHeader h;
    h.Name = s.Name;
    h.Start = pos;
    h.End = pos + static_cast<uint32_t>(s.Points.size());
    h.StartLoop = pos + s.LoopStart;
    h.EndLoop = pos + s.LoopEnd;
    h.SampleRate = s.SampleRate;
    h.OriginalKey = s.OriginalKey;
    h.Correction = s.Correction;
    h.Link = s.Link;
    h.Type = s.Type;
    t.Shdr.push_back(h);
    pos = h.End + bank.PadPoints;
  }
  t.Shdr.push_back({"EOS", 0, 0, 0, 0, 0, 0, 0, 0, 0});
  return t;
}

std::vector<Chunk> PdtaChunks(const PdtaTables& t) {
  std::vector<uint8_t> phdr, pbag, pmod, pgen, inst, ibag, imod, igen, shdr;
  for (const PresetHeader& h : t.Phdr) {
    PutName20(phdr, h.Name);
    PutU16(phdr, h.Program);
    PutU16(phdr, h.BankNumber);
    PutU16(phdr, h.BagIndex);
    PutU32(phdr, h.Library);
    PutU32(phdr, h.Genre);
    PutU32(phdr, h.Morphology);
  }
  for (const BagRecord& b : t.Pbag) PutBag(pbag, b);
  for (const Modulator& m : t.Pmod) PutMod(pmod, m);
  for (const Generator& g : t.Pgen) PutGen(pgen, g);
  for (const InstrumentHeader& h : t.Inst) {
    PutName20(inst, h.Name);
    PutU16(inst, h.BagIndex);
  }
  for (const BagRecord& b : t.Ibag) PutBag(ibag, b);
  for (const Modulator& m : t.Imod) PutMod(imod, m);
  for (const Generator& g : t.Igen) PutGen(igen, g);
  for (const SampleHeader& h : t.Shdr) {
    PutName20(shdr, h.Name);
    PutU32(shdr, h.Start);
    PutU32(shdr, h.End);
    PutU32(shdr, h.StartLoop);
    PutU32(shdr, h.EndLoop);
    PutU32(shdr, h.SampleRate);
    shdr.push_back(h.OriginalKey);
    shdr.push_back(static_cast<uint8_t>(h.Correction));
    PutU16(shdr, h.Link);
    PutU16(shdr, h.Type);
  }
  return {DataChunk("phdr", std::move(phdr)), DataChunk("pbag", std::move(pbag)),
          DataChunk("pmod", std::move(pmod)), DataChunk("pgen", std::move(pgen)),
          DataChunk("inst", std::move(inst)), DataChunk("ibag", std::move(ibag)),
          DataChunk("imod", std::move(imod)), DataChunk("igen", std::move(igen)),
          DataChunk("shdr", std::move(shdr))};
}

Chunk MakeRiff(const Bank& bank) { return MakeRiff(bank, MakePdta(bank)); }

Chunk MakeRiff(const Bank& bank, const PdtaTables& tables) {
  std::vector<Chunk> info;
  info.push_back(DataChunk("ifil", VersionData(bank.VersionMajor, bank.VersionMinor)));
  info.push_back(DataChunk("isng", TextData(bank.Engine)));
  info.push_back(DataChunk("INAM", TextData(bank.Name)));
  for (const InfoText& t : bank.Info) {
    if (t.Raw)
      info.push_back(DataChunk(t.Id, std::vector<uint8_t>(t.Text.begin(), t.Text.end())));
    else
      info.push_back(DataChunk(t.Id, TextData(t.Text)));
  }

  std::vector<int16_t> points = SampleData(bank);
  std::vector<uint8_t> smpl;
  smpl.reserve(points.size() * 2);
  for (int16_t v : points) PutU16(smpl, static_cast<uint16_t>(v));
  std::vector<Chunk> sdta;
  sdta.push_back(DataChunk("smpl", std::move(smpl)));
  if (bank.WithSm24) {
    std::vector<uint8_t> low;
    for (const Sample& s : bank.Samples) {
      for (size_t i = 0; i < s.Points.size(); ++i) low.push_back(i < s.Low24.size() ? s.Low24[i] : 0);
      low.insert(low.end(), bank.PadPoints, 0);
    }
    if (low.size() % 2) low.push_back(0);
    sdta.push_back(DataChunk("sm24", std::move(low)));
  }

  Chunk riff;
  riff.Id = "RIFF";
  riff.ListType = "sfbk";
  riff.Children.push_back(ListChunk("INFO", std::move(info)));
  riff.Children.push_back(ListChunk("sdta", std::move(sdta)));
  riff.Children.push_back(ListChunk("pdta", PdtaChunks(tables)));
  return riff;
}

namespace {
void SerializeInto(const Chunk& c, std::vector<uint8_t>& out) {
  PutId(out, c.Id);
  size_t sizeAt = out.size();
  PutU32(out, 0);
  size_t bodyAt = out.size();
  if (c.IsList()) {
    PutId(out, c.ListType);
    for (const Chunk& child : c.Children) SerializeInto(child, out);
  } else {
    out.insert(out.end(), c.Data.begin(), c.Data.end());
  }
  uint32_t size = c.DeclaredSize ? *c.DeclaredSize : static_cast<uint32_t>(out.size() - bodyAt);
  for (int i = 0; i < 4; ++i) out[sizeAt + i] = static_cast<uint8_t>((size >> (8 * i)) & 0xFF);
  if (!c.NoPad && (out.size() - bodyAt) % 2) out.push_back(0);
}
}  // namespace

std::vector<uint8_t> Serialize(const Chunk& chunk) {
  std::vector<uint8_t> out;
  SerializeInto(chunk, out);
  return out;
}

std::vector<uint8_t> BuildBank(const Bank& bank) { return Serialize(MakeRiff(bank)); }

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = std::fclose(f) == 0 && ok;
  return ok;
}

bool WriteBank(const Bank& bank, const std::string& path) { return WriteFile(path, BuildBank(bank)); }

std::vector<int16_t> MakeSine(size_t count, double period, double amplitude) {
  std::vector<int16_t> out(count);
  for (size_t i = 0; i < count; ++i)
    out[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(kTwoPi * static_cast<double>(i) / period)));
  return out;
}

}  // namespace vstklm::bankwriter
