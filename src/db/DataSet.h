// TDataSet: the record-buffer dataset that tables implement and controls bind to.
//
// The dataset keeps a window of record buffers around its current record and asks
// the derived dataset for records relative to the derived dataset's cursor.
// Invariants of the buffer window:
//  1. FBuffers holds FBufferCount + 1 allocated buffers; the last one is scratch,
//     used to fetch a record before it is placed in the window.
//  2. Buffers 0 .. FRecordCount - 1 hold consecutive records in cursor order;
//     0 <= FRecordCount <= FBufferCount.
//  3. 0 <= FActiveRecord < max(FRecordCount, 1): the buffer of the current record.
//  4. FCurrentRecord is the buffer whose record the derived cursor is positioned on,
//     or -1 when that is not known (CursorPosChanged).
//  5. Each buffer carries a bookmark flag: bfCurrent for a fetched record, bfBOF /
//     bfEOF / bfInserted for a buffer being inserted or appended.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "db/DBCommon.h"
#include "db/FieldDefs.h"
#include "db/Fields.h"
#include "rtl/Component.h"
#include "rtl/Variant.h"

class TDataSource;
class TDataSet;

using TDataSetNotifyEvent = std::function<void(TDataSet* DataSet)>;
using TDataSetErrorEvent =
    std::function<void(TDataSet* DataSet, EDatabaseError& E, TDataAction& Action)>;
using TFilterRecordEvent = std::function<void(TDataSet* DataSet, bool& Accept)>;

