// Building the sample, instrument and preset tables from the raw pdta
// tables, and sorting the presets.
//
// Indices in the file are never followed outside their tables. Bag,
// generator and modulator ranges are handed out in increasing order: a
// range that runs backwards or begins inside one already given to an
// earlier preset, instrument or zone is taken as empty, and a zone's
// records are cut to those of its preset or instrument. Well-formed files
// never meet these rules; they bound the work and memory of building by
// the size of the tables, and keep a broken index from spoiling the
// presets and instruments after it.
#include <algorithm>
#include <vector>

#include "platform/Log.h"
#include "soundfont/BankStorage.h"
#include "soundfont/GeneratorQuantise.h"
#include "soundfont/RawTables.h"
#include "soundfont/Sf2Riff.h"

namespace vstklm {

namespace {

/// Most modulators a zone keeps after the destination test and the
/// duplicate removal; further distinct ones are ignored.
constexpr size_t kMaxZoneModulators = 101;
constexpr uint8_t kSampleTypeRomAbove = 200;

/// A half-open range of records [First, First + Count).
struct TRange {
  int32_t First = 0;
  int32_t Count = 0;
};

/// The generator and modulator records of the zones of one kind (preset or
/// instrument), handed out in increasing order.
///
/// A preset or instrument owns the records from its first bag's indices up
/// to those of the bag after its last zone; a zone reads its own bag's
/// records within those of its owner. So a broken index in one bag can cost
/// its own preset or instrument its records, but not the ones after it.
class TRecordRanges {
public:
  TRecordRanges(const TSf2RawTables& raw, int bagTable, int genTable, int modTable)
      : Raw(raw), BagTable(bagTable), GenTable(genTable), ModTable(modTable) {}

  /// Bags [0, LastBag) are zone bags; LastBag is the terminal bag.
  int32_t LastBag() const { return Raw.Count[BagTable] - 1; }

  /// Whether the bags [lo, hi) of one preset or instrument (hi <= LastBag)
  /// are still free; takes them, and the records they own, when so.
  bool TakeBags(int32_t lo, int32_t hi) {
    if (lo < BagMark || hi <= lo) return false;
    BagMark = hi;
    OwnerGens = Own(Raw.Bag(BagTable, lo).GenNdx, Raw.Bag(BagTable, hi).GenNdx, Raw.Count[GenTable] - 1, OwnerGenMark);
    OwnerMods = Own(Raw.Bag(BagTable, lo).ModNdx, Raw.Bag(BagTable, hi).ModNdx, Raw.Count[ModTable], OwnerModMark);
    return true;
  }

  /// Generator records of bag b of the current owner: up to the next bag's
  /// first record, never the terminal record or beyond. Charged when `take`.
  TRange Generators(int32_t b, bool take) {
    TRange r;
    if (b < 0 || b >= LastBag()) return r;
    r = Within(Raw.Bag(BagTable, b).GenNdx, Raw.Bag(BagTable, b + 1).GenNdx, OwnerGens, GenMark);
    if (take && r.Count > 0) GenMark = r.First + r.Count;
    return r;
  }

  /// Modulator records of bag b of the current owner. `pastTable` tells
  /// that the bag names modulators but its first index lies past the table.
  TRange Modulators(int32_t b, bool& pastTable) {
    TRange r;
    pastTable = false;
    if (b < 0 || b >= LastBag()) return r;
    int32_t m0 = Raw.Bag(BagTable, b).ModNdx;
    int32_t m1 = Raw.Bag(BagTable, b + 1).ModNdx;
    if (m1 > m0 && m0 >= Raw.Count[ModTable]) {
      pastTable = true;
      return r;
    }
    r = Within(m0, m1, OwnerMods, ModMark);
    if (r.Count > 0) ModMark = r.First + r.Count;
    return r;
  }

