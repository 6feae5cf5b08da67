// TzylIndex: one ordered view of a table's records; TzylIndexes: a table's
// collection of them.
//
// Invariants of an index:
//  1. FReferences holds each record at most once, and only records of the table's
//     store.
//  2. When not dirty, it holds exactly the records that pass AcceptRecord and whose
//     update status is in FUpdateStatus (within its range, filter and base).
//  3. When FSorted, consecutive references never compare greater under IndexCompare
//     with the record-number tie-break.
//  4. The field list holds the index's own fields first (PrimaryCount of them), then
//     the order fields inherited from its base.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/DBCommon.h"
#include "index/zylFieldList.h"
#include "storage/zylList.h"
#include "storage/zylMemTypes.h"

class TzylCustomMemTable;
class TzylIndexes;
class TzylIndex;
class TzylExprParser;
class TIndexDef;

enum TzylIndexType { mtitNonSorted, mtitSorted };
enum TzylSearchType { mtstFirst, mtstLast, mtstNearestBefore, mtstNearestAfter };
enum TzylMemTableCompareOption {
  mtcoDescending,
  mtcoCaseInsensitive,
  mtcoPartialKey,
  mtcoIgnoreNullKey,
  mtcoIgnoreLocale,
  mtcoUnique,
  mtcoNonMaintained,
  mtcoNullFirst,
  mtcoExactRange
};
using TzylMemTableCompareOptions = TSet<TzylMemTableCompareOption>;

using TzylOnFilterIndex = std::function<void(TDataSet* DataSet, TzylIndex* Index, bool& Accept)>;

TzylMemTableCompareOptions IndexOptionsToCompareOptions(TIndexOptions AOptions);
TIndexOptions CompareOptionsToIndexOptions(TzylMemTableCompareOptions AOptions);

class TzylIndex {
 public:
  // An index on the table's fields (text), optionally built on a base index.
  TzylIndex(TzylIndex* ABase, const std::string& Name, TzylCustomMemTable* ADataSet,
            const std::string& Fields, TzylMemTableCompareOptions Options, TzylIndexType IndexType);
  // An index from a definition: sorted, options converted; registers with the base
  // but does not inherit its order fields.
  TzylIndex(TzylIndex* ABase, const TIndexDef& IndexDef, TzylCustomMemTable* ADataSet);
  virtual ~TzylIndex();
  TzylIndex(const TzylIndex&) = delete;
  TzylIndex& operator=(const TzylIndex&) = delete;

  // ---- properties
  const std::string& Name() const { return FName; }
  TzylCustomMemTable* Dataset() const { return FDataSet; }
  const std::string& IndexFields() const { return FIndexFields; }
  TzylFieldList& IndexFieldList() { return *FIndexFieldList; }
  const TzylFieldList& IndexFieldList() const { return *FIndexFieldList; }
  TzylMemTableCompareOptions IndexOptions() const { return FIndexOptions; }
  TzylList& References() { return FReferences; }
  const TzylList& References() const { return FReferences; }
  PzylRecord Record(intptr_t i) const {
    return static_cast<PzylRecord>(FReferences.GetItem(static_cast<int32_t>(i)));
  }
  intptr_t Count() const { return FReferences.Count(); }
  bool IsSorted() const { return FSorted; }
  bool IsDirty() const { return FDirty; }
  bool IsOrdered() const { return FSorted && !FDirty; }
  bool IsFullScope() const { return !(FDirty || FIsFiltered || FIsRange); }
  TzylIndexType IndexType() const { return FType; }
  bool IsRowOrder() const { return FRowOrder; }
  void SetRowOrder(bool v) { FRowOrder = v; }
  bool IsFiltered() const { return FIsFiltered; }
  void SetIsFiltered(bool v) { FIsFiltered = v; }
  bool IsRange() const { return FIsRange; }
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  bool AutoDefined() const { return FAutoDefined; }
  void SetAutoDefined(bool v) { FAutoDefined = v; }
  TUpdateStatusSet UpdateStatus() const { return FUpdateStatus; }
  void SetUpdateStatus(TUpdateStatusSet v) { FUpdateStatus = v; }
  TzylIndex* Base() const { return FBaseIndex; }
  TzylIndexes& DependantIndexes() { return *FDependantIndexes; }
  bool BeingFreed() const { return FBeingFreed; }
  PzylRecord RangeStartKey() const { return FRangeStartKey; }
  PzylRecord RangeEndKey() const { return FRangeEndKey; }
  // Keeps a private copy (with its blocks) of the given key record, or none.
  void SetRangeStartKey(PzylRecord Value);
  void SetRangeEndKey(PzylRecord Value);
  TzylExprParser* FilterParser() const { return FFilterParser.get(); }
  std::unique_ptr<TzylExprParser>& FilterParserSlot() { return FFilterParser; }
  const TzylOnFilterIndex& FilterFunc() const { return FFilterFunc; }
  void SetFilterFunc(TzylOnFilterIndex f) { FFilterFunc = std::move(f); }
  // Marks the references out of date (they are reloaded when next used).
  void MarkDirty() {
    FSorted = false;
    FDirty = true;
  }
  void SetSortedFlag(bool v) { FSorted = v; }

