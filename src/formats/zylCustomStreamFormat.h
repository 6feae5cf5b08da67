// TzylCustomStreamFormat: the base of the table's stream formats. It holds the option
// sets, the compression hooks and the field maps, and does the work common to every
// format: the preparation and the end of a save and a load (locking, lifting filter,
// range and master/detail for a save, switching index maintenance off for a load,
// progress, the work stream), the choice of saved fields and the mapping of stored
// columns to fields. A format fills in WriteDefinition, WriteRecords, ReadDefinition,
// ReadRecords and the stored-name steps.
//
// Invariants:
//  1. FOrigStream and FWorkStream are set only between BeginRun and EndRun.
//  2. FWorkStream is FOrigStream or FOwnedWork (a memory stream while a compression hook
//     is set).
//  3. Each of FLocked and FControlsDisabled is true exactly while the format holds the
//     store lock / has disabled the table's controls, so the finishing step undoes only
//     what the preparation did, also after a failure half-way.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rtl/StringList.h"
#include "rtl/SysUtils.h"
#include "table/zylMemTable.h"

class TzylCustomStreamFormat;

enum TzylLoadFieldsPass { lfpBeforeDefinition, lfpAfterDefinition };
using TzylFormatNotifyEvent = std::function<void(TzylCustomStreamFormat* Sender)>;

class TzylCustomStreamFormat : public TzylStreamFormatIntf {
 public:
  explicit TzylCustomStreamFormat(TComponent* AOwner = nullptr);
  ~TzylCustomStreamFormat() override;

  // Copies the option sets sfData through sfFromStart from another stream format.
  virtual void Assign(const TzylCustomStreamFormat& Source);
  virtual std::string GetVersion() const { return "1.00"; }
  std::string Version() const { return GetVersion(); }
  void SetVersion(const std::string&) {}

  // ---- option sets
#define ZYL_FORMAT_SET(Name, Type) \
  Type Name() const {              \
    return F##Name;                \
  }                                \
  void Set##Name(Type v) {         \
    F##Name = v;                   \
  }
  ZYL_FORMAT_SET(sfData, TzylStreamFlagsData)
  ZYL_FORMAT_SET(sfCalculated, TzylStreamFlagsCalculated)
  ZYL_FORMAT_SET(sfLookup, TzylStreamFlagsLookup)
  ZYL_FORMAT_SET(sfNonVisible, TzylStreamFlagsNonVisible)
  ZYL_FORMAT_SET(sfBlobs, TzylStreamFlagsBlobs)
  ZYL_FORMAT_SET(sfDef, TzylStreamFlagsDef)
  ZYL_FORMAT_SET(sfIndexDef, TzylStreamFlagsIndexDef)
  ZYL_FORMAT_SET(sfFiltered, TzylStreamFlagsFiltered)
  ZYL_FORMAT_SET(sfIgnoreRange, TzylStreamFlagsIgnoreRange)
  ZYL_FORMAT_SET(sfIgnoreMasterDetail, TzylStreamFlagsIgnoreMasterDetail)
  ZYL_FORMAT_SET(sfDeltas, TzylStreamFlagsDeltas)
  ZYL_FORMAT_SET(sfDontFilterDeltas, TzylStreamFlagsDontFilterDeltas)
  ZYL_FORMAT_SET(sfAppend, TzylStreamFlagsAppend)
  ZYL_FORMAT_SET(sfFieldKind, TzylStreamFlagsFieldKind)
  ZYL_FORMAT_SET(sfFromStart, TzylStreamFlagsFromStart)
  ZYL_FORMAT_SET(sfDisplayWidth, TzylStreamFlagsDisplayWidth)
