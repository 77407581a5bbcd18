// The nine raw pdta tables of a bank under construction, with bounds-safe
// little-endian record access. Internal to the bank's implementation.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "soundfont/Sf2Riff.h"

namespace vstklm {

/// Index of each pdta table in `TSf2RawTables`.
enum TPdtaTable : int {
  tPhdr, tPbag, tPmod, tPgen, tInst, tIbag, tImod, tIgen, tShdr, kPdtaTables
};

/// Four-character ids and record sizes of the pdta tables, in table order.
inline constexpr const char* kPdtaIds[kPdtaTables] = {"phdr", "pbag", "pmod", "pgen", "inst",
                                                      "ibag", "imod", "igen", "shdr"};
inline constexpr int kPdtaRecordSize[kPdtaTables] = {38, 4, 10, 4, 22, 4, 10, 4, 46};

/// One modulator record as stored.
struct TRawModulator {
  uint16_t SrcOper;
  uint16_t DestOper;
  int16_t Amount;
  uint16_t AmtSrcOper;
  uint16_t TransOper;
};

/// One bag record: first generator and first modulator of a zone.
struct TRawBag {
  uint16_t GenNdx;
  uint16_t ModNdx;
};

/// One generator record: operator and 2-byte amount.
struct TRawGenerator {
  uint16_t Oper;
  int16_t Amount;
};

struct TSf2RawTables {
  std::vector<uint8_t> Buf[kPdtaTables];
  bool Present[kPdtaTables] = {};
  /// Records counted per table (see `SetTable`). For phdr and inst this is
  /// the number of records, terminal record included.
  int32_t Count[kPdtaTables] = {};

  /// Takes the bytes read for table `t` and counts its records: bag,
  /// generator and modulator tables hold at most 65535 records; a present
  /// modulator table counts at least one record. The buffer is padded with
  /// zero bytes to cover every record counted.
  void SetTable(int t, std::vector<uint8_t> bytes) {
    int64_t n = static_cast<int64_t>(bytes.size()) / kPdtaRecordSize[t];
    if (t == tPmod || t == tImod) n = std::max<int64_t>(n, 1);
    if (t != tPhdr && t != tInst && t != tShdr) n = std::min<int64_t>(n, 65535);
    n = std::min<int64_t>(n, INT32_MAX / 64);
    size_t need = static_cast<size_t>(n) * kPdtaRecordSize[t];
    if (bytes.size() < need) bytes.resize(need, 0);
    Buf[t] = std::move(bytes);
    Present[t] = true;
    Count[t] = static_cast<int32_t>(n);
  }

  const uint8_t* Rec(int t, int32_t i) const { return Buf[t].data() + static_cast<size_t>(i) * kPdtaRecordSize[t]; }

  static uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
  static uint32_t U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
  }
  /// A stored name: up to 20 bytes, ending at the first zero byte.
  static std::string Name20(const uint8_t* p) {
    const void* z = std::memchr(p, 0, 20);
    size_t len = z ? static_cast<size_t>(static_cast<const uint8_t*>(z) - p) : 20;
    return std::string(reinterpret_cast<const char*>(p), len);
  }

  // Callers keep indices below Count[t].
  TRawBag Bag(int t, int32_t i) const {
    const uint8_t* p = Rec(t, i);
    return {U16(p), U16(p + 2)};
  }
  TRawGenerator Gen(int t, int32_t i) const {
    const uint8_t* p = Rec(t, i);
    return {U16(p), static_cast<int16_t>(U16(p + 2))};
  }
  TRawModulator Mod(int t, int32_t i) const {
    const uint8_t* p = Rec(t, i);
    return {U16(p), U16(p + 2), static_cast<int16_t>(U16(p + 4)), U16(p + 6), U16(p + 8)};
  }
};

}  // namespace vstklm
