// Builds SoundFont 2 bank files in memory or on disk from a description.
//
// Three levels, each editable before the next is made:
//   1. `Bank`: presets, instruments, zones (generators and modulators as
//      written, global zones included), samples with loops and rates, INFO
//      texts, version 2.01 or 2.04 with an optional sm24 chunk.
//   2. `PdtaTables`: the nine pdta record tables, terminal records
//      included, as `MakePdta` derives them from a bank. Tests edit them to
//      make indices run backwards or past their tables.
//   3. `Chunk`: the RIFF tree (`MakeRiff`). Tests rename, drop, insert or
//      reorder chunks, or give a chunk a declared size other than its data.
// `Serialize` turns a tree into bytes; `BuildBank` does all three steps.
// Cut files are made by shortening the bytes.
//
// Example: one preset playing one looped sample.
//   Bank b;
//   Sample& s = b.Samples.emplace_back();
//   s.Name = "sine"; s.Points = MakeSine(1000, 100); s.LoopStart = 100; s.LoopEnd = 900;
//   b.Instruments.push_back({"inst", {Zone{{Gen(sfgen::sampleModes, 1), Gen(sfgen::sampleID, 0)}}}});
//   b.Presets.push_back({"Piano", 0, 0, {Zone{{Gen(sfgen::instrument, 0)}}}});
//   std::vector<uint8_t> bytes = BuildBank(b);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "soundfont/GeneratorLimits.h"  // generator numbers (sfgen::...)

namespace vstklm::bankwriter {

/// One generator record: operator and raw 2-byte amount.
struct Generator {
  uint16_t Oper = 0;
  uint16_t Amount = 0;
};
/// A generator with a signed amount.
Generator Gen(uint16_t oper, int16_t amount);
/// A keyRange or velRange generator (low byte lo, high byte hi).
Generator Range(uint16_t oper, uint8_t lo, uint8_t hi);

/// One modulator record as stored.
struct Modulator {
  uint16_t SrcOper = 0;
  uint16_t DestOper = 0;
  int16_t Amount = 0;
  uint16_t AmtSrcOper = 0;
  uint16_t TransOper = 0;
};

/// A modulator source operator: index (controller number when `cc`),
/// type 0 linear, 1 concave, 2 convex, 3 switch; direction 1 = max to min;
/// polarity 1 = bipolar.
uint16_t ModSource(uint8_t index, bool cc = false, uint8_t type = 0, bool negative = false,
                   bool bipolar = false);

/// One zone: its generator and modulator records in file order. The writer
/// adds nothing: a preset zone that should play names its instrument last,
/// an instrument zone its sample last; a zone without them first in the
/// list is a global zone.
struct Zone {
  Zone() = default;
  Zone(std::vector<Generator> gens, std::vector<Modulator> mods = {})
      : Gens(std::move(gens)), Mods(std::move(mods)) {}
  std::vector<Generator> Gens;
  std::vector<Modulator> Mods;
};

struct Instrument {
  std::string Name;
  std::vector<Zone> Zones;
};

struct Preset {
  std::string Name;
  uint16_t Program = 0;
  uint16_t BankNumber = 0;
  std::vector<Zone> Zones;
  uint32_t Library = 0;
  uint32_t Genre = 0;
  uint32_t Morphology = 0;
};

/// One sample: its points and header fields. Loop points are counted from
/// the sample's first point; the writer stores them as absolute positions.
struct Sample {
  std::string Name;
  std::vector<int16_t> Points;
  uint32_t LoopStart = 0;
  uint32_t LoopEnd = 0;
  uint32_t SampleRate = 44100;
  uint8_t OriginalKey = 60;
  int8_t Correction = 0;
  uint16_t Link = 0;
  uint16_t Type = 1;  ///< 1 mono, 2 right, 4 left, 8 linked, 0x8000 ROM
  /// Low bytes of 24-bit points for sm24 (zeros when shorter).
  std::vector<uint8_t> Low24;
};

/// An INFO sub-chunk: id and text. The text is written with a terminating
/// zero byte and padded to an even size unless `Raw`, which writes the
/// bytes exactly as given.
struct InfoText {
  std::string Id;
  std::string Text;
  bool Raw = false;
};

struct Bank {
  uint16_t VersionMajor = 2;
  uint16_t VersionMinor = 1;
  std::string Engine = "EMU8000";
  std::string Name = "Test bank";
  /// Further INFO sub-chunks, after ifil, isng and INAM.
  std::vector<InfoText> Info;
  /// Write an sm24 chunk after smpl (normally with version 2.04).
  bool WithSm24 = false;
  /// Zero points after each sample (the format asks for at least 46).
  uint32_t PadPoints = 46;
  std::vector<Preset> Presets;
  std::vector<Instrument> Instruments;
  std::vector<Sample> Samples;
};

// ---- Level 2: the pdta tables ----------------------------------------------

struct PresetHeader {
  std::string Name;
  uint16_t Program = 0;
  uint16_t BankNumber = 0;
  uint16_t BagIndex = 0;
  uint32_t Library = 0;
  uint32_t Genre = 0;
  uint32_t Morphology = 0;
};
struct BagRecord {
  uint16_t GenIndex = 0;
  uint16_t ModIndex = 0;
};
struct InstrumentHeader {
  std::string Name;
  uint16_t BagIndex = 0;
};
struct SampleHeader {
  std::string Name;
  uint32_t Start = 0;
  uint32_t End = 0;
  uint32_t StartLoop = 0;
  uint32_t EndLoop = 0;
  uint32_t SampleRate = 0;
  uint8_t OriginalKey = 0;
  int8_t Correction = 0;
  uint16_t Link = 0;
  uint16_t Type = 0;
};

/// The nine pdta tables, terminal records included.
struct PdtaTables {
  std::vector<PresetHeader> Phdr;
  std::vector<BagRecord> Pbag;
  std::vector<Modulator> Pmod;
  std::vector<Generator> Pgen;
  std::vector<InstrumentHeader> Inst;
  std::vector<BagRecord> Ibag;
  std::vector<Modulator> Imod;
  std::vector<Generator> Igen;
  std::vector<SampleHeader> Shdr;
};

/// The tables of a bank, with sample positions as `SampleData` lays them.
PdtaTables MakePdta(const Bank& bank);
/// The smpl data: every sample's points followed by the bank's pad points.
std::vector<int16_t> SampleData(const Bank& bank);

// ---- Level 3: the RIFF tree ------------------------------------------------

/// A RIFF chunk. A list ("RIFF" or "LIST") has a list type and children;
/// any other chunk has data. `DeclaredSize` replaces the size written in
/// the header (the data are written as they are). An odd-sized chunk gets
/// a pad byte unless `NoPad`.
struct Chunk {
  std::string Id;
  std::string ListType;
  std::vector<uint8_t> Data;
  std::vector<Chunk> Children;
  std::optional<uint32_t> DeclaredSize;
  bool NoPad = false;

