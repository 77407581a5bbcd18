// One loaded SoundFont 2 bank: its INFO texts, its preset, instrument and
// sample tables, the preset lookups and the zone queries of voice
// construction.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ByteStream.h"
#include "soundfont/BankRecords.h"
#include "soundfont/DefaultModulators.h"
#include "soundfont/GeneratorLimits.h"
#include "synth/common/CCModulator.h"

namespace vstklm {

struct TSf2Storage;
struct TSf2RawTables;

/// Outcomes of reading a bank (`TSf2Riff::FileType`).
enum : uint8_t {
  kSf2NotSoundFont = 0,  ///< a RIFF file, but no SoundFont with an INFO list
  kSf2Bank = 1,          ///< a SoundFont 2 bank; the tables are built
  kSf2Unknown = 255,     ///< an unknown format or an error; no tables
};

/// One SoundFont 2 bank read from a file or a byte stream.
///
/// Construction reads the INFO texts, the position of the sample data and
/// the nine pdta tables, builds the preset, instrument and sample tables and
/// reads no sample data. Format problems are shown in message boxes and
/// leave `FileType` at 0 or 255; only a file that cannot be opened raises
/// `FileOpenError`. After construction the tables never change; sample data
/// are loaded on demand, once per sample, by `GetRSampleDataWav` (safe to
/// call from several threads). The zone queries only read the tables.
class TSf2Riff {
public:
  /// Reads the bank file `aFileName` (".sf2" is appended when the name has
  /// no extension). Raises `FileOpenError` when the file cannot be opened.
  explicit TSf2Riff(const std::string& aFileName);
  /// The `FileName` a bank read from `aFileName` gets: ".sf2" appended when
  /// the name has no extension, and the full path of a ".sf2" file, so that
  /// names differing only in the form of the path give the same text.
  static std::string BankFileName(const std::string& aFileName);
  /// Reads a bank from `stream`; `displayName` stands for the file name in
  /// messages and in `FileName`. The extension is not checked. Sample data
  /// are later read from the same stream.
  TSf2Riff(std::unique_ptr<ByteStream> stream, const std::string& displayName);
  ~TSf2Riff();
  TSf2Riff(const TSf2Riff&) = delete;
  TSf2Riff& operator=(const TSf2Riff&) = delete;

  // ---- What was read ----------------------------------------------------
  std::string ISNG;  ///< target sound engine
  std::string INAM;  ///< bank name
  std::string IPRD;  ///< product
  std::string ISFT;  ///< creating tools
  std::string ICOP;  ///< legal notice
  std::string IROM;  ///< ROM name
  std::string ICRD;  ///< creation date
  std::string ICMT;  ///< comment
  std::string IENG;  ///< engineers
  std::string IKEY;  ///< keywords
  sfVersion ifil{};  ///< file format version
  sfVersion iver{};  ///< ROM version
  int32_t numPresets = 0;  ///< presets, terminal record excluded
  int32_t numInsts = 0;    ///< instruments, terminal record excluded
  int32_t numSmpls = 0;    ///< sample headers, terminal record included
  RPresetData* Presets = nullptr;     ///< numPresets entries, sorted by bank and program
  RInstData* Insts = nullptr;         ///< numInsts entries in file order
  RSampleData* AllSamples = nullptr;  ///< numSmpls entries in file order
  std::string FileName;               ///< full path of the bank file
  uint8_t FileType = kSf2NotSoundFont;
  int64_t SampleChunkSize = 0;        ///< byte size of the smpl data
  uint32_t SampleFPos = 0;            ///< file position of the smpl data
  /// Where the preset tables end by their sizes: past the end of a file
  /// that was cut short (what is missing reads as zeros).
  uint64_t TablesEnd = 0;

  // ---- Sample data --------------------------------------------------------
  /// Makes sure sample `Index` has its data loaded; answers false for an
  /// index past the table or data that cannot be had. Raises
  /// `FileOpenError` when the bank file can no longer be opened.
  bool GetRSampleDataWav(uint16_t Index);

  // ---- Preset lookup and naming ------------------------------------------
  /// Finds the preset for `Bank` and `Preset` (a bank with one preset
  /// answers it for every request). With `BankOptional`, a missing preset
  /// is looked for again in bank 128 (requests above 128) or bank 0
  /// (requests 1 to 128). Loads every sample the preset can play. `PD` is
  /// the preset found, or null; the answer tells whether one was found.
  bool GetRPresetData(uint16_t Bank, uint16_t Preset, RPresetDataPtr& PD, bool BankOptional);
  /// The same, answering the preset or null.
  RPresetDataPtr GetRPresetData(uint16_t Bank, uint16_t Preset, bool BankOptional);
  /// Index into `Presets` of the preset, or -1; no fallback, no loading.
  int32_t GetRPresetDataIx(uint16_t Bank, uint16_t Preset) const;
  /// Number of presets of bank `bank`.
  int32_t NumBankPresets(uint8_t bank) const;
  /// The preset's name, or empty text.
  std::string GetPresetName(uint16_t B, uint16_t P) const;
  /// Lines "bbb:ppp=Name", of the drum bank 128 only when `DrumsOnly` and
  /// such presets exist; answers the number of lines.
  int32_t GetPresetNames(TPresetNameList& List, bool DrumsOnly) const;
  /// One line per preset holding its name.
  void GetPresetNamesOnly(TPresetNameList& List) const;

  // ---- Zone queries of voice construction ---------------------------------
  /// A preset zone's own generator slot, without the global zone; keyRange
  /// and velRange answer the full range when unset.
  static bool GetZoneGenerator(const RPresetGenList* Zone, uint8_t Gen, int16_t& Value);
  /// Preset-level modulators never reach a voice: clears the
  /// `kModulatorListSize` entries of `List` and answers 0.
  static int32_t GetPresetZoneModulators(const RPresetGenList* Zone, PCCModulator* List,
                                         const RPresetGenList* GlobalZone);
  /// The velocity and key modulators of an instrument zone and its global
  /// zone, with the default note-on modulators the zone does not replace.
  /// `List` has `kModulatorListSize` entries; answers the count placed.
  static int32_t GetNoteOnModulators(const RInstGenList* Zone, PCCModulator* List,
                                     const RInstGenList* GlobalZone);
  /// The controller-time modulators of an instrument zone and its global
  /// zone, with the default voice modulators the zone does not replace.
  static int32_t GetCCModulators(const RInstGenList* Zone, PCCModulator* List,
                                 const RInstGenList* GlobalZone);

  /// The built-in modulator tables and the controllers that drive none.
  static constexpr const TCCModulator (&DefaultNoteOnModulators)[2] =
      vstklm::DefaultNoteOnModulators;
  static constexpr const TCCModulator (&DefaultVoiceModulators)[3] =
      vstklm::DefaultVoiceModulators;
  static constexpr const TControllerSet& NonModulatingControllers =
      vstklm::NonModulatingControllers;

private:

  void ReadRiff(ByteStream& in);
  void FillPresetPool(TSf2RawTables& raw);
  void FillSampleTable(const TSf2RawTables& raw);
  void FillInstrumentTable(const TSf2RawTables& raw);
  void FillPresets(const TSf2RawTables& raw);
  void SortPresets();

  std::unique_ptr<TSf2Storage> Store;
};

}  // namespace vstklm
