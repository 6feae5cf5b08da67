// TzylCustomMemTable: the in-memory table, a dataset whose records live in a shared
// record store. TzylMemTable publishes it. The class is implemented in one source
// file per concern (lifecycle, cursor, field data, editing, indexes, searching,
// filtering, versions, master/detail).
//
// Threads. One table belongs to one thread at a time; tables attached to one store may be
// used by different threads at once without any lock of the caller's: every table
// operation that reads or changes records, indexes or the record pool holds the store lock.
// After another thread's post or delete, a table is refreshed at its next scroll, search,
// edit, insert or delete on its own thread; until then its buffers show the records as they
// were, and a post or delete finds its record by identity, not by position. A sequence of
// calls that must see no other thread's change in between (a walk, a read-then-edit) is
// wrapped in Lock/Unlock. Filter functions of filtered indexes, their expressions and
// OnCompareFields run on whichever thread posts the change. Not to be shared: one table, its fields
// and its data sources between threads; opening, closing, attaching, and changing the structure
// while other threads use the store.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "db/DBConsts.h"
#include "db/DataSet.h"
#include "db/DataSource.h"
#include "filter/zylExprParser.h"
#include "index/zylFieldList.h"
#include "index/zylIndex.h"
#include "index/zylIndexHost.h"
#include "rtl/Format.h"
#include "rtl/ScopeGuard.h"
#include "rtl/Streams.h"
#include "rtl/StringList.h"
#include "rtl/SysUtils.h"
#include "storage/zylCommon.h"
#include "storage/zylMemTypes.h"
#include "storage/zylStoreListener.h"
#include "table/zylMemTableConsts.h"
#include "table/zylMemTableTypes.h"
#include "table/zylStreamFormatIntf.h"