  const TSf2RawTables& Raw;
  const int BagTable, GenTable, ModTable;

private:
  /// The records [first, next) of an owner, cut at `limit`; empty when they
  /// run backwards or begin inside an earlier owner's records.
  static TRange Own(int32_t first, int32_t next, int32_t limit, int32_t& mark) {
    TRange r;
    int32_t end = std::min(next, std::max(limit, 0));
    if (first < mark || end <= first) return r;
    r.First = first;
    r.Count = end - first;
    mark = end;
    return r;
  }
  /// The records [first, next) of a zone within its owner's; empty when they
  /// run backwards or begin inside records already handed out.
  static TRange Within(int32_t first, int32_t next, TRange owner, int32_t mark) {
    TRange r;
    int32_t lo = std::max(first, owner.First);
    int32_t hi = std::min(next, owner.First + owner.Count);
    if (first < mark || hi <= lo) return r;
    r.First = lo;
    r.Count = hi - lo;
    return r;
  }

  int32_t BagMark = 0, GenMark = 0, ModMark = 0;
  int32_t OwnerGenMark = 0, OwnerModMark = 0;
  TRange OwnerGens, OwnerMods;
};

/// Gathers the modulators of one zone: records with a link or unknown
/// destination are skipped, and a record with the source, destination and
/// amount source of an earlier one replaces it (moving to the end).
std::vector<TRawModulator> GatherModulators(const TSf2RawTables& raw, int modTable, TRange r) {
  std::vector<TRawModulator> list;
  int32_t end = std::min(r.First + r.Count, raw.Count[modTable]);
  for (int32_t i = r.First; i < end; ++i) {
    TRawModulator m = raw.Mod(modTable, i);
    if (m.DestOper >= kGenSlots) continue;
    auto same = std::find_if(list.begin(), list.end(), [&m](const TRawModulator& o) {
      return o.SrcOper == m.SrcOper && o.DestOper == m.DestOper && o.AmtSrcOper == m.AmtSrcOper;
    });
    if (same != list.end())
      list.erase(same);
    else if (list.size() >= kMaxZoneModulators)
      continue;
    list.push_back(m);
  }
  return list;
}

TCCModulator DecodeModulator(const TRawModulator& m) {
  TCCModulator d{};
  d.Amount = m.Amount;
  d.GenOp = static_cast<uint8_t>(m.DestOper & 0xFF);
  TModSourceCode s1 = DecodeModSource(m.SrcOper);
  TModSourceCode s2 = DecodeModSource(m.AmtSrcOper);
  d.Source1 = s1.Source;
  d.Curve1 = s1.Curve;
  d.Source2 = s2.Source;
  d.Curve2 = s2.Curve;
  // A velocity switch on a positive velocity-to-cutoff modulator is dropped.
  if (d.Amount > 0 && d.Source1 == 2 && d.GenOp == 8 && d.Curve1 == 1 && d.Source2 == 2 && d.Curve2 == 13) {
    d.Source2 = 0;
    d.Curve2 = 0;
  }
  return d;
}

/// Whether any generator record of the range is `oper`.
bool RangeHasGenerator(const TSf2RawTables& raw, int genTable, TRange r, uint16_t oper) {
  for (int32_t i = r.First; i < r.First + r.Count; ++i)
    if (raw.Gen(genTable, i).Oper == oper) return true;
  return false;
}

/// Reads and decodes the modulators `r` of the zone at bag b. Answers the
/// decoded array (kept in `pool`, owned by the bank) and its length.
TCCModulator* ReadZoneModulators(const TSf2RawTables& raw, const TRecordRanges& ranges, int32_t b, TRange r,
                                 bool presetForm, std::vector<std::unique_ptr<TCCModulator[]>>& pool,
                                 size_t& count) {
  count = 0;
  if (b >= raw.Count[ranges.BagTable]) {
    LogStr(presetForm ? "nPBAG too small" : "nIBAG too small");
    return nullptr;
  }
  std::vector<TRawModulator> list = GatherModulators(raw, ranges.ModTable, r);
  if (list.empty()) return nullptr;
  auto mods = std::make_unique<TCCModulator[]>(list.size());
  for (size_t i = 0; i < list.size(); ++i) mods[i] = DecodeModulator(list[i]);
  count = list.size();
  pool.push_back(std::move(mods));
  return pool.back().get();
}

}  // namespace

void TSf2Riff::FillPresetPool(TSf2RawTables& raw) {
  if (raw.Present[tShdr]) FillSampleTable(raw);
  Store->Presets.assign(static_cast<size_t>(numPresets), RPresetData{});
  Presets = Store->Presets.empty() ? nullptr : Store->Presets.data();
  FillInstrumentTable(raw);
  FillPresets(raw);
  SortPresets();
  // The raw tables are released by the caller, which owns them.
}

void TSf2Riff::FillSampleTable(const TSf2RawTables& raw) {
  Store->Samples.assign(static_cast<size_t>(numSmpls), RSampleData{});
  Store->Waves.clear();
  Store->Waves.resize(static_cast<size_t>(numSmpls));
  Store->Loaded = std::make_unique<std::atomic<bool>[]>(static_cast<size_t>(numSmpls));
  AllSamples = Store->Samples.empty() ? nullptr : Store->Samples.data();
  // Sample windows are kept inside the smpl data.
  const int64_t smplPoints = SampleChunkSize / 2;
  for (int32_t i = 0; i + 1 < numSmpls; ++i) {
    const uint8_t* p = raw.Rec(tShdr, i);
    RSampleData& s = Store->Samples[static_cast<size_t>(i)];
    int64_t start = TSf2RawTables::U32(p + 20);
    int64_t end = TSf2RawTables::U32(p + 24);
    int64_t startLoop = TSf2RawTables::U32(p + 28);
    int64_t endLoop = TSf2RawTables::U32(p + 32);
    uint16_t type = TSf2RawTables::U16(p + 44);
    bool rom = type > kSampleTypeRomAbove;
    s.Indx = static_cast<uint16_t>(i);
    s.Name = TSf2RawTables::Name20(p);
    if (rom) {
      // ROM data are not in the file; the window is counted from the start
      // of the smpl data, where such a sample would be read.
      int64_t n = end >= start ? end - start : 0;
      s.NumSamples = static_cast<uint32_t>(std::min(n, smplPoints));
      continue;
    }
    end = std::min(end, smplPoints);
    if (start > end) start = end;
    s.NumSamples = static_cast<uint32_t>(end - start);
    s.FileOfs = static_cast<uint32_t>(start);
    if (startLoop >= start && startLoop <= end - 10 && endLoop > start && endLoop <= end) {
      s.Startloop = static_cast<uint32_t>(startLoop - start);
      s.Endloop = static_cast<uint32_t>(endLoop - start);
      if (s.Startloop > s.Endloop) s.Startloop = s.Endloop = 0;
    }
    s.SampleRate = TSf2RawTables::U32(p + 36);
    s.OriginalKey = p[40];
    s.Correction = static_cast<int8_t>(p[41]);
  }
}

void TSf2Riff::FillInstrumentTable(const TSf2RawTables& raw) {
  Store->Insts.assign(static_cast<size_t>(numInsts), RInstData{});
  Insts = Store->Insts.empty() ? nullptr : Store->Insts.data();
  TRecordRanges ranges(raw, tIbag, tIgen, tImod);
  const int32_t lastBag = ranges.LastBag();

  for (int32_t i = 0; i < numInsts; ++i) {
    RInstData& inst = Store->Insts[static_cast<size_t>(i)];
    const uint8_t* rec = raw.Rec(tInst, i);
    inst.Indx = static_cast<uint16_t>(i);
    inst.Name = TSf2RawTables::Name20(rec);
    int32_t lo = TSf2RawTables::U16(rec + 20);
    int32_t hi = TSf2RawTables::U16(raw.Rec(tInst, i + 1) + 20);

    bool global = false;
    int32_t fileZones = 0;
    if (hi != lo) {
      if (lo >= lastBag) continue;  // no zones at all
      hi = std::min(hi, lastBag);
      if (ranges.TakeBags(lo, hi)) {
        fileZones = hi - lo;
        TRange first = ranges.Generators(lo, false);
        global = !RangeHasGenerator(raw, tIgen, first, sfgen::sampleID);
      }
    }
    int32_t zones = fileZones + (global ? 0 : 1);
    inst.numSplits = static_cast<uint16_t>(zones);
    Store->InstZones.push_back(std::make_unique<RInstGenList[]>(static_cast<size_t>(zones)));
    inst.SplitIGENs = Store->InstZones.back().get();

    for (int32_t z = global ? 0 : 1, b = lo; z < zones; ++z, ++b) {
      RInstGenList& zone = inst.SplitIGENs[z];
      TRange gens = ranges.Generators(b, true);
      int dropped = 0;
      for (int32_t g = gens.First; g < gens.First + gens.Count; ++g) {
        TRawGenerator gen = raw.Gen(tIgen, g);
        uint16_t oper = gen.Oper;
        int16_t amount = gen.Amount;
        if (oper >= kGenSlots) {
          ++dropped;
          continue;
        }
        if (oper == sfgen::sampleID) {
          if (static_cast<int32_t>(static_cast<uint16_t>(amount)) >= numSmpls - 1) {
            ++dropped;
            continue;
          }
          zone.Sample = &Store->Samples[static_cast<uint16_t>(amount)];
        } else if (oper == sfgen::velRange) {
          uint8_t vlo = static_cast<uint8_t>(amount & 0xFF);
          uint8_t vhi = static_cast<uint8_t>((static_cast<uint16_t>(amount) >> 8) & 0xFF);
          if (vhi > 127) vhi = 127;
          if (vlo == 0 && vhi == 127) {
            ++dropped;
            continue;
          }
          amount = static_cast<int16_t>(vlo | (vhi << 8));
        } else if (IsLoopOffsetGenerator(oper) && amount == 0) {
          ++dropped;
          continue;
        } else {
          amount = QuantiseGenerator(oper, amount);
        }
        RGenSlot& slot = zone.Gens[oper];
        if (slot.Defined) ++dropped;
        slot.Defined = 1;
        slot.Value = amount;
      }
      zone.numGens = static_cast<uint8_t>(std::max(gens.Count - dropped, 0));

      bool modsPastTable = false;
      TRange mods = ranges.Modulators(b, modsPastTable);
      if (modsPastTable) LogStr("nPMOD too small");
      if (mods.Count > 0) {
        size_t count = 0;
        zone.Mods = ReadZoneModulators(raw, ranges, b, mods, false, Store->Modulators, count);
        zone.numMods = static_cast<uint8_t>(count);
      }
    }
  }
}

void TSf2Riff::FillPresets(const TSf2RawTables& raw) {
  TRecordRanges ranges(raw, tPbag, tPgen, tPmod);
  const int32_t lastBag = ranges.LastBag();

  for (int32_t i = 0; i < numPresets; ++i) {
    RPresetData& pre = Store->Presets[static_cast<size_t>(i)];
    const uint8_t* rec = raw.Rec(tPhdr, i);
    uint16_t wPreset = TSf2RawTables::U16(rec + 20);
    uint16_t wBank = TSf2RawTables::U16(rec + 22);
    pre.Riff = this;
    pre.Preset = static_cast<uint8_t>(wPreset & 0xFF);
    pre.Bank = wBank <= 255 ? static_cast<uint8_t>(wBank) : static_cast<uint8_t>((wBank >> 7) & 0xFF);
    pre.Name = TSf2RawTables::Name20(rec);
    int32_t lo = TSf2RawTables::U16(rec + 24);
    int32_t hi = TSf2RawTables::U16(raw.Rec(tPhdr, i + 1) + 24);

    bool global = false;
    int32_t fileZones = 0;
    if (hi != lo) {
      if (lo + 1 >= raw.Count[tPbag]) {
        LogStr("PBAG too small");
        break;
      }
      hi = std::min(hi, lastBag);
      if (ranges.TakeBags(lo, hi)) {
        fileZones = hi - lo;
        TRange first = ranges.Generators(lo, false);
        global = !RangeHasGenerator(raw, tPgen, first, sfgen::instrument);
      }
    }
    // A preset without zones in the file (or whose bags cannot be followed)
    // keeps one empty global zone and plays nothing.
    int32_t zones = fileZones + (global ? 0 : 1);
    pre.numSplits = static_cast<uint16_t>(zones);
    Store->PresetZones.push_back(std::make_unique<RPresetGenList[]>(static_cast<size_t>(zones)));
    pre.SplitPGENs = Store->PresetZones.back().get();

    for (int32_t z = global ? 0 : 1, b = lo; z < zones; ++z, ++b) {
      RPresetGenList& zone = pre.SplitPGENs[z];
      zone.KeyLo = 0;
      zone.KeyHi = 127;
      zone.VelLo = 0;
      zone.VelHi = 127;
      TRange gens = ranges.Generators(b, true);
      int32_t dropped = 0;
      for (int32_t g = gens.First; g < gens.First + gens.Count; ++g) {
        TRawGenerator gen = raw.Gen(tPgen, g);
        if (gen.Oper >= kGenSlots ||
            (gen.Oper != sfgen::instrument && gen.Amount == GeneratorLimits[gen.Oper].Default)) {
          ++dropped;
          continue;
        }
        zone.Gens[gen.Oper].Defined = 1;
        zone.Gens[gen.Oper].Value = gen.Amount;
      }
      zone.numGens = static_cast<uint16_t>(std::max(gens.Count - dropped, 0));

      bool modsPastTable = false;
      TRange mods = ranges.Modulators(b, modsPastTable);
      if (modsPastTable) LogStr("nPMOD too small");
      if (mods.Count > 0) {
        size_t count = 0;
        zone.Mods = ReadZoneModulators(raw, ranges, b, mods, true, Store->Modulators, count);
        zone.numMods = static_cast<uint16_t>(count);
      }
      if (zone.Gens[sfgen::keyRange].Defined) {
        uint16_t v = static_cast<uint16_t>(zone.Gens[sfgen::keyRange].Value);
        zone.KeyLo = static_cast<uint8_t>(v & 0xFF);
        zone.KeyHi = static_cast<uint8_t>(v >> 8);
      }
      if (zone.Gens[sfgen::velRange].Defined) {
        uint16_t v = static_cast<uint16_t>(zone.Gens[sfgen::velRange].Value);
        zone.VelLo = static_cast<uint8_t>(v & 0xFF);
        zone.VelHi = static_cast<uint8_t>(v >> 8);
      }
      RGenSlot& instSlot = zone.Gens[sfgen::instrument];
      uint16_t instIndex = static_cast<uint16_t>(instSlot.Value);
      if (z > 0 && instSlot.Defined && instIndex < numInsts) {
        zone.Inst = &Store->Insts[instIndex];
      } else {
        instSlot.Defined = 0;
        zone.Inst = nullptr;
      }
    }
  }
}

void TSf2Riff::SortPresets() {
  // By bank, then program; presets with equal numbers keep their file
  // order. Banks above 128 follow bank 128.
  std::stable_sort(Store->Presets.begin(), Store->Presets.end(), [](const RPresetData& a, const RPresetData& b) {
    return a.Bank != b.Bank ? a.Bank < b.Bank : a.Preset < b.Preset;
  });
}

}  // namespace vstklm
