// TzylIndex: one ordered view of a store's records; TzylIndexes: a dataset's
// collection of them. Both see their dataset only as a TzylIndexHost.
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
#include "index/zylIndexErrors.h"
#include "index/zylIndexHost.h"
#include "index/zylIndexSort.h"
#include "storage/zylChangeJournal.h"
#include "storage/zylList.h"
#include "storage/zylMemTypes.h"

class TzylIndexes;
class TzylIndex;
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

// How a search goes: which of equal keys it finds and which records it passes over.
struct TzylSearchOptions {
  TzylSearchType Type = mtstFirst;
  bool PrimaryOnly = true;     // compare the index's own fields, not those inherited
  bool RespectFilter = false;  // pass over records the dataset's own filter rejects
  bool AutoAddIndex = false;   // (a collection) add an index on the fields when none fits
};

using TzylOnFilterIndex = std::function<void(TDataSet* DataSet, TzylIndex* Index, bool& Accept)>;
// Whether a record passes an index's filter expression.
using TzylIndexFilterPredicate = std::function<bool(PzylRecord ARecord)>;

TzylMemTableCompareOptions IndexOptionsToCompareOptions(TIndexOptions AOptions);
TIndexOptions CompareOptionsToIndexOptions(TzylMemTableCompareOptions AOptions);

class TzylIndex {
 public:
  // An index on the host's fields (text), optionally built on a base index. Raises the
  // field list's errors and "TzylIndex.Create: ..." for a type that cannot be indexed.
  TzylIndex(TzylIndex* ABase, const std::string& Name, TzylIndexHost* ADataSet,
            const std::string& Fields, TzylMemTableCompareOptions Options, TzylIndexType IndexType);
  // The same with the field list given as ABound: a copy of the list an index of these
  // fields, options and base bound over the host's fields as they are now.
  TzylIndex(TzylIndex* ABase, const std::string& Name, TzylIndexHost* ADataSet,
            const std::string& Fields, TzylMemTableCompareOptions Options, TzylIndexType IndexType,
            const TzylFieldList& ABound);
  // An index from a definition: sorted, options converted; registers with the base
  // but does not inherit its order fields.
  TzylIndex(TzylIndex* ABase, const TIndexDef& IndexDef, TzylIndexHost* ADataSet);
  // Tells the host, leaves the base's dependants, hands its own dependants to its base.
  // The collection that owns an index frees the automatic indexes built on it first.
  virtual ~TzylIndex();
  TzylIndex(const TzylIndex&) = delete;
  TzylIndex& operator=(const TzylIndex&) = delete;

  // ---- properties
  const std::string& Name() const { return FName; }
  TzylIndexHost* Host() const { return FDataSet; }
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
  // Bytes of the key prefixes kept beside the references (none while out of date).
  size_t KeyPrefixBytes() const { return FPrefixes.Heads.Bytes(); }
  // Whether the key prefixes describe the references as they are now.
  bool KeyPrefixesCurrent() const {
    return FPrefixes.Valid && FPrefixes.Stamp == FReferences.Stamp();
  }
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
  // Enabling an out-of-date index rebuilds it.
  void SetEnabled(bool Value);
  bool AutoDefined() const { return FAutoDefined; }
  void SetAutoDefined(bool v) { FAutoDefined = v; }
  TUpdateStatusSet UpdateStatus() const { return FUpdateStatus; }
  void SetUpdateStatus(TUpdateStatusSet v) { FUpdateStatus = v; }
  TzylIndex* Base() const { return FBaseIndex; }
  // The indexes built on this one (listed, not owned: the table's collection owns them).
  const std::vector<TzylIndex*>& DependantIndexes() const { return FDependants; }
  PzylRecord RangeStartKey() const { return FRangeStartKey; }
  PzylRecord RangeEndKey() const { return FRangeEndKey; }
  // Keeps a private copy (with its blocks) of the given key record, or none.
  void SetRangeStartKey(PzylRecord Value);
  void SetRangeEndKey(PzylRecord Value);
  // The filter expression's predicate, or none.
  const TzylIndexFilterPredicate* FilterPredicate() const { return FFilterPredicate.get(); }
  void SetFilterPredicate(TzylIndexFilterPredicate p) {
    FFilterPredicate = p ? std::make_unique<TzylIndexFilterPredicate>(std::move(p)) : nullptr;
  }
  const TzylOnFilterIndex& FilterFunc() const { return FFilterFunc; }
  void SetFilterFunc(TzylOnFilterIndex f) { FFilterFunc = std::move(f); }
  // Marks the references out of date (they are reloaded when next used).
  void MarkDirty() {
    FSorted = false;
    FDirty = true;
  }
  void SetSortedFlag(bool v) { FSorted = v; }