// Besides a dataset, the table is what the layers below it see of it: the store's listener,
// the indexes' host, the field lists' vocabulary and the filter's record reader
// (zylMemTableHost.cpp).
class TzylCustomMemTable : public TDataSet,
                           public TzylStoreListener,
                           public TzylIndexHost,
                           public TzylFieldListHost,
                           public TzylFilterRecordReader {
 public:
  explicit TzylCustomMemTable(TComponent* AOwner = nullptr);
  ~TzylCustomMemTable() override;

  // ---- structure and lifecycle
  // Builds the structure from the definitions (or the definitions from the fields).
  void CreateTable();
  // Closes the store's tables and removes all fields.
  void DeleteTable();
  // Removes every record of the store.
  void EmptyTable();
  // Commits, checkpoints and packs the store.
  void PackTable();
  // Closes the table and clears its structure, indexes, master link and filter.
  void Reset();
  void ResetAutoInc();
  void ClearModified();
  virtual void Progress(int Pct, TzylProgressCode Code);
  virtual void Lock();
  virtual void Unlock();
  void DisableEvents() { ++FDisableEvents; }
  void EnableEvents() {
    if (FDisableEvents > 0) --FDisableEvents;
  }
  bool EventsDisabled() const { return FDisableEvents > 0; }
  std::string Version() const;
  void SetVersion(const std::string&) {}

  // ---- store and state
  TzylCommon* Common() const { return FCommon; }
  // The comparison of this table's records: the store's, with the store owner's
  // OnCompareFields when assigned.
  TzylRecordComparator Comparator() const;
  TzylIndex* CurIndex() const { return FCurIndex; }
  TzylIndexes* Indexes() const { return FIndexes.get(); }
  TzylState TableState() const { return FState; }
  void SetTableState(TzylState v) { FState = v; }
  int TableID() const { return FTableID; }
  intptr_t CursorPos() const { return FRecNo; }
  void SetCursorPos(intptr_t v) { FRecNo = v; }
  intptr_t ReposRecNo() const { return FReposRecNo; }
  void SetReposRecNo(intptr_t v) { FReposRecNo = v; }
  bool IgnoreReadOnly() const { return FIgnoreReadOnly; }
  void SetIgnoreReadOnly(bool v) { FIgnoreReadOnly = v; }
  bool IgnoreAutoIncPopulation() const { return FIgnoreAutoIncPopulation; }
  void SetIgnoreAutoIncPopulation(bool v) { FIgnoreAutoIncPopulation = v; }
  PzylRecord OverrideActiveRecordBuffer() const { return FOverrideActiveRecordBuffer; }
  void SetOverrideActiveRecordBuffer(PzylRecord v) { FOverrideActiveRecordBuffer = v; }
  bool IsOpen() const { return FIsOpen; }
  // Called by the store after another table changed the records: refreshes this table now
  // when it is in use on the calling thread, otherwise at its next operation on its own.
  void RefreshFromStore();

  // ---- published properties
  bool DesignActivation() const { return FDesignActivation; }
  void SetDesignActivation(bool v) { FDesignActivation = v; }
  bool AttachedAutoRefresh() const { return FAttachedAutoRefresh; }
  void SetAttachedAutoRefresh(bool v) { FAttachedAutoRefresh = v; }
  TzylCustomMemTable* AttachedTo() const { return FAttachedTo; }
  // Shares another table's store (none: a store of its own again).
  void SetAttachedTo(TzylCustomMemTable* v);
  int AttachMaxCount() const { return FCommon->AttachMaxCount(); }
  void SetAttachMaxCount(int v) { FCommon->SetAttachMaxCount(v); }
  int AttachCount() const { return FCommon->AttachCount(); }
  int32_t AutoIncMinValue() const { return FCommon->AutoIncMin(); }
  void SetAutoIncMinValue(int32_t v) { FCommon->SetAutoIncMin(v); }
  int32_t AutoIncValue() const { return FCommon->AutoIncMax(); }
  bool EnableIndexes() const { return FEnableIndexes; }
  void SetEnableIndexes(bool v) { FEnableIndexes = v; }
  bool AutoAddIndexes() const { return FAutoAddIndexes; }
  void SetAutoAddIndexes(bool v) { FAutoAddIndexes = v; }
  bool AutoReposition() const { return FAutoReposition; }
  void SetAutoReposition(bool v) { FAutoReposition = v; }
  const std::string& IndexFieldNames() const { return FIndexFieldNames; }
  void SetIndexFieldNames(const std::string& v);
  const std::string& IndexName() const { return FIndexName; }
  void SetIndexName(const std::string& v);
  TIndexDefs& IndexDefs() { return *FIndexDefs; }
  void SetIndexDefs(const TIndexDefs& v);
  const std::string& SortFields() const { return FSortFieldNames; }
  void SetSortFields(const std::string& v) { FSortFieldNames = v; }
  TzylMemTableCompareOptions SortOptions() const { return FSortOptions; }
  void SetSortOptions(TzylMemTableCompareOptions v) { FSortOptions = v; }
  bool RecalcOnIndex() const { return FRecalcOnIndex; }
  void SetRecalcOnIndex(bool v) { FRecalcOnIndex = v; }
  bool RecalcOnFetch() const { return FRecalcOnFetch; }
  void SetRecalcOnFetch(bool v) { FRecalcOnFetch = v; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool v) { FReadOnly = v; }
  TzylPerformance Performance() const { return FCommon->Performance(); }
  void SetPerformance(TzylPerformance v) { FCommon->SetPerformance(v); }
  bool Standalone() const { return FCommon->Standalone(); }
  void SetStandalone(bool v);
  bool StoreDataOnForm() const { return FStoreDataOnForm; }
  void SetStoreDataOnForm(bool v) { FStoreDataOnForm = v; }
  TzylProgressCodes ProgressFlags() const { return FProgressFlags; }
  void SetProgressFlags(TzylProgressCodes v) { FProgressFlags = v; }
  bool EnableVersioning() const { return FCommon->EnableVersioning(); }
  void SetEnableVersioning(bool v) { FCommon->SetEnableVersioning(v); }
  bool IsVersioning() const { return FCommon->EnableVersioning(); }
  TzylVersioningMode VersioningMode() const { return FCommon->VersioningMode(); }
  void SetVersioningMode(TzylVersioningMode v) { FCommon->SetVersioningMode(v); }
  int32_t TransactionLevel() const { return FCommon->TransactionLevel(); }
  bool IsDataModified() const { return FCommon->IsDataModified(); }
  void SetIsDataModified(bool v) { FCommon->SetIsDataModified(v); }
  int32_t LocaleID() const { return FCommon->LocaleID(); }
  void SetLocaleID(int32_t v) { FCommon->SetLocaleID(v); }
  int32_t LanguageID() const { return FCommon->LanguageID(); }
  void SetLanguageID(int32_t v) { FCommon->SetLanguageID(v); }
  int32_t SortID() const { return FCommon->SortID(); }
  void SetSortID(int32_t v) { FCommon->SetSortID(v); }
  int32_t SubLanguageID() const { return FCommon->SubLanguageID(); }
  void SetSubLanguageID(int32_t v) { FCommon->SetSubLanguageID(v); }
  int32_t Capacity() const { return FCommon->Capacity(); }
  void SetCapacity(int32_t v) { FCommon->SetCapacity(v); }
  intptr_t DeletedRecordsCount() const { return FCommon->DeletedRecordCount(); }
  bool ExactRange() const { return FExactRange; }
  void SetExactRange(bool v) { FExactRange = v; }
  bool AutoUpdateFieldVariables() const { return FAutoUpdateFieldVariables; }
  void SetAutoUpdateFieldVariables(bool v) { FAutoUpdateFieldVariables = v; }
  TFormatSettings& FormatSettings() { return FFormatSettings; }
  const TFormatSettings& FormatSettings() const { return FFormatSettings; }
  void SetFormatSettings(const TFormatSettings& v) { FFormatSettings = v; }

  // ---- events
  void SetOnProgress(TzylOnProgress e) { FOnProgress = std::move(e); }
  const TzylOnProgress& OnProgress() const { return FOnProgress; }
  void SetOnSetupField(TzylOnSetupField e) { FOnSetupField = std::move(e); }
  const TzylOnSetupField& OnSetupField() const { return FOnSetupField; }
  void SetOnCompressField(TzylOnCompressField e) { FOnCompressField = std::move(e); }
  const TzylOnCompressField& OnCompressField() const { return FOnCompressField; }
  void SetOnDecompressField(TzylOnDecompressField e) { FOnDecompressField = std::move(e); }
  const TzylOnDecompressField& OnDecompressField() const { return FOnDecompressField; }
  void SetOnCompressBlobStream(TzylOnCompress e) { FOnCompressBlobStream = std::move(e); }
  const TzylOnCompress& OnCompressBlobStream() const { return FOnCompressBlobStream; }
  void SetOnDecompressBlobStream(TzylOnDeCompress e) { FOnDecompressBlobStream = std::move(e); }
  const TzylOnDeCompress& OnDecompressBlobStream() const { return FOnDecompressBlobStream; }
  void SetOnCompareFields(TzylOnCompareFields e) { FOnCompareFields = std::move(e); }
  const TzylOnCompareFields& OnCompareFields() const { return FOnCompareFields; }
  void SetOnFilterIndex(TzylOnFilterIndex e) { FOnFilterIndex = std::move(e); }
  const TzylOnFilterIndex& OnFilterIndex() const { return FOnFilterIndex; }
  // The published BeforeInsert, raised from the framework's before-insert hook.
  void SetBeforeInsert(TDataSetNotifyEvent e) { FBeforeInsertEvent = std::move(e); }
  const TDataSetNotifyEvent& BeforeInsert() const { return FBeforeInsertEvent; }

  // ---- cursor and bookmarks
  bool BookmarkValid(const TBookmark& bookmark) override;
  int CompareBookmarks(const TBookmark& b1, const TBookmark& b2) override;
  // Puts this table on the other table's current record; "Record not found" otherwise.
  virtual void GotoCurrent(TzylCustomMemTable* DataSet);
  bool MoveRecord(intptr_t Source, intptr_t Destination);
  bool MoveCurRecord(intptr_t Destination);
  bool CopyRecord(intptr_t Source, intptr_t Destination);
  void SetBlockReadSize(int value) override;
  bool IsSequenced() override;

  // ---- field data
  bool GetFieldData(TField* field, std::span<uint8_t> buffer) override;
  void SetFieldData(TField* field, std::span<const uint8_t> buffer) override;
  // Writes a variant straight into a record (auto-increment, key, range, master values).
  void PopulateField(PzylRecord ARecord, TField* Field, const Variant& Value);
  void PopulateRecord(PzylRecord ARecord, const std::string& FieldNames, const Variant& Values);
  // The same with the field list already built from the names.
  void PopulateRecord(PzylRecord ARecord, const TzylFieldList& List, const Variant& Values);
  std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;
  bool GetIsIndexField(TField* field) override;
  bool IsFieldModified(int i) const { return FCommon->GetModifiedFlag(i); }
  void SetIsFieldModified(int i, bool v) { FCommon->SetModifiedFlag(i, v); }
  bool GetRecordFieldModified(TField* AField, bool AAnyVersion);
  void SetRecordFieldModified(TField* AField, bool AValue);
  // The record that field reads and writes go to in the current state, or none.
  PzylRecord GetActiveRecord();
  // Copies the record shown at row Row (0-based, filter applied) into the table's view
  // buffer with its calculated fields, without moving the cursor; none when outside.
  // Field reads go to it inside a TzylOverrideRecordScope (data-aware views use this).
  PzylRecord ViewRecord(intptr_t Row);
  // The row (0-based, filter applied) of the active record, -1 when none or inserting.
  intptr_t CursorRow();
  // Moves the cursor to row Row as a bookmark jump would (scroll events, a pending edit
  // posted first); false, and no move, when the row does not exist.
  bool GotoRow(intptr_t Row);
  TUpdateStatus UpdateStatus() override;

  // ---- editing
  void FastAppendRecord(const std::vector<Variant>& AValues);
  intptr_t RecordTag();
  void SetRecordTag(intptr_t v);
  intptr_t RecordID();
  intptr_t UniqueRecordID();
  void PopulateAutoInc(PzylRecord ARecord);
  void UpdateAutoInc(PzylRecord ARecord);

  // ---- indexes
  TzylIndex* AddIndex(const std::string& Name, const std::string& Fields, TIndexOptions Options,
                      TUpdateStatusSet AUpdateStatus = {usUnmodified, usModified, usInserted});
  TzylIndex* AddIndex2(const std::string& Name, const std::string& Fields,
                       TzylMemTableCompareOptions Options,
                       TUpdateStatusSet AUpdateStatus = {usUnmodified, usModified, usInserted});
  TzylIndex* AddFilteredIndex(const std::string& Name, const std::string& Fields,
                              TIndexOptions Options, TUpdateStatusSet AUpdateStatus,
                              const std::string& Filter, TFilterOptions FilterOptions,
                              TzylOnFilterIndex FilterFunc);
  TzylIndex* AddFilteredIndex(const std::string& Name, const std::string& Fields,
                              TIndexOptions Options, const std::string& Filter,
                              TFilterOptions FilterOptions, TzylOnFilterIndex FilterFunc);
  TzylIndex* AddFilteredIndex2(const std::string& Name, const std::string& Fields,
                               TzylMemTableCompareOptions Options, TUpdateStatusSet AUpdateStatus,
                               const std::string& Filter, TFilterOptions FilterOptions,
                               TzylOnFilterIndex FilterFunc);
  TzylIndex* AddFilteredIndex2(const std::string& Name, const std::string& Fields,
                               TzylMemTableCompareOptions Options, const std::string& Filter,
                               TFilterOptions FilterOptions, TzylOnFilterIndex FilterFunc);
  void DeleteIndex(const std::string& Name);
  TzylIndex* GetIndexByName(const std::string& IndexName) const;
  void SwitchToIndex(TzylIndex* Index);
  void CreateIndexes();
  void DestroyIndexes(bool AAll);
  void UpdateIndexes();
  int IndexFieldCount() const;
  TField* GetIndexField(int Index) const;
  void SetIndexField(int Index, TField* Value);
  void Sort(TzylMemTableCompareOptions Options);
  void SortOn(const std::string& FieldNames, TzylMemTableCompareOptions Options);
  void SortDefault() { Sort(FSortOptions); }
  void DropCurrentAutoIndex();
  void IndexFreed(TzylIndex* Index) override;
  TzylFieldList& IndexList() { return *FIndexList; }
  bool RangeActive() const;

  // ---- record acceptance (filters)
  virtual bool FilterRecord(PzylRecord ARecord, bool ForceUseFilter);
  virtual void UpdateIsFiltered();
  bool IsFiltered() const { return FIsFiltered; }
  TUpdateStatusSet StatusFilter() const { return FStatusFilter; }
  void SetStatusFilter(TUpdateStatusSet v);
  bool TestFilter(const std::string& AFilter, TFilterOptions AFilterOptions);
  void BuildFilterParser(std::unique_ptr<TzylExprParser>& Parser, const std::string& Text,
                         TFilterOptions Options);
  void FreeFilterParser(std::unique_ptr<TzylExprParser>& Parser);
  bool EvaluateFilterOnRecord(PzylRecord ARecord, TzylExprParser* Parser);
  // The value that AField reads from ARecord (a stored record or a record buffer).
  Variant FieldValueOf(PzylRecord ARecord, TField* AField);
  void SetFiltered(bool value) override;
  void SetFilterText(const std::string& text) override;
  void SetOnFilterRecord(TFilterRecordEvent value) override;

  // ---- key search, locate, lookup, ranges
  void SetKey();
  void EditKey();
  bool GotoKey();
  bool GotoNearest(TzylSearchType ASearchType = mtstNearestBefore);
  bool FindKey(const std::vector<Variant>& KeyValues);
  bool FindNearest(const std::vector<Variant>& KeyValues,
                   TzylSearchType ASearchType = mtstNearestBefore);
  bool Locate(const std::string& KeyFields, const Variant& KeyValues,
              TLocateOptions Options) override;
  Variant Lookup(const std::string& KeyFields, const Variant& KeyValues,
                 const std::string& ResultFields) override;
  Variant Lookup(const std::string& KeyFields, const Variant& KeyValues,
                 const std::string& ResultFields, TLocateOptions Options);
  Variant LookupByIndex(const std::string& IndexName, const Variant& KeyValues,
                        const std::string& ResultFields, bool RespFilter);
  intptr_t LocateRecordPos(const std::string& KeyFields, const Variant& KeyValues,
                           TLocateOptions Options);
  void SetRangeStart() { BeginRangeKey(1, true); }
  void SetRangeEnd() { BeginRangeKey(2, true); }
  void EditRangeStart() { BeginRangeKey(1, false); }
  void EditRangeEnd() { BeginRangeKey(2, false); }
  void ApplyRange();
  void CancelRange();
  void SetRange(const std::vector<Variant>& StartValues, const std::vector<Variant>& EndValues);
  void SetRange(const std::string& AFields, const Variant& StartValues, const Variant& EndValues);
  int DeleteRange(const std::string& AFields, const Variant& StartValues, const Variant& EndValues);
  virtual int DeleteRecords();
  void SelectKeyBuffer(int n, bool Reset);
  PzylRecord KeyRecord() const { return FKeyRecord; }

  // ---- versions and transactions
  virtual void StartTransaction();
  virtual void Commit();
  virtual void Rollback();
  void Undo();
  void CheckPoint(bool AForce = false, bool AMarkAsInserted = false);
  TUpdateStatus CheckPointRecord(intptr_t RecordIndex, bool AForce, bool AMarkAsInserted);
  int GetVersionCount();
  void SetVersionCount(int ACount, bool ADuplicateActive);
  TUpdateStatus GetVersionStatus(int Version);
  TUpdateStatus SetVersionStatus(int AVersion, TUpdateStatus AUpdateStatus);
  Variant GetVersionFieldData(TField* Field, int Version);
  Variant SetVersionFieldData(TField* Field, int AVersion, const Variant& AValue);
  bool GetModifiedFlags(int i) const { return FCommon->GetModifiedFlag(i); }
  void SetModifiedFlags(int i, bool v) { FCommon->SetModifiedFlag(i, v); }

  // ---- master/detail
  TDataSource* MasterSource() const;
  void SetMasterSource(TDataSource* v);
  const std::string& MasterFields() const;
  void SetMasterFields(const std::string& v);
  const std::string& DetailFields() const { return FDetailFieldNames; }
  void SetDetailFields(const std::string& v);
  TDataSource* GetDataSource() const override { return MasterSource(); }
  bool IsMasterDetailActive() const;
  virtual void ApplyMasterValues();
  virtual void MasterLinkDisabled();
  virtual void BuildDetailFieldList();

  // ---- the field-list vocabulary (overridable)
  virtual TzylifoOptions GetAggregateFieldOption(const std::string& AAggregateFunction);
  virtual TzylifoOptions GetExtractFieldOption(const std::string& AExtractOption);
  virtual std::string GetAggregateFieldName(const std::string& AFieldName, TzylifoOptions AOptions);

  // ---- grouping, aggregates, extraction and row export (zylMemTableGrouping.cpp,
  // zylMemTableExtract.cpp)
  // Resets ADestDataset and fills it with one row per group of AGroupFields, holding the
  // entries of AAggregateFields ("Color;Amount:SUM"); raises for unknown fields and for a
  // plain entry that is no group field.
  virtual void GroupBy(TzylCustomMemTable* ADestDataset, const std::string& AGroupFields,
                       const std::string& AAggregateFields);
  // The grouping walk over built lists; ADestAggregateFieldList names ADestDataset's fields
  // in the order of ASourceAggregateFieldList. ADestDataset must be open.
  virtual void GroupBy(TzylCustomMemTable* ADestDataset, const TzylFieldList& ASourceGroupFieldList,
                       const TzylFieldList& ASourceAggregateFieldList,
                       const TzylFieldList& ADestAggregateFieldList);
  // The same into a new table that the caller owns.
  virtual std::unique_ptr<TzylMemTable> GroupBy(const std::string& AGroupFields,
                                                const std::string& AAggregateFields);
  // One row per distinct value combination of ADistinctFields.
  virtual void Distinct(TzylCustomMemTable* ADestDataset, const std::string& ADistinctFields);
  virtual std::unique_ptr<TzylMemTable> Distinct(const std::string& ADistinctFields);
  // The aggregates of AAggregateFields over the current index: null without entries, the
  // value of a single entry, else a 0-based array of the values.
  virtual Variant Aggregate(const std::string& AAggregateFields);
  // Clears AStringList and adds one line per accepted record of the current index (AFormat
  // applied to the fields, else their texts joined by blanks); returns the line count.
  // With AFirstFieldAsObject each line carries a new TzylVariantObject that the caller
  // frees (FreeVariantObjects).
  virtual int Extract(const std::string& AExtractFields, TStrings* AStringList,
                      const std::string& AFormat, bool AFirstFieldAsObject);
  // The same into a new list that owns its variant objects.
  virtual std::unique_ptr<TStringList> Extract(const std::string& AExtractFields,
                                               const std::string& AFormat,
                                               bool AFirstFieldAsObject);
  // Field values of up to Rows records from Start (empty: here, 1: first, 2: last, else a
  // bookmark) as a two-dimensional array [field][row]; Rows 0xFFFFFFFF: to the end.
  Variant GetRows(uint32_t Rows, const Variant& Start, const Variant& Fields);
  Variant GetRows(const Variant& Fields) { return GetRows(0xFFFFFFFFu, Variant(1), Fields); }
  Variant GetRows() { return GetRows(0xFFFFFFFFu, Variant(1), zyl::Unassigned()); }
  void SetOnUserAggregate(TzylOnUserAggregate e) { FOnUserAggregate = std::move(e); }
  const TzylOnUserAggregate& OnUserAggregate() const { return FOnUserAggregate; }
  TzylIndex* GroupIndex() const { return FGroupIndex; }
  // ---- persistence through stream formats (zylMemTablePersistence.cpp)
  TzylStreamFormatIntf* DefaultFormat() const { return FDefaultFormat; }
  void SetDefaultFormat(TzylStreamFormatIntf* v) { SetFormatRef(FDefaultFormat, v); }
  TzylStreamFormatIntf* CommaTextFormat() const { return FCommaTextFormat; }
  void SetCommaTextFormat(TzylStreamFormatIntf* v) { SetFormatRef(FCommaTextFormat, v); }
  TzylStreamFormatIntf* PersistentFormat() const { return FPersistentFormat; }
  void SetPersistentFormat(TzylStreamFormatIntf* v) { SetFormatRef(FPersistentFormat, v); }
  TzylStreamFormatIntf* FormFormat() const { return FFormFormat; }
  void SetFormFormat(TzylStreamFormatIntf* v) { SetFormatRef(FFormFormat, v); }
  TzylStreamFormatIntf* AllDataFormat() const { return FAllDataFormat; }
  void SetAllDataFormat(TzylStreamFormatIntf* v) { SetFormatRef(FAllDataFormat, v); }
  // Saves the open table through the format; "No format specified." without one.
  void SaveToStreamViaFormat(TStream& Stream, TzylStreamFormatIntf* Format);
  void SaveToStream(TStream& Stream) { SaveToStreamViaFormat(Stream, FDefaultFormat); }
  // Saves into a file (created, or appended to under sfSaveAppend); the file is closed.
  void SaveToFileViaFormat(const std::string& FileName, TzylStreamFormatIntf* Format);
  void SaveToFile(const std::string& FileName) { SaveToFileViaFormat(FileName, FDefaultFormat); }
  // Loads through the format; a failed load leaves the table usable.
  void LoadFromStreamViaFormat(TStream& Stream, TzylStreamFormatIntf* Format);
  void LoadFromStream(TStream& Stream) { LoadFromStreamViaFormat(Stream, FDefaultFormat); }
  void LoadFromFileViaFormat(const std::string& FileName, TzylStreamFormatIntf* Format);
  void LoadFromFile(const std::string& FileName) {
    LoadFromFileViaFormat(FileName, FDefaultFormat);
  }
  virtual void InternalSaveToStreamViaFormat(TStream& Stream, TzylStreamFormatIntf* Format);
  virtual void InternalLoadFromStreamViaFormat(TStream& Stream, TzylStreamFormatIntf* Format);
  // The table as text of CommaTextFormat; writing empties the table and loads the text.
  std::string CommaText();
  void SetCommaText(const std::string& Value);
  // The table as AllDataFormat bytes in a variant byte array (empty when closed);
  // writing an array empties the table and loads it, any other value is ignored.
  Variant AllData();
  void SetAllData(const Variant& Value);
  bool Persistent() const { return FPersistent; }
  void SetPersistent(bool v) { FPersistent = v; }
  const std::string& PersistentFile() const { return FPersistentFile; }
  void SetPersistentFile(const std::string& v) { FPersistentFile = v; }
  bool PersistentBackup() const { return FPersistentBackup; }
  void SetPersistentBackup(bool v) { FPersistentBackup = v; }
  const std::string& PersistentBackupExt() const { return FPersistentBackupExt; }
  void SetPersistentBackupExt(const std::string& v) { FPersistentBackupExt = v; }
  bool PersistentSaved() const { return FPersistentSaved; }
  void SetPersistentSaved(bool v) { FPersistentSaved = v; }
  // Writes PersistentFile through PersistentFormat, replacing the old file atomically.
  void SavePersistent();
  // Loads PersistentFile when Persistent is set and the file exists.
  void LoadPersistent();
  bool Exists() const;
  int LoadLimit() const { return FLoadLimit; }
  void SetLoadLimit(int v) { FLoadLimit = v; }
  int LoadCount() const { return FLoadCount; }
  void SetLoadCount(int v) { FLoadCount = v; }
  bool LoadedCompletely() const { return FLoadedCompletely; }
  void SetLoadedCompletely(bool v) { FLoadedCompletely = v; }
  int SaveLimit() const { return FSaveLimit; }
  void SetSaveLimit(int v) { FSaveLimit = v; }
  int SaveCount() const { return FSaveCount; }
  void SetSaveCount(int v) { FSaveCount = v; }
  bool SavedCompletely() const { return FSavedCompletely; }
  void SetSavedCompletely(bool v) { FSavedCompletely = v; }
  void SetOnSave(TzylOnSave e) { FOnSave = std::move(e); }
  const TzylOnSave& OnSave() const { return FOnSave; }
  void SetOnLoad(TzylOnLoad e) { FOnLoad = std::move(e); }
  const TzylOnLoad& OnLoad() const { return FOnLoad; }
  void SetOnSaveRecord(TzylOnSaveLoadRecord e) { FOnSaveRecord = std::move(e); }
  const TzylOnSaveLoadRecord& OnSaveRecord() const { return FOnSaveRecord; }
  void SetOnLoadRecord(TzylOnSaveLoadRecord e) { FOnLoadRecord = std::move(e); }
  const TzylOnSaveLoadRecord& OnLoadRecord() const { return FOnLoadRecord; }
  void SetOnSaveField(TzylOnSaveLoadField e) { FOnSaveField = std::move(e); }
  const TzylOnSaveLoadField& OnSaveField() const { return FOnSaveField; }
  void SetOnLoadField(TzylOnSaveLoadField e) { FOnLoadField = std::move(e); }
  const TzylOnSaveLoadField& OnLoadField() const { return FOnLoadField; }
  // Whether the view is narrowed by the master link / a range, and switching the current
  // index between the narrowing index and its base, for a save that lifts them.
  bool MasterLinkInUse() const { return FDetailIndex && FCurIndex == FDetailIndex; }
  void SetMasterLinkInUse(bool v);
  bool RangeInUse() const { return FRangeIndex && FCurIndex == FRangeIndex; }
  void SetRangeInUse(bool v);
  // Marks every index of the store dirty and rebuilds the table's indexes.
  void RebuildAllIndexes();

  // ---- integrity (zylMemTableIntegrity.cpp)
  // Walks the store and every index of every open table on it; returns one plain sentence
  // per broken invariant, none when all hold. Takes the store lock and changes nothing.
  std::vector<std::string> CheckIntegrity();
  // The store's part of CheckIntegrity: record list, free slots, counters, versions, blocks.
  std::vector<std::string> CheckStoreIntegrity();

  // ---- copying between datasets (zylMemTableCopy.cpp). A mapping holds "source=dest"
  // items (UpdateToDataSet: "dest=source"); the text forms take them ";"-separated.
  // Rebuilds the structure from Source's definitions and fields (closes the store's tables).
  void CreateTableAs(TDataSet* Source, TzylMemTableCopyTableOptions CopyOptions,
                     const TStrings* Mapping);
  void CreateTableAs(TDataSet* Source, TzylMemTableCopyTableOptions CopyOptions,
                     const std::string& Mapping = "");
  // A new field of this table like Field (name translated by AMapping); none for a type the
  // store cannot hold.
  TField* CreateFieldAs(TField* Field, bool AForceAsData, const TStrings* AMapping);
  // Copies display and lookup properties from Source to Destination, then OnSetupFieldProperties.
  void CopyFieldProperties(TField* Source, TField* Destination);
  // CopyFieldProperties for every Destination field from Source's field of the same name.
  void CopyFieldsProperties(TDataSet* Source, TDataSet* Destination, const TStrings* AMapping);
  void CopyFieldsProperties(TDataSet* Source, TDataSet* Destination,
                            const std::string& AMapping = "");
  // Appends Source's records from its position to its end (at most Count when above 0) to
  // Destination; returns the number copied. Raises the first error unless IgnoreErrors.
  virtual int CopyRecords(TDataSet* Source, TDataSet* Destination, int Count, bool IgnoreErrors,
                          const TStrings* Mapping, bool WideStringAsUTF8);
  int CopyRecords(TDataSet* Source, TDataSet* Destination, int Count, bool IgnoreErrors,
                  const std::string& Mapping, bool WideStringAsUTF8);
  // Whether the source has no more records.
  virtual bool IsAbsoluteEOF(TDataSet* ASource) { return ASource->Eof(); }
  // Fills this table from Source (LoadLimit records at most); LoadCount tells how many.
  virtual void LoadFromDataSet(TDataSet* Source, TzylMemTableCopyTableOptions CopyOptions,
                               const TStrings* Mapping);
  void LoadFromDataSet(TDataSet* Source, TzylMemTableCopyTableOptions CopyOptions,
                       const std::string& Mapping = "");
  // Appends this table's records (SaveLimit at most) to Destination; SaveCount tells how many.
  virtual void SaveToDataSet(TDataSet* Destination, TzylMemTableCopyTableOptions CopyOptions,
                             const TStrings* Mapping);
  void SaveToDataSet(TDataSet* Destination, TzylMemTableCopyTableOptions CopyOptions,
                     const std::string& Mapping = "");
  // Writes this table's records into Destination by KeyFields: found ones are edited
  // (mtufEdit), missing ones appended (mtufAppend). Raises for an empty KeyFields.
  virtual void UpdateToDataSet(TDataSet* Destination, const std::string& KeyFields,
                               TzylMemTableUpdateFlags Flags, const TStrings* Mapping);
  virtual void UpdateToDataSet(TDataSet* Destination, const std::string& KeyFields,
                               TzylMemTableUpdateFlags Flags, const std::string& Mapping = "");
  // With flags {mtufEdit, mtufAppend}; a view, so that a braced flag set never reads as text.
  virtual void UpdateToDataSet(TDataSet* Destination, const std::string& KeyFields,
                               std::string_view Mapping = "");
  // Copies Source's current record over Destination's current record.
  void AssignRecord(TDataSet* Source, TDataSet* Destination);
  // Appends a copy of the current record (a new auto-increment value) and leaves it in insert
  // state; nothing without a current record.
  void DuplicateRecord();
  void SetOnSetupFieldProperties(TzylOnSetupFieldProperties e) {
    FOnSetupFieldProperties = std::move(e);
  }
  const TzylOnSetupFieldProperties& OnSetupFieldProperties() const {
    return FOnSetupFieldProperties;
  }

  // ---- delta handler (zylDeltaHandler.cpp)
  TzylCustomDeltaHandler* DeltaHandler() const { return FDeltaHandler; }
  // The handler assigned before loses its table; the new one gets this table.
  void SetDeltaHandler(TzylCustomDeltaHandler* Value);

  // ---- form data
  // Keeps a copy of the form's "Data" bytes; they are loaded after the table opens.
  void ReadFormData(TStream& Stream);
  // Saves the open table through FormFormat; a closed table writes nothing.
  void WriteFormData(TStream& Stream);

  // ---- pass-throughs of the framework's protected services
  int __CalcFieldsSize() const { return CalcFieldsSize(); }
  void __ClearBuffers() { ClearBuffers(); }
  void __ClearCalcFields(TRecordBuffer b) { ClearCalcFields(b); }
  void __GetCalcFields(TRecordBuffer b) { GetCalcFields(b); }
  void __SetBlockReadSize(int v) { SetBlockReadSize(v); }
  TDataSetState __SetTempState(TDataSetState v) { return SetTempState(v); }
  void __RestoreState(TDataSetState v) { RestoreState(v); }
  void __Resync(TResyncMode m) { Resync(m); }
  void DataEvent(TDataEvent event, intptr_t info) override;
  void Loaded() override;
  void SetActive(bool value) override;

  // ---- the store's listener (zylMemTableHost.cpp)
  void StoreRecordChanged(const TzylRecordChange& AChange, TzylChangeJournal& AJournal) override;
  void StoreEvent(TzylStoreEvent AEvent) override;
  bool StoreListenerOpen() const override { return FIsOpen; }
  void StoreReleased() override;
  void StoreSetupField(int AFieldIndex, uint8_t& AFlags) override;
  bool StoreTransformValue(TDataSet* ADataSet, TField* AField, bool ADecompress,
                           std::span<const uint8_t> ABytes, std::vector<uint8_t>& AResult) override;

  // ---- the indexes' host
  TzylCommon* IndexStore() const override { return FCommon; }
  TDataSet* IndexDataSet() override { return this; }
  TzylRecordComparator IndexComparator() const override { return Comparator(); }
  bool IndexesOpen() const override { return FIsOpen; }
  bool IndexesMaintained() const override { return FEnableIndexes; }
  TzylIndex* CurrentIndex() const override { return FCurIndex; }
  bool IndexFilterAssigned() const override { return static_cast<bool>(FOnFilterIndex); }
  bool IndexAcceptsRecord(TzylIndex& AIndex, PzylRecord ARecord) override;
  bool SearchFiltered() const override { return FIsFiltered; }
  bool SearchAccepts(PzylRecord ARecord) override { return FilterRecord(ARecord, false); }
  bool IndexRecalcs() const override { return FRecalcOnIndex; }
  void IndexRecalc(PzylRecord ARecord) override;
  void IndexWorkBegin(TzylIndexWork AWork) override;
  void IndexWorkProgress(TzylIndexWork AWork, int APercent) override;
  void IndexWorkEnd(TzylIndexWork AWork) override;
  void IndexRebuilt(TzylIndex& AIndex) override;

  // ---- the field lists' vocabulary
  const TzylCommon* FieldListStore() const override { return FCommon; }
  TzylifoOptions FieldListAggregateOption(const std::string& AAggregateFunction) override {
    return GetAggregateFieldOption(AAggregateFunction);
  }
  TzylifoOptions FieldListExtractOption(const std::string& AExtractOption) override {
    return GetExtractFieldOption(AExtractOption);
  }
  std::string FieldListAggregateName(const std::string& AFieldName,
                                     TzylifoOptions AOptions) override {
    return GetAggregateFieldName(AFieldName, AOptions);
  }
  void FieldListIndexesCalculated() override { FRecalcOnIndex = true; }

  // ---- the filter's record reader
  TDataSet* FilterDataSet() override { return this; }
  const TzylCommon& FilterStore() const override { return *FCommon; }
  const TFormatSettings& FilterFormatSettings() const override { return FFormatSettings; }
  Variant FilterFieldValue(PzylRecord ARecord, TField* AField) override {
    return FieldValueOf(ARecord, AField);
  }

 protected:
  friend class TzylBlobStream;

  // ---- the framework's record protocol
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& buffer) override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() override { return FIsOpen; }
  void InternalInitFieldDefs() override;
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override;
  void InternalFirst() override { _InternalFirst(); }
  void InternalLast() override { _InternalLast(); }
  void InternalSetToRecord(TRecordBuffer buffer) override;
  int GetRecordCount() override;
  int GetRecNo() override;
  void SetRecNoValue(int value) override;
  bool FindRecord(bool restart, bool goForward) override;
  void GetBookmarkData(TRecordBuffer buffer, TBookmark& bookmark) override;
  void SetBookmarkData(TRecordBuffer buffer, const TBookmark& bookmark) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override;
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override;
  void InternalGotoBookmark(const TBookmark& bookmark) override;
  void CloseBlob(TField* field) override;
  void ClearCalcFields(TRecordBuffer buffer) override;
  void InternalInitRecord(TRecordBuffer buffer) override;
  void InternalAddRecord(TRecordBuffer buffer, bool append) override;
  void InternalPost() override;
  void InternalDelete() override;
  void InternalCancel() override;
  bool GetCanModify() override { return FIgnoreReadOnly || !FReadOnly; }
  void Notification(TComponent* AComponent, TOperation Operation) override;

  // ---- hooks
  void DoBeforeOpen() override;
  void DoAfterOpen() override;
  void DoBeforeClose() override;
  void DoOnNewRecord() override;
  void DoBeforePost() override;
  void DoAfterPost() override;
  void DoAfterDelete() override;
  void DoBeforeInsert() override;
  void DoAfterInsert() override;
  void DoBeforeEdit() override;
  void DoAfterEdit() override;
  void DoBeforeDelete() override;
  void DoBeforeScroll() override;
  void DoAfterScroll() override;
  virtual void DoFilterRecord(TDataSet* DataSet, bool& Accept);
  // Notes the calling thread as the table's user and runs a refresh another thread asked for.
  void BeginOperation();

  // ---- copying internals
  int UpdateRecords(TDataSet* Source, TDataSet* Destination, const TStrings* Mapping,
                    TzylMemTableUpdateFlags Flags, int Count, const std::string& KeyFields);
  // Progress of a copy loop: every 100th of a known count.
  void CopyProgress(int Seen, int Count, TzylProgressCode Code);

  // ---- table internals
  virtual void _InternalFirst() { FRecNo = -1; }
  virtual void _InternalLast();
  virtual bool _InternalNext(bool ForceUseFilter);
  // Whether FilterRecord's answer is the status filter and the expression alone: the
  // library's own class (its own FilterRecord and DoFilterRecord), no handler to call and
  // no calculated fields to compute, so no filter state is needed.
  bool TestsByExpressionAlone(bool UseFilter);
  // FilterRecord's answer on that path, the store lock held.
  bool AcceptsByExpression(PzylRecord ARecord, bool UseFilter);
  virtual bool _InternalPrior(bool ForceUseFilter);
  virtual void CloseAttachedTables();
  virtual void PrepareFieldDefs();
  virtual void PrepareFields();
  void BuildFieldDefsFromFields();
  void FindAutoIncField();
  // Copies a stored record into a buffer (header, fixed part, indicators).
  void FetchRecord(PzylRecord stored, PzylRecord buffer, intptr_t pos);
  // GetActiveRecord for a caller that already holds the store lock. Inline for the
  // common cases of every field access: a browsing table reading its own active buffer,
  // an edited or inserted record written in it.
  PzylRecord ActiveRecordHeld() {
    if (!FOverrideActiveRecordBuffer) [[likely]] {
      const TDataSetState state = State();
      if (state == dsBrowse) return BrowseRecord();
      if (state == dsEdit || state == dsInsert) return reinterpret_cast<PzylRecord>(ActiveBuffer());
    }
    return ActiveRecordOther();
  }
  // The active buffer of a browsing table; none when the window holds no record.
  PzylRecord BrowseRecord() const {
    return ActiveRecordIndex() < RecordBufferCount() ? reinterpret_cast<PzylRecord>(ActiveBuffer())
                                                     : nullptr;
  }
  PzylRecord ActiveRecordOther();
  PzylRecord StoredRecordAt(intptr_t pos) const;
  // The stored record a buffer was fetched from (its bookmark slot), or none.
  PzylRecord BufferStoredRecord(PzylRecord buffer) const;
  uint8_t* BookmarkSlot(PzylRecord buffer) const;
  void ResetTableView();
  // Defines a user index (definition and index), letting Prepare finish it before it
  // is built; on any failure neither stays.
  TzylIndex* AddUserIndex(const std::string& Name, const std::string& Fields,
                          TzylMemTableCompareOptions Options, TUpdateStatusSet AUpdateStatus,
                          const std::function<void(TzylIndex&)>& Prepare);
  void CreateRangeIndex();
  // A range index on the current index over the given fields, and its installation
  // with key buffers 1 and 2 as its bounds.
  std::unique_ptr<TzylIndex> NewRangeIndex(const std::string& Fields);
  void InstallRangeIndex(std::unique_ptr<TzylIndex> Index);
  // Starts editing range key buffer n (1 start, 2 end) in the set-key state.
  void BeginRangeKey(int n, bool reset);
  void DropRangeIndex();
  void DropDetailIndex();
  void ApplyDetailIndex();
  void MasterChanged(TMasterDataLink* link);
  void MasterDisabled(TMasterDataLink* link);
  // The field list of key field names for searches, built once per names while the
  // fields stay the same.
  const TzylFieldList& KeyFieldList(const std::string& FieldNames);
  void FieldsChanged() { ++FFieldsGeneration; }
  // Leaves the shared store for a new store of its own (closed, fresh row-order index).
  void DetachFromStore();
  void CreateRowOrderIndex();
  // The index the grouping walk follows (reused or created and owned, see FGroupIndexOwned).
  TzylIndex* ChooseGroupIndex(const TzylFieldList& AGroupFieldList);

  // ---- fields
  int FTableID = 0;
  std::unique_ptr<TzylIndexes> FIndexes;
  std::unique_ptr<TIndexDefs> FIndexDefs;
  PzylRecord FKeyRecord = nullptr;
  PzylRecord FKeyBuffers[4] = {nullptr, nullptr, nullptr, nullptr};
  bool FIgnoreReadOnly = false;
  bool FIgnoreAutoIncPopulation = false;
  TzylIndex* FCurIndex = nullptr;
  int FDisableEvents = 0;
  bool FDesignActivation = true;
  bool FInterceptActive = false;
  bool FAutoUpdateFieldVariables = false;
  TzylState FState = mtstBrowse;
  bool FIsOpen = false;
  intptr_t FRecNo = -1;
  intptr_t FReposRecNo = -1;
  intptr_t FInsertRecNo = -1;
  bool FBeforeCloseCalled = false;
  bool FDuringAfterOpen = false;
  TzylCustomMemTable* FAttachedTo = nullptr;
  TField* FAutoIncField = nullptr;
  std::unique_ptr<TMemoryStream> FTempDataStorage;
  bool FStoreDataOnForm = false;
  TzylProgressCodes FProgressFlags{mtpcLoad, mtpcSave, mtpcCopy};
  TzylOnProgress FOnProgress;
  TFormatSettings FFormatSettings;
  TzylCommon* FCommon = nullptr;
  std::unique_ptr<TzylCommon> FOwnedCommon;

  bool FAttachedAutoRefresh = true;
  bool FAutoReposition = false;
  bool FEnableIndexes = true;
  bool FAutoAddIndexes = false;
  bool FRecalcOnIndex = false;
  bool FRecalcOnFetch = true;
  bool FReadOnly = false;
  bool FExactRange = false;
  std::string FIndexFieldNames, FIndexName, FSortFieldNames;
  TzylMemTableCompareOptions FSortOptions;
  std::unique_ptr<TzylFieldList> FIndexList;
  std::unique_ptr<TzylFieldList> FDetailIndexList;
  // Search key lists by field names; valid for one generation of the fields.
  std::unique_ptr<TzylFieldList> FKeyFieldList;
  std::unique_ptr<TzylFieldList> FLocateList;  // the key list with one search's options
  // The last range index's bound field list, with what it was bound from (field text,
  // options, the base's list, the fields' generation): the next range on the same base
  // copies it instead of parsing the field text again.
  std::unique_ptr<TzylFieldList> FRangeList, FRangeBaseList;
  std::string FRangeListFields;
  TzylMemTableCompareOptions FRangeListOptions;
  uint64_t FRangeListGeneration = 0;
  std::string FKeyFieldNames;
  uint64_t FKeyFieldGeneration = 0;
  uint64_t FFieldsGeneration = 1;
  TzylIndex* FSortIndex = nullptr;
  TzylIndex* FDetailIndex = nullptr;
  TzylIndex* FRangeIndex = nullptr;
  TzylIndex* FGroupIndex = nullptr;
  bool FGroupIndexOwned = false;

  std::unique_ptr<TzylExprParser> FFilterParser;
  TUpdateStatusSet FStatusFilter;
  bool FIsFiltered = false;
  PzylRecord FFilterRecord = nullptr;
  PzylRecord FOverrideActiveRecordBuffer = nullptr;
  // ViewRecord's buffer and its last (row, index position) pair, the start of the next
  // filtered walk.
  PzylRecord FViewBuffer = nullptr;
  intptr_t FViewRow = -1, FViewPos = -1;
  void FreeViewBuffer();

  std::unique_ptr<TzylMasterDataLink> FMasterLink;
  bool FMasterLinkUsed = true;
  std::string FDetailFieldNames;
  bool FMasterDetailRelationChanged = false;

  // ---- persistence
  void SetFormatRef(TzylStreamFormatIntf*& Ref, TzylStreamFormatIntf* Value);
  void ForgetFormat(TComponent* AComponent);
  // The after-open steps of persistence: the kept form data, then the persistent file.
  void LoadKeptData();
  TzylStreamFormatIntf* FDefaultFormat = nullptr;
  TzylStreamFormatIntf* FCommaTextFormat = nullptr;
  TzylStreamFormatIntf* FPersistentFormat = nullptr;
  TzylStreamFormatIntf* FFormFormat = nullptr;
  TzylStreamFormatIntf* FAllDataFormat = nullptr;
  bool FPersistent = false;
  bool FPersistentBackup = false;
  bool FPersistentSaved = false;
  std::string FPersistentFile, FPersistentBackupExt;
  int FLoadLimit = -1, FLoadCount = -1, FSaveLimit = -1, FSaveCount = -1;
  bool FLoadedCompletely = false, FSavedCompletely = false;
  TzylOnSave FOnSave;
  TzylOnLoad FOnLoad;
  TzylOnSaveLoadRecord FOnSaveRecord, FOnLoadRecord;
  TzylOnSaveLoadField FOnSaveField, FOnLoadField;

  TzylOnSetupField FOnSetupField;
  TzylOnSetupFieldProperties FOnSetupFieldProperties;
  TzylCustomDeltaHandler* FDeltaHandler = nullptr;
  TzylOnCompressField FOnCompressField;
  TzylOnDecompressField FOnDecompressField;
  TzylOnCompress FOnCompressBlobStream;
  TzylOnDeCompress FOnDecompressBlobStream;
  TzylOnCompareFields FOnCompareFields;
  TzylOnFilterIndex FOnFilterIndex;
  TDataSetNotifyEvent FBeforeInsertEvent;
  TzylOnUserAggregate FOnUserAggregate;

  // The thread that last began an operation on the table, and a refresh asked for by
  // another thread's change to the records.
  std::atomic<std::thread::id> FUserThread{std::this_thread::get_id()};
  std::atomic<bool> FRefreshPending{false};
};

class TzylMemTable : public TzylCustomMemTable {
 public:
  using TzylCustomMemTable::TzylCustomMemTable;
};

#include "table/zylMemTableSupport.h"