  bool IsList() const { return Id == "RIFF" || Id == "LIST"; }
  /// First child with this id, or (for lists) this list type; null if none.
  Chunk* Find(const std::string& idOrListType);
  /// Index of that child, or -1.
  int IndexOf(const std::string& idOrListType) const;
};

/// A data chunk.
Chunk DataChunk(const std::string& id, std::vector<uint8_t> data);
/// A LIST chunk with children.
Chunk ListChunk(const std::string& listType, std::vector<Chunk> children);

/// The pdta record tables as bytes of their sub-chunks, in file order.
std::vector<Chunk> PdtaChunks(const PdtaTables& tables);
/// The whole RIFF tree of a bank: RIFF sfbk with the INFO, sdta and pdta
/// lists. The second form takes edited tables.
Chunk MakeRiff(const Bank& bank);
Chunk MakeRiff(const Bank& bank, const PdtaTables& tables);

/// The bytes of a chunk tree.
std::vector<uint8_t> Serialize(const Chunk& chunk);
/// `Serialize(MakeRiff(bank))`.
std::vector<uint8_t> BuildBank(const Bank& bank);
/// Writes bytes to a file; answers false when it cannot.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
/// Builds the bank and writes it to `path`.
bool WriteBank(const Bank& bank, const std::string& path);

// ---- Helpers ---------------------------------------------------------------

/// `count` points of a sine wave with `period` points, amplitude 16000.
std::vector<int16_t> MakeSine(size_t count, double period, double amplitude = 16000.0);

}  // namespace vstklm::bankwriter