  // ---- operations
  // Empties the references and marks them out of date.
  void Clear();
  // Fills the references from the base (or the store) without sorting.
  void Load();
  // Sorts the references; raises EMemTableDupKey for a unique index with duplicates.
  void ReSort();
  // Inserts ARef before position APos (APos at Count appends) and returns APos; current
  // key prefixes take the prefix of AKey (the record's values) and stay current.
  intptr_t InsertReference(intptr_t APos, PzylRecord ARef, PzylRecord AKey);
  // Removes the reference at APos (0 .. Count - 1); current key prefixes stay current.
  void DeleteReference(intptr_t APos);
  // Load and ReSort when the host is open; tells the host afterwards.
  void Rebuild();
  // Rebuilds every index built on this one.
  void RebuildDepending();
  // (Re)builds the field list from the field text over the host's fields as they are now
  // (an index kept over a close reads the fields the next open makes); raises as the
  // constructor does, the list unchanged then.
  void BindFields();
  // Whether AIndex is this index or one it is built on.
  bool IsDependingOn(const TzylIndex* AIndex) const;

  // Compares a key record with a record over a field list (none: the index's own).
  int IndexCompare(const TzylFieldList* FieldList, PzylRecord KeyRecord, PzylRecord ARecord,
                   bool PrimaryOnly, bool SortCompare, bool Partial, bool NullsDiffer) const;
  // The same through a comparator the caller fetched from the host once for many calls.
  int IndexCompare(const TzylRecordComparator& Cmp, const TzylFieldList* FieldList,
                   PzylRecord KeyRecord, PzylRecord ARecord, bool PrimaryOnly, bool SortCompare,
                   bool Partial, bool NullsDiffer) const;
  // Finds a key over a field list (none: the index's own); returns the last comparison
  // result (0 on an exact match), Index the entry found or the insertion point, Found
  // whether it matched. Raises what the comparison and the filter raise.
  intptr_t Search(const TzylFieldList* FieldList, PzylRecord KeyRecord,
                  const TzylSearchOptions& Options, intptr_t& Index, bool& Found);
  // Finds the position of one particular stored record; 0 when found.
  intptr_t SearchRecord(PzylRecord KeyRecord, intptr_t& Index, bool PrimaryOnly,
                        bool RespectFilter);
  // Finds the position of the stored record with that RecordID; 0 when found (Index -1 else).
  // Hint, when it holds that record, is taken without a search.
  intptr_t SearchRecordID(intptr_t RecordID, intptr_t& Index, intptr_t Hint = -1);
  // While the references are still the window of the base that Load copied (neither list
  // changed since): the base position of entry p, or -1 (also for p outside the window).
  intptr_t BasePosition(intptr_t p) const;
  // True when this index is still such a window and the base holds the record with that
  // RecordID at ABasePos; Pos is then its entry here, or -1 when the window leaves it out.
  bool WindowLocates(intptr_t ABasePos, intptr_t RecordID, intptr_t& Pos) const;
  // Whether the record belongs here apart from its update status (range, filters); raises
  // what the filters raise.
  bool AcceptRecord(PzylRecord ARecord, bool CheckRange);