// The getter and setter of a dataset event property.
// clang-format off
#define ZYL_DATASET_EVENT(Name)                               \
  const TDataSetNotifyEvent& Name() const { return F##Name; } \
  void Set##Name(TDataSetNotifyEvent e) { F##Name = std::move(e); }
// clang-format on

class TDataSet : public TComponent {
 public:
  explicit TDataSet(TComponent* AOwner);
  ~TDataSet() override;

  // ---- opening and closing
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  bool Active() const { return FState != dsInactive && FState != dsOpening; }
  virtual void SetActive(bool value);
  TDataSetState State() const { return FState; }
  void CheckActive() const;    // "Cannot perform this operation on a closed dataset"
  void CheckInactive() const;  // "Cannot perform this operation on an open dataset"

  // ---- navigation
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Moves over up to |distance| records; returns the distance moved.
  int MoveBy(int distance);
  bool Bof() const { return FBOF; }
  bool Eof() const { return FEOF; }
  int RecNo() { return GetRecNo(); }
  void SetRecNo(int value) { SetRecNoValue(value); }
  int RecordCount();
  bool IsEmpty() const { return FActiveRecord >= FRecordCount; }
  void Refresh();
  void Resync(TResyncMode mode);

  // ---- editing
  void Edit();
  void Insert();
  void Append();
  void Post();
  void Cancel();
  void Delete();
  void AppendRecord(const std::vector<Variant>& values);
  void InsertRecord(const std::vector<Variant>& values);
  // Assigns values to the fields in field order (editing the current record).
  void SetFields(const std::vector<Variant>& values);
  // Posts or cancels a pending edit (post when modified) and ends key editing.
  void CheckBrowseMode();
  void UpdateRecord();
  bool Modified() const { return FModified; }
  bool CanModify() { return GetCanModify(); }
  bool Found() const { return FFound; }

  // ---- fields and definitions
  TFields& Fields() { return FFields; }
  const TFields& Fields() const { return FFields; }
  // Every field, children of structured fields included, in flattened order.
  TFields& FieldList() { return FFieldList; }
  int FieldCount() const { return FFields.Count(); }
  TField* FindField(const std::string& name) const;
  TField* FieldByName(const std::string& name) const;  // "Field '%s' not found"
  TField* FieldByNumber(int fieldNo) const;
  // Fields named in a ";"-separated list, each raising when missing.
  void GetFieldList(std::vector<TField*>& list, const std::string& fieldNames) const;
  void GetFieldNames(std::vector<std::string>& names) const;
  TFieldDefs& FieldDefs() { return *FFieldDefs; }
  TFieldDefList& FieldDefList() { return FFieldDefList; }
  // True when the fields were made from the definitions (no persistent fields).
  bool DefaultFields() const { return FDefaultFields; }
  // A single value for one name, a variant array for several.
  Variant GetFieldValue(const std::string& fieldNames) const;
  void SetFieldValue(const std::string& fieldNames, const Variant& value);
  bool AutoCalcFields() const { return FAutoCalcFields; }
  void SetAutoCalcFields(bool v) { FAutoCalcFields = v; }
  int CalcFieldsSize() const { return FCalcFieldsSize; }

  // ---- bookmarks
  TBookmark GetBookmark();
  void GotoBookmark(const TBookmark& bookmark);
  virtual bool BookmarkValid(const TBookmark& bookmark);
  // Negative, zero or positive; 2 when either bookmark is not valid (derived datasets).
  virtual int CompareBookmarks(const TBookmark& b1, const TBookmark& b2);
  int BookmarkSize() const { return FBookmarkSize; }

  // ---- searching
  virtual bool Locate(const std::string& keyFields, const Variant& keyValues,
                      TLocateOptions options);
  virtual Variant Lookup(const std::string& keyFields, const Variant& keyValues,
                         const std::string& resultFields);
  bool FindFirst() { return FindRecord(true, true); }
  bool FindNext() { return FindRecord(false, true); }
  bool FindPrior() { return FindRecord(false, false); }
  bool FindLast() { return FindRecord(true, false); }

  // ---- filtering
  const std::string& Filter() const { return FFilterText; }
  void SetFilter(const std::string& text) { SetFilterText(text); }
  bool Filtered() const { return FFiltered; }
  virtual void SetFiltered(bool value);
  TFilterOptions FilterOptions() const { return FFilterOptions; }
  virtual void SetFilterOptions(TFilterOptions value);
  const TFilterRecordEvent& OnFilterRecord() const { return FOnFilterRecord; }
  virtual void SetOnFilterRecord(TFilterRecordEvent value);
  virtual void SetFilterText(const std::string& text);

  // ---- controls
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return FDisableCount != 0; }
  // True when the data source's dataset chain leads back to this dataset.
  bool IsLinkedTo(TDataSource* dataSource) const;
  virtual TDataSource* GetDataSource() const { return nullptr; }
  int BlockReadSize() const { return FBlockReadSize; }
  virtual void SetBlockReadSize(int value);
  virtual TUpdateStatus UpdateStatus() { return usUnmodified; }
  // A stream on a blob field of the current record; the caller owns it.
  virtual std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode);
  virtual bool IsSequenced() { return true; }

  // ---- events
  ZYL_DATASET_EVENT(BeforeOpen);
  ZYL_DATASET_EVENT(AfterOpen);
  ZYL_DATASET_EVENT(BeforeClose);
  ZYL_DATASET_EVENT(AfterClose);
  ZYL_DATASET_EVENT(BeforeInsert);
  ZYL_DATASET_EVENT(AfterInsert);
  ZYL_DATASET_EVENT(BeforeEdit);
  ZYL_DATASET_EVENT(AfterEdit);
  ZYL_DATASET_EVENT(BeforePost);
  ZYL_DATASET_EVENT(AfterPost);
  ZYL_DATASET_EVENT(BeforeCancel);
  ZYL_DATASET_EVENT(AfterCancel);
  ZYL_DATASET_EVENT(BeforeDelete);
  ZYL_DATASET_EVENT(AfterDelete);
  ZYL_DATASET_EVENT(BeforeScroll);
  ZYL_DATASET_EVENT(AfterScroll);
  ZYL_DATASET_EVENT(BeforeRefresh);
  ZYL_DATASET_EVENT(AfterRefresh);
  ZYL_DATASET_EVENT(OnCalcFields);
  ZYL_DATASET_EVENT(OnNewRecord);
  const TDataSetErrorEvent& OnEditError() const { return FOnEditError; }
  void SetOnEditError(TDataSetErrorEvent e) { FOnEditError = std::move(e); }
  const TDataSetErrorEvent& OnPostError() const { return FOnPostError; }
  void SetOnPostError(TDataSetErrorEvent e) { FOnPostError = std::move(e); }
  const TDataSetErrorEvent& OnDeleteError() const { return FOnDeleteError; }
  void SetOnDeleteError(TDataSetErrorEvent e) { FOnDeleteError = std::move(e); }

  // ---- field data (called by fields; derived datasets implement them)
  // Copies the field's native value into buffer; false when null. An empty buffer
  // asks only whether a value is present.
  virtual bool GetFieldData(TField* field, std::span<uint8_t> buffer);
  // Writes the field's native value; an empty buffer writes null.
  virtual void SetFieldData(TField* field, std::span<const uint8_t> buffer);
  virtual bool GetIsIndexField(TField* field) { return false; }
  // Recomputes the calculated and lookup fields of a buffer.
  void GetCalcFields(TRecordBuffer buffer);

  // Sends a data event to the data sources (fields call it for deFieldChange). Most
  // events (a state change, a browse check, a scroll) change nothing here and find no
  // data source: they return at once, inline in an override that calls this one.
  virtual void DataEvent(TDataEvent event, intptr_t info) {
    if (event == deFieldChange || event == deLayoutChange || event == deUpdateState)
      NoteDataEvent(event, info);
    if (FDataSources.empty() || ControlsDisabled() || FState == dsBlockRead) return;
    TellDataSources(event, info);
  }
  // A field of the active record was written: sends deFieldChange when anyone can see it
  // (a data source, the field's OnChange, calculated fields to recompute), else only sets
  // Modified as that event would.
  void FieldChanged(TField* field);
  void Loaded() override;

 protected:
  friend class TField;
  friend class TDataSource;
  friend class TDataLink;
  friend class TFieldDef;
  friend class TFieldDefs;
  friend class TTempStateGuard;

  // ---- protocol of derived datasets
  virtual TRecordBuffer AllocRecordBuffer() = 0;
  virtual void FreeRecordBuffer(TRecordBuffer& buffer) = 0;
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() = 0;
  virtual void InternalInitFieldDefs() = 0;
  virtual void InternalHandleException() {}
  virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) = 0;
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalSetToRecord(TRecordBuffer buffer) = 0;
  virtual int GetRecordCount() { return -1; }
  virtual int GetRecNo() { return -1; }
  virtual void SetRecNoValue(int value) {}
  virtual bool FindRecord(bool restart, bool goForward) { return false; }
  virtual void GetBookmarkData(TRecordBuffer buffer, TBookmark& bookmark) {}
  virtual void SetBookmarkData(TRecordBuffer buffer, const TBookmark& bookmark) {}
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) { return bfCurrent; }
  virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {}
  virtual void InternalGotoBookmark(const TBookmark& bookmark) {}
  virtual void CloseBlob(TField* field) {}
  virtual void ClearCalcFields(TRecordBuffer buffer) {}
  virtual void InternalInitRecord(TRecordBuffer buffer) {}
  virtual void InternalAddRecord(TRecordBuffer buffer, bool append) = 0;
  virtual void InternalPost() {}
  virtual void InternalDelete() = 0;
  virtual void InternalCancel() {}
  virtual void InternalEdit() {}
  virtual void InternalInsert() {}
  virtual void InternalRefresh() {}
  virtual bool GetCanModify() { return true; }
  // Fills the definitions from the persistent fields (no definitions yet).
  virtual void InitFieldDefsFromFields();
  virtual void InitFieldDefs();

  // ---- hooks, raising the events
  virtual void DoBeforeOpen() { Raise(FBeforeOpen); }
  virtual void DoAfterOpen() { Raise(FAfterOpen); }
  virtual void DoBeforeClose() { Raise(FBeforeClose); }
  virtual void DoAfterClose() { Raise(FAfterClose); }
  virtual void DoBeforeInsert() { Raise(FBeforeInsert); }
  virtual void DoAfterInsert() { Raise(FAfterInsert); }
  virtual void DoBeforeEdit() { Raise(FBeforeEdit); }
  virtual void DoAfterEdit() { Raise(FAfterEdit); }
  virtual void DoBeforePost() { Raise(FBeforePost); }
  virtual void DoAfterPost() { Raise(FAfterPost); }
  virtual void DoBeforeCancel() { Raise(FBeforeCancel); }
  virtual void DoAfterCancel() { Raise(FAfterCancel); }
  virtual void DoBeforeDelete() { Raise(FBeforeDelete); }
  virtual void DoAfterDelete() { Raise(FAfterDelete); }
  virtual void DoBeforeScroll() { Raise(FBeforeScroll); }
  virtual void DoAfterScroll() { Raise(FAfterScroll); }
  virtual void DoBeforeRefresh() { Raise(FBeforeRefresh); }
  virtual void DoAfterRefresh() { Raise(FAfterRefresh); }
  virtual void DoOnCalcFields() { Raise(FOnCalcFields); }
  // Applies default expressions, then raises OnNewRecord.
  virtual void DoOnNewRecord();
  virtual void CalculateFields(TRecordBuffer buffer);
  void Raise(const TDataSetNotifyEvent& e) {
    if (e) e(this);
  }

  // ---- services for derived datasets
  void SetState(TDataSetState value);
  TDataSetState SetTempState(TDataSetState value);
  void RestoreState(TDataSetState value);
  TRecordBuffer ActiveBuffer() const {
    return FBuffers.empty() ? nullptr : FBuffers[FActiveRecord];
  }
  TRecordBuffer CalcBuffer() const { return FCalcBuffer; }
  TRecordBuffer TempBuffer() const { return FTempBuffer; }
  int BufferCount() const { return FBufferCount; }
  // Number of filled buffers in the window.
  int RecordBufferCount() const { return FRecordCount; }
  int ActiveRecordIndex() const { return FActiveRecord; }
  int CurrentRecordIndex() const { return FCurrentRecord; }
  TRecordBuffer Buffers(int i) const { return FBuffers.at(static_cast<size_t>(i)); }
  void ClearBuffers();
  void UpdateCursorPos();
  void CursorPosChanged() { FCurrentRecord = -1; }
  void SetCurrentRecord(int index);
  bool GetNextRecord();
  bool GetPriorRecord();
  int GetNextRecords();
  int GetPriorRecords();
  void SetModified(bool v) { FModified = v; }
  void SetFound(bool v) { FFound = v; }
  void SetBookmarkSize(int v) { FBookmarkSize = v; }
  void CreateFields();
  void DestroyFields();
  void BindFields(bool binding);
  void SetDefaultFields(bool v) { FDefaultFields = v; }
  void CheckRequiredFields();
  void CheckCanModify();
  void OpenCursor(bool infoQuery);
  void CloseCursor();
  void SetBufListSize(int value);
  void UpdateBufferCount();
  void InitRecord(TRecordBuffer buffer);
  void FreeFieldBuffers();
  // Runs op; on EDatabaseError asks the error event whether to fail, abort or retry.
  void CheckOperation(const std::function<void()>& op, const TDataSetErrorEvent& errorEvent);
  void SetFilteredValue(bool v) { FFiltered = v; }
  void SetFilterTextValue(const std::string& v) { FFilterText = v; }
  void SetOnFilterRecordValue(TFilterRecordEvent v) { FOnFilterRecord = std::move(v); }
  void SetFilterOptionsValue(TFilterOptions v) { FFilterOptions = v; }
  bool InternalCalcFields() const { return FInternalCalcFields; }
  void Notification(TComponent* AComponent, TOperation Operation) override;

  // Called by fields when they join or leave this dataset.
  void AddField(TField* f);
  void RemoveField(TField* f);
  void UpdateFieldList();

 private:
  void BeginInsertAppend();
  void EndInsertAppend();
  // Fills the record being inserted and posts it; cancels it when anything fails.
  void PostNewRecord(const std::vector<Variant>& values);
  void ActivateBuffers();
  void MoveBuffer(int curIndex, int newIndex);
  void CalcLookupFields();
  void FreeBuffers();
  void AddDataSource(TDataSource* ds);
  void RemoveDataSource(TDataSource* ds);
  // DataEvent's own bookkeeping for a field change, a layout change or a state change.
  void NoteDataEvent(TDataEvent event, intptr_t info);
  void TellDataSources(TDataEvent event, intptr_t info);

  TDataSetState FState = dsInactive;
  bool FBOF = true, FEOF = true, FModified = false, FFound = false;
  bool FDefaultFields = true, FAutoCalcFields = true, FInternalCalcFields = false;
  bool FFiltered = false, FStreamedActive = false, FInternalOpenComplete = false;
  TDataSetState FDisableState = dsInactive;
  TDataEvent FEnableEvent = deDataSetChange;
  int FDisableCount = 0;
  int FBlockReadSize = 0;
  int FBookmarkSize = 0;
  int FCalcFieldsSize = 0;
  std::vector<TRecordBuffer> FBuffers;
  int FBufferCount = 0;
  int FRecordCount = 0;
  int FActiveRecord = 0;
  int FCurrentRecord = -1;
  TRecordBuffer FCalcBuffer = nullptr;
  TRecordBuffer FTempBuffer = nullptr;
  TRecordBuffer FOwnCalcBuffer = nullptr;
  TFields FFields;
  TFields FFieldList;
  std::unique_ptr<TFieldDefs> FFieldDefs;
  TFieldDefList FFieldDefList;
  std::vector<TDataSource*> FDataSources;
  std::string FFilterText;
  TFilterOptions FFilterOptions;
  TFilterRecordEvent FOnFilterRecord;
  TDataSetNotifyEvent FBeforeOpen, FAfterOpen, FBeforeClose, FAfterClose, FBeforeInsert,
      FAfterInsert, FBeforeEdit, FAfterEdit, FBeforePost, FAfterPost, FBeforeCancel, FAfterCancel,
      FBeforeDelete, FAfterDelete, FBeforeScroll, FAfterScroll, FBeforeRefresh, FAfterRefresh,
      FOnCalcFields, FOnNewRecord;
  TDataSetErrorEvent FOnEditError, FOnPostError, FOnDeleteError;
};

#undef ZYL_DATASET_EVENT

// Restores a dataset's state on every exit of a scope that switched it temporarily.
class TTempStateGuard {
 public:
  TTempStateGuard(TDataSet& ds, TDataSetState state);
  ~TTempStateGuard();
  TTempStateGuard(const TTempStateGuard&) = delete;
  TTempStateGuard& operator=(const TTempStateGuard&) = delete;

 private:
  TDataSet& FDataSet;
  TDataSetState FSaved;
};

// DisableControls for the life of a scope.
class TControlsDisabler {
 public:
  explicit TControlsDisabler(TDataSet& ds) : FDataSet(ds) { ds.DisableControls(); }
  ~TControlsDisabler() { FDataSet.EnableControls(); }
  TControlsDisabler(const TControlsDisabler&) = delete;
  TControlsDisabler& operator=(const TControlsDisabler&) = delete;

 private:
  TDataSet& FDataSet;
};