  // ---- operations
  void Clear();
  // Fills the references from the base (or the store) without sorting.
  void Load();
  // Sorts the references; raises EMemTableDupKey for a unique index with duplicates.
  void ReSort();
  void Rebuild();
  void RebuildDepending();
  bool IsDependingOn(const TzylIndex* AIndex) const;

  // Compares a key record with a record over a field list (none: the index's own).
  int IndexCompare(const TzylFieldList* FieldList, PzylRecord KeyRecord, PzylRecord ARecord,
                   bool PrimaryOnly, bool SortCompare, bool Partial, bool NullsDiffer) const;
  // Finds a key; returns the last comparison result (0 on an exact match).
  intptr_t Search(const TzylFieldList* FieldList, PzylRecord KeyRecord, TzylSearchType SearchType,
                  bool PrimaryOnly, bool RespectFilter, bool UniqueConstraint, intptr_t& Index,
                  bool& Found);
  // Finds the position of one particular stored record; 0 when found.
  intptr_t SearchRecord(PzylRecord KeyRecord, intptr_t& Index, bool PrimaryOnly,
                        bool RespectFilter);
  intptr_t SearchRecordID(intptr_t RecordID, intptr_t& Index);
  // Whether the record belongs here apart from its update status.
  bool AcceptRecord(PzylRecord ARecord, bool CheckRange);

  intptr_t BinarySearch(const TzylFieldList* FieldList, intptr_t Lo, intptr_t Hi,
                        PzylRecord KeyRecord, TzylSearchType SearchType, bool PrimaryOnly,
                        bool RespectFilter, intptr_t& Index, bool& Found);
  intptr_t SequentialSearch(const TzylFieldList* FieldList, intptr_t Lo, intptr_t Hi,
                            PzylRecord KeyRecord, TzylSearchType SearchType, bool PrimaryOnly,
                            bool RespectFilter, bool StopEarly, intptr_t& Index, bool& Found);
  void BinarySearchRecordID(intptr_t Lo, intptr_t Hi, bool Descending, intptr_t RecordID,
                            intptr_t& Index) const;
  void SequentialSearchRecordID(intptr_t Lo, intptr_t Hi, intptr_t RecordID, intptr_t& Index);

 private:
  friend class TzylIndexes;
  friend class TzylIndexJournal;
  void Init(TzylIndex* ABase, const std::string& Name, TzylCustomMemTable* ADataSet,
            const std::string& Fields, TzylMemTableCompareOptions Options, TzylIndexType IndexType);
  void SortRange(intptr_t L, intptr_t R);
  bool StrictlyAscending(intptr_t L, intptr_t R) const;
  void CheckUnique();
  void ReportSearchProgress(intptr_t p, intptr_t Lo, intptr_t Hi);

  bool FBeingFreed = false;
  bool FAutoDefined = true;
  std::unique_ptr<TzylIndexes> FDependantIndexes;
  TzylList FReferences;
  std::string FName;
  TzylCustomMemTable* FDataSet = nullptr;
  std::string FIndexFields;
  std::unique_ptr<TzylFieldList> FIndexFieldList;
  TzylMemTableCompareOptions FIndexOptions;
  PzylRecord FRangeStartKey = nullptr;
  PzylRecord FRangeEndKey = nullptr;
  bool FSorted = false;
  bool FDirty = false;
  TzylIndexType FType = mtitSorted;
  bool FRowOrder = false;
  bool FIsFiltered = false;
  bool FIsRange = false;
  bool FEnabled = true;
  TUpdateStatusSet FUpdateStatus{usUnmodified, usModified, usInserted};
  std::unique_ptr<TzylExprParser> FFilterParser;
  TzylOnFilterIndex FFilterFunc;
  TzylIndex* FBaseIndex = nullptr;
};

// The index changes of one record change, kept so that a failure in a later step (a filter
// function, a filtered index's expression or OnCompareFields throwing) can put every index
// back as it was: reference lists, flags and the records' positions, undone newest first.
class TzylIndexJournal {
 public:
  TzylIndexJournal() = default;
  TzylIndexJournal(const TzylIndexJournal&) = delete;
  TzylIndexJournal& operator=(const TzylIndexJournal&) = delete;