  // The search steps over entries Lo..Hi: halving (an ordered index) and walking; their
  // results are as Search's. The record-ID searches look for one record by its RecordID.
  // AKeyWord, when given, receives the key's prefix word as the search encoded it (its Key
  // stays null when the search used no prefixes).
  struct TzylKeyWord {
    PzylRecord Key = nullptr;
    uint64_t Stamp = 0;  // the references' stamp the word was taken at
    uint64_t Word = 0, Mask = 0;
  };
  intptr_t BinarySearch(const TzylFieldList* FieldList, intptr_t Lo, intptr_t Hi,
                        PzylRecord KeyRecord, TzylSearchType SearchType, bool PrimaryOnly,
                        bool RespectFilter, intptr_t& Index, bool& Found,
                        TzylKeyWord* AKeyWord = nullptr);
  intptr_t SequentialSearch(const TzylFieldList* FieldList, intptr_t Lo, intptr_t Hi,
                            PzylRecord KeyRecord, TzylSearchType SearchType, bool PrimaryOnly,
                            bool RespectFilter, bool StopEarly, intptr_t& Index, bool& Found);
  void BinarySearchRecordID(intptr_t Lo, intptr_t Hi, bool Descending, intptr_t RecordID,
                            intptr_t& Index) const;
  // Row order mostly holds records by rising ID with few gaps (appends), so the position of
  // an ID is guessed from the IDs at the window's ends: a few probes, not one per halving.
  // Index is -1 when the guesses miss; the caller then searches as before.
  void InterpolateRecordID(intptr_t RecordID, intptr_t& Index) const;
  void SequentialSearchRecordID(intptr_t Lo, intptr_t Hi, intptr_t RecordID, intptr_t& Index);

 private:
  friend class TzylIndexes;
  void Init(TzylIndex* ABase, const std::string& Name, TzylIndexHost* ADataSet,
            const std::string& Fields, TzylMemTableCompareOptions Options, TzylIndexType IndexType,
            const TzylFieldList* ABound = nullptr);
  // AcceptRecord through a comparator fetched once for many records.
  bool AcceptRecord(const TzylRecordComparator& Cmp, PzylRecord ARecord, bool CheckRange);
  void SortRange(intptr_t L, intptr_t R);
  bool StrictlyAscending(intptr_t L, intptr_t R) const;
  void CheckUnique();
  // The position a stored record's RecordNo names, when this index holds the record there
  // (the position it was given in its table's current index, which later changes may
  // have moved); -1 otherwise. Since an index holds a record at most once, a hit is exact.
  intptr_t HintedPosition(PzylRecord ARecord) const;
  // Whether a binary search over AList may decide probes by the key prefixes: the list
  // begins with this index's first field as it orders it and the prefixes are current.
  // Out-of-date prefixes are taken again once a quarter of the count of searches in a
  // row has met them with no change in between.
  bool PrefixesFor(const TzylFieldList& AList, const TzylRecordComparator& ACmp);
  // Whether every record of the up-to-date ABase passes this index's status and filter
  // tests, so that a window of it is taken without reading the records.
  bool TakesAllOf(const TzylIndex& ABase, bool AVersioning) const;
  void ReportSearchProgress(intptr_t p, intptr_t Lo, intptr_t Hi);
  // Puts AKey's prefix among current prefixes at APos, where its record now stands; false
  // when the prefixes cannot take it (a key they cannot encode or order there).
  bool InsertPrefix(intptr_t APos, PzylRecord AKey, const TzylKeyWord* AKnown);

  bool FAutoDefined = true;
  bool FInheritsOrder = false;  // the field list ends with the base's order fields
  std::vector<TzylIndex*> FDependants;
  TzylList FReferences;
  std::string FName;
  TzylIndexHost* FDataSet = nullptr;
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
  // Kept out of line: few indexes have one.
  std::unique_ptr<TzylIndexFilterPredicate> FFilterPredicate;
  TzylOnFilterIndex FFilterFunc;
  TzylIndex* FBaseIndex = nullptr;
  // Key prefixes beside the references of a sorted index (see TzylKeyPrefixes).
  TzylKeyPrefixes FPrefixes;
  // The prefix word of the key last searched for through Search, taken under the store
  // lock: the insertion that follows the search for its place reuses it rather than
  // encoding the key again (a collation sort key for a locale-aware text field). Every
  // Search replaces it, and it holds only while the references have not changed since.
  TzylKeyWord FSearchedKey;
  // Load took a window of an ordered base that this index orders the same way: the next
  // sort has nothing to do.
  bool FInBaseOrder = false;
  // Entry 0's position in the base while the references are the window Load copied from
  // it, with both lists' stamps at that moment; -1 when they are no such window.
  intptr_t FWindowLo = -1;
  uint64_t FWindowStamp = 0;
  uint64_t FBaseWindowStamp = 0;
};