#undef ZYL_FORMAT_SET
  TzylStreamFlagsAppend AppendFlags() const override {
    return FsfAppend;
  }

  // ---- events
  void SetOnCompress(TzylOnCompress e) {
    FOnCompress = std::move(e);
  }
  const TzylOnCompress& OnCompress() const {
    return FOnCompress;
  }
  void SetOnDeCompress(TzylOnDeCompress e) {
    FOnDecompress = std::move(e);
  }
  const TzylOnDeCompress& OnDeCompress() const {
    return FOnDecompress;
  }
  void SetOnBeforeSave(TzylFormatNotifyEvent e) {
    FOnBeforeSave = std::move(e);
  }
  void SetOnAfterSave(TzylFormatNotifyEvent e) {
    FOnAfterSave = std::move(e);
  }
  void SetOnBeforeLoad(TzylFormatNotifyEvent e) {
    FOnBeforeLoad = std::move(e);
  }
  void SetOnAfterLoad(TzylFormatNotifyEvent e) {
    FOnAfterLoad = std::move(e);
  }
  TFormatSettings& FormatSettings() {
    return FFormatSettings;
  }
  void SetFormatSettings(const TFormatSettings& v) {
    FFormatSettings = v;
  }

  // Per table field: its index when saved, else -1.
  std::vector<int> SaveFields;
  // Per stored column: the receiving field's index, else -1.
  std::vector<int> LoadFields;
  // Per stored column: the widest value met during the load, -1 when not measured.
  std::vector<int> LoadFieldWidths;

  // ---- the steps the table's drivers call
  void BeginRun(TStream& Stream) override;
  void EndRun() override;
  void PrepareSave(TzylCustomMemTable& Table) override;
  void RunSave(TzylCustomMemTable& Table) override;
  void FinishSave(TzylCustomMemTable& Table) override;
  void PrepareLoad(TzylCustomMemTable& Table) override;
  void RunLoad(TzylCustomMemTable& Table) override;
  void FinishLoad(TzylCustomMemTable& Table) override;

 protected:
  virtual void SelectSaveFields(TzylCustomMemTable& Table);
  virtual void WriteDefinition(TzylCustomMemTable& Table) {}
  virtual void WriteRecords(TzylCustomMemTable& Table) {}
  virtual void ListStoredFieldNames(TzylCustomMemTable& Table, TStrings& List,
                                    TzylLoadFieldsPass Pass);
  virtual void MapLoadFields(TzylCustomMemTable& Table, TzylLoadFieldsPass Pass);
  virtual void MapStoredField(TzylCustomMemTable& Table, const std::string& Name,
                              TzylLoadFieldsPass Pass, int& FieldIndex, int ColumnIndex,
                              int ColumnCount) {}
  virtual void ReadDefinition(TzylCustomMemTable& Table) {}
  virtual void ReadRecords(TzylCustomMemTable& Table) {}
  virtual void RepositionAfterLoad(TzylCustomMemTable& Table);
  virtual void RefreshAfterLoad(TzylCustomMemTable& Table);

  // The record walk of a save over the table's current index: limit, progress, active
  // record, calculated fields, acceptance and OnSaveRecord; WriteRecord writes one record
  // (the table's fields read it) and the count grows.
  void WalkSaveRecords(TzylCustomMemTable& Table, const std::function<void()>& WriteRecord);
  // The same walk over Count records given by RecordAt (a null record is skipped).
  void WalkSaveRecords(TzylCustomMemTable& Table, intptr_t Count,
                       const std::function<PzylRecord(intptr_t)>& RecordAt,
                       const std::function<void()>& WriteRecord);
  // Whether the load limit stops the load before the next record (marks it incomplete).
  static bool LoadLimitReached(TzylCustomMemTable& Table);
  static bool IsBlobType(TFieldType t) {
    return ftBlobTypes.Contains(t);
  }
  TStream& WorkStream() {
    return *FWorkStream;
  }

  TStream* FOrigStream = nullptr;
  TStream* FWorkStream = nullptr;
  std::unique_ptr<TMemoryStream> FOwnedWork;
  TBookmark FBookmark;
  TzylOnCompress FOnCompress;
  TzylOnDeCompress FOnDecompress;
  bool FWasFiltered = false, FWasRangeActive = false, FWasMasterLinkUsed = false;
  bool FWasEnableIndexes = false, FWasPersistent = false;
  TzylStreamFlagsData FsfData{sfSaveData, sfLoadData};
  TzylStreamFlagsCalculated FsfCalculated;
  TzylStreamFlagsLookup FsfLookup;
  TzylStreamFlagsNonVisible FsfNonVisible{sfSaveNonVisible, sfLoadNonVisible};
  TzylStreamFlagsBlobs FsfBlobs{sfSaveBlobs, sfLoadBlobs};
  TzylStreamFlagsDef FsfDef{sfSaveDef, sfLoadDef};
  TzylStreamFlagsIndexDef FsfIndexDef{sfSaveIndexDef, sfLoadIndexDef};
  TzylStreamFlagsFiltered FsfFiltered{sfSaveFiltered};
  TzylStreamFlagsIgnoreRange FsfIgnoreRange{sfSaveIgnoreRange};
  TzylStreamFlagsIgnoreMasterDetail FsfIgnoreMasterDetail{sfSaveIgnoreMasterDetail};
  TzylStreamFlagsDeltas FsfDeltas;
  TzylStreamFlagsDontFilterDeltas FsfDontFilterDeltas;
  TzylStreamFlagsAppend FsfAppend;
  TzylStreamFlagsFieldKind FsfFieldKind{sfSaveFieldKind};
  TzylStreamFlagsFromStart FsfFromStart{sfLoadFromStart};
  TzylStreamFlagsDisplayWidth FsfDisplayWidth;
  TzylFormatNotifyEvent FOnBeforeSave, FOnAfterSave, FOnBeforeLoad, FOnAfterLoad;
  TFormatSettings FFormatSettings;

 private:
  void TakeTable(TzylCustomMemTable& Table);
  void ReleaseTable(TzylCustomMemTable& Table);
  bool FLocked = false;
  bool FControlsDisabled = false;
};