  // Records an index's sorted and dirty flags before they change.
  void SavedFlags(TzylIndex* AIndex);
  void Inserted(TzylIndex* AIndex, intptr_t APos);
  void Deleted(TzylIndex* AIndex, intptr_t APos, void* AItem);
  // Records a record's RecordNo before it changes.
  void SavedRecordNo(PzylRecord ARecord);
  // Undoes every recorded change, newest first, and forgets them.
  void Undo();

 private:
  enum TKind : uint8_t { jkFlags, jkInserted, jkDeleted, jkRecordNo };
  struct TEntry {
    TKind Kind;
    TzylIndex* Index;
    intptr_t Pos;  // a list position, or the saved RecordNo
    void* Item;    // the deleted item, or the record whose RecordNo was saved
    bool Sorted, Dirty;
  };
  std::vector<TEntry> FEntries;
};

class TzylIndexes {
 public:
  explicit TzylIndexes(TzylCustomMemTable* ADataSet);
  // Clears with "all" and frees the row-order index.
  virtual ~TzylIndexes();
  TzylIndexes(const TzylIndexes&) = delete;
  TzylIndexes& operator=(const TzylIndexes&) = delete;

  int Count() const { return static_cast<int>(FIndexes.size()); }
  TzylIndex* GetIndex(int Ordinal) const {
    return Ordinal >= 0 && Ordinal < Count() ? FIndexes[static_cast<size_t>(Ordinal)].second
                                             : nullptr;
  }
  // First index of that name (ignoring case), or none.
  TzylIndex* Get(const std::string& IndexName) const;
  // First index whose field text equals FieldNames (ignoring case), or none.
  TzylIndex* GetByFieldNames(const std::string& FieldNames) const;
  TzylIndex* RowOrderIndex() const { return FRowOrderIndex; }
  void SetRowOrderIndex(TzylIndex* v) { FRowOrderIndex = v; }
  // Takes ownership of the index.
  void AddIndex(TzylIndex* Index);
  TzylIndex* Add(const TIndexDef& IndexDef);
  void DeleteIndex(TzylIndex* Index);
  void Delete(const std::string& IndexName) { DeleteIndex(Get(IndexName)); }
  void Empty(const std::string& IndexName);
  void EmptyAll();
  void Clear(bool AAll);
  void ReBuild(const std::string& IndexName);
  void ReBuildAll();
  void MarkAllDirty();
  intptr_t Search(const TzylFieldList& FieldList, PzylRecord KeyRecord, TzylSearchType SearchType,
                  bool PrimaryOnly, bool RespectFilter, bool AutoAddIdx, bool UniqueConstraint,
                  intptr_t& Index, bool& Found);
  void CheckRecordUniqueness(PzylRecord ARecord, PzylRecord ActualRecord);
  // Passes one record change to every index. Only for the table making the change
  // (AForCaller) is its reposition marker set: another table's belongs to its own thread.
  // Every change to an index is recorded in AJournal, when given, for an undo.
  void ReflectToIndexes(TzylIndexUpdateHow How, PzylRecord OldRecord, PzylRecord NewRecord,
                        intptr_t RecordPos, bool DontVersion, bool AForCaller = true,
                        TzylIndexJournal* AJournal = nullptr);
  // Called by a dying index: forget it unless Clear is freeing it.
  virtual void RemoveFreedIndex(TzylIndex* Index);
  // Removes the index from the list without freeing it (a dependants list).
  void Unregister(TzylIndex* Index);
  TzylCustomMemTable* DataSet() const { return FDataSet; }

 private:
  void InsertPlaced(TzylIndex* idx, PzylRecord rec, bool isAppend, bool isCurrent,
                    intptr_t RecordPos);
  // Sets the table's reposition marker when reflecting the table's own change.
  void SetRepos(intptr_t APos);

  bool FInClear = false;
  bool FReflectForCaller = true;
  TzylIndexJournal* FJournal = nullptr;  // of the change being reflected
  std::vector<std::pair<std::string, TzylIndex*>> FIndexes;
  // Working copy of a search's field list, kept to spare its allocation per search.
  std::unique_ptr<TzylFieldList> FSearchList;
  TzylIndex* FRowOrderIndex = nullptr;
  TzylCustomMemTable* FDataSet;
  // Whether this list owns its indexes (a table's collection) or only lists them.
  bool FOwnsIndexes = true;
  friend class TzylIndex;
};