class TzylIndexes {
 public:
  // An empty collection of the host's indexes.
  explicit TzylIndexes(TzylIndexHost* ADataSet);
  // Frees every index, the row-order index last.
  virtual ~TzylIndexes();
  TzylIndexes(const TzylIndexes&) = delete;
  TzylIndexes& operator=(const TzylIndexes&) = delete;

  int Count() const { return static_cast<int>(FIndexes.size()); }
  TzylIndex* GetIndex(int Ordinal) const {
    return Ordinal >= 0 && Ordinal < Count() ? FIndexes[static_cast<size_t>(Ordinal)].get()
                                             : nullptr;
  }
  // First index of that name (ignoring case), or none.
  TzylIndex* Get(const std::string& IndexName) const;
  // First index whose field text equals FieldNames (ignoring case), or none.
  TzylIndex* GetByFieldNames(const std::string& FieldNames) const;
  TzylIndex* RowOrderIndex() const { return FRowOrderIndex; }
  void SetRowOrderIndex(TzylIndex* v) { FRowOrderIndex = v; }
  // Takes ownership of the index and gives it back for the caller's use.
  TzylIndex* AddIndex(std::unique_ptr<TzylIndex> Index);
  // Adds an index made from a definition (on the row-order index); raises for bad field text.
  TzylIndex* Add(const TIndexDef& IndexDef);
  // Removes and frees the index (never the row-order index), and first the automatic
  // indexes built on it; the indexes of its own that stay are built on its base afterwards.
  // Nothing for an index this collection does not hold.
  void DeleteIndex(TzylIndex* Index);
  void Delete(const std::string& IndexName) { DeleteIndex(Get(IndexName)); }
  // Empties one index's references, or every index's.
  void Empty(const std::string& IndexName);
  void EmptyAll();
  // Frees the automatic indexes (every index but row order with AAll) and empties the rest.
  void Clear(bool AAll);
  // Rebuilds one index (EMemTableInvalidLocale "Invalid locale." for an unknown name), or all.
  void ReBuild(const std::string& IndexName);
  void ReBuildAll();
  // Marks every index out of date.
  void MarkAllDirty();
  // Finds a key through the last ordered index that starts with the list's fields (one
  // added first when asked and none fits; otherwise a walk of the current index), and
  // gives the current index's position of the record found.
  intptr_t Search(const TzylFieldList& FieldList, PzylRecord KeyRecord,
                  const TzylSearchOptions& Options, intptr_t& Index, bool& Found);
  // Raises EMemTableDupKey when a maintained unique index holds another record with
  // ARecord's key (ActualRecord: the stored record ARecord stands for, or none).
  void CheckRecordUniqueness(PzylRecord ARecord, PzylRecord ActualRecord);
  // Passes one record change to every index and returns the record's new position in the
  // current index (-1: none). Every change to an index is recorded in AJournal, when given,
  // for an undo; raises what AcceptRecord and the comparison raise.
  intptr_t ReflectToIndexes(TzylIndexUpdateHow How, PzylRecord OldRecord, PzylRecord NewRecord,
                            intptr_t RecordPos, bool DontVersion,
                            TzylChangeJournal* AJournal = nullptr);
  TzylIndexHost* Host() const { return FDataSet; }

 private:
  // Places rec in idx; returns its position there.
  intptr_t InsertPlaced(TzylIndex* idx, PzylRecord rec, bool isAppend, bool isCurrent,
                        intptr_t RecordPos);
  void JournalFlags(TzylIndex* idx);

  // The listed index's slot; end() when this collection does not hold it.
  std::vector<std::unique_ptr<TzylIndex>>::iterator Find(const TzylIndex* Index);

  TzylChangeJournal* FJournal = nullptr;  // of the change being reflected
  // The one owner of every index of the table, in the order they were added.
  std::vector<std::unique_ptr<TzylIndex>> FIndexes;
  // Working copy of a search's field list, kept to spare its allocation per search.
  std::unique_ptr<TzylFieldList> FSearchList;
  TzylIndex* FRowOrderIndex = nullptr;
  TzylIndexHost* FDataSet;
};
