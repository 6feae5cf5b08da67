// TzylCommon: the record store shared by a table and the tables attached to it.
//
// Invariants:
//  1. FRecords position i holds the stored record whose RecordID is i, or none
//     (a deleted position); FRecordID equals FRecords.Count().
//  2. FDeletedRecords lists the empty positions of FRecords (as integers), the last
//     freed last; AppendRecord reuses the last one first.
//  3. Every stored record, and every older version of one, has Flag bit 0 set and is
//     owned by the store together with its var-length blocks.
//  4. The layout fields (FFieldOfs, FFieldFlags and the sizes) describe every record
//     the store allocates; they change only in LayoutRecord.
//  5. FAttachedTables slot i is the listener (a table) attached at slot i, or none; the
//     store talks upward only through TzylStoreListener.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "db/DBCommon.h"
#include "rtl/SyncObjs.h"
#include "storage/zylChangeJournal.h"
#include "storage/zylList.h"
#include "storage/zylMemTypes.h"
#include "storage/zylMove.h"
#include "storage/zylStoreErrors.h"
#include "storage/zylStoreListener.h"

class TDataSet;
class TField;
class TFieldDefs;
class TzylRecordPool;
class TzylCommon;

// Whether the store can hold a field of this type.
bool IsSupportedFieldType(TFieldType t);

enum TzylPerformance { mtpfFast, mtpfBalanced, mtpfSmall };
enum TzylVersioningMode { mtvm1SinceCheckPoint, mtvmAllSinceCheckPoint };

// The store lock for a scope; does nothing for a standalone store.
class TzylStoreLock {
 public:
  explicit TzylStoreLock(const TzylCommon* store);
  ~TzylStoreLock();
  TzylStoreLock(const TzylStoreLock&) = delete;
  TzylStoreLock& operator=(const TzylStoreLock&) = delete;

 private:
  TCriticalSection* FLock;
};

class TzylCommon {
 public:
  // A store owned by AOwner (asked the layout and compression questions; none: the
  // store's defaults), with the defaults of a new table.
  explicit TzylCommon(TzylStoreListener* AOwner);
  // Releases every listed listener but the owner, then frees what records remain.
  ~TzylCommon();
  TzylCommon(const TzylCommon&) = delete;
  TzylCommon& operator=(const TzylCommon&) = delete;

  // Takes and gives back the store lock (recursive; nothing for a standalone store).
  void Lock() const;
  void Unlock() const;

  // ---- records
  // Stores a record, giving it RecordID and UniqueRecordID; raises
  // EMemTableFatalError when the unique counter reaches 2147483647 (the record stays).
  void AppendRecord(PzylRecord ARecord);
  // Takes back the AppendRecord just made for ARecord (nothing stored since): its position
  // and the counters are as before it; the record is not freed.
  void _UndoAppendRecord(PzylRecord ARecord);
  // Empties the record's position and remembers it as free; the record is not freed.
  // Raises std::bad_alloc with nothing changed when the free-slot list cannot grow.
  void DeleteRecord(PzylRecord ARecord);
  // Takes back the DeleteRecord just made for ARecord: the record is at its position again
  // and the position no longer free. Allocates nothing.
  void _UndoDeleteRecord(PzylRecord ARecord);
  // Drops the empty positions and renumbers the records' RecordIDs.
  void PackRecords();
  // Length of the record list, empty positions included.
  intptr_t RecordCount() const;
  intptr_t DeletedRecordCount() const;
  intptr_t GetDeletedRecordsCount() const { return DeletedRecordCount(); }
  // The stored record at a position, or none.
  PzylRecord RecordAt(intptr_t i) const {
    return static_cast<PzylRecord>(FRecords.GetItem(static_cast<int32_t>(i)));
  }
  // The live stored record at that address with that UniqueRecordID (any, when it is
  // negative), or none. The address is checked against the store's own memory before
  // anything is read.
  PzylRecord FindStoredRecord(const void* ARecord, intptr_t AUniqueRecordID) const;
  // Frees every record with its blocks and versions and restarts the counters.
  void _EmptyStore();
  // Draws a new data id (different from the last), which old bookmarks do not carry.
  void _NewDataID();

  // ---- layout and record operations
  // Lays out the records of the definitions (AFieldCount field numbers, ACalcSize bytes
  // of calculated values); raises for no definition or an unsupported type, keeping the
  // previous layout.
  void LayoutRecord(const TFieldDefs& ADefs, int AFieldCount, int ACalcSize);
  // Raises the layout's error for the first definition of a type the store cannot hold.
  void CheckFieldTypes(const TFieldDefs& defs) const;
  // The payload bytes of an in-line value of that type and size (0: not held in line).
  int GetFieldSize(TFieldType FieldType, int Size) const;
  // Whether values of that type and size are kept out of line under the performance mode.
  bool GetFieldIsVarLength(TFieldType FieldType, int Size) const;
  // The field's slot (its indicator byte) in the record, or none.
  uint8_t* GetFieldPointer(PzylRecord ARecord, const TField* Field) const;
  // The same for a field given by its FieldNo and Offset (a calculated field, FieldNo below
  // 1, lies at that offset in the calculated area); inline for every field write.
  uint8_t* FieldSlot(PzylRecord ARecord, int AFieldNo, int ACalcOffset) const {
    if (!ARecord || !ARecord->Data) return nullptr;
    if (AFieldNo < 1) return ARecord->Data + FStartCalculated + ACalcOffset;
    if (AFieldNo > static_cast<int>(FFieldOfs.size()) || FFieldOfs[AFieldNo - 1] < 0)
      return nullptr;
    return ARecord->Data + FFieldOfs[AFieldNo - 1];
  }
  // The field's slot offset in the data area, or -1.
  int GetFieldDataOffset(const TField* Field) const;
  uint8_t FieldFlags(int i) const {
    return i >= 0 && i < static_cast<int>(FFieldFlags.size()) ? FFieldFlags[i] : 0;
  }
  int FieldOfs(int i) const { return FFieldOfs.at(static_cast<size_t>(i)); }
  // The slot of data field number i + 1 in the record when that field is held in line
  // (fixed size, not in a block); none otherwise (also for no record).
  const uint8_t* InLineSlot(PzylRecord ARecord, int i) const {
    if (!ARecord || !ARecord->Data || static_cast<size_t>(i) >= FFieldOfs.size() ||
        FFieldOfs[static_cast<size_t>(i)] < 0 ||
        (FFieldFlags[static_cast<size_t>(i)] & zylFieldVarLength))
      return nullptr;
    return ARecord->Data + FFieldOfs[static_cast<size_t>(i)];
  }
  // Bits 0 and 1 of the flags of a field (data fields; others are inline).
  bool IsVarLength(const TField* Field) const;
  // The same for the field numbered AFieldNo (FieldNo; below 1: not a data field).
  bool IsVarLengthField(int AFieldNo) const {
    return AFieldNo >= 1 && (FieldFlags(AFieldNo - 1) & zylFieldVarLength);
  }
  bool IsCompressed(const TField* Field) const;

  // A cleared record of the current layout, owned by the caller until stored or freed.
  PzylRecord _InternalAllocRecord();
  // Frees a record (none: nothing), with its blocks and its older versions when asked.
  void _InternalFreeRecord(PzylRecord ARecord, bool FreeVarLengths, bool FreeVersions);
  // Resets the header and zeroes the data area (blocks are not freed).
  void _InternalClearRecord(PzylRecord ARecord);
  // Copies the header and the in-line bytes, and the var-length indicators (not blocks).
  void _InternalCopyRecordData(PzylRecord Source, PzylRecord Dest);
  // _InternalClearRecord then _InternalCopyRecordData into Dest (its blocks already freed),
  // without first clearing the bytes the copy writes: a record fetch makes one per move.
  void _InternalCopyRecordFresh(PzylRecord Source, PzylRecord Dest);
  // A new record with Source's data, and copies of its blocks when asked.
  PzylRecord _InternalCopyRecord(PzylRecord Source, bool CopyVarLengths);
  // Replaces Dest's blocks with copies of Source's.
  void _InternalCopyVarLengths(PzylRecord Source, PzylRecord Dest);
  // Moves Source's blocks (and nulls) into Dest, freeing Dest's, then copies the data.
  void _InternalTransferRecord(PzylRecord Source, PzylRecord Dest);
  // Frees the record's blocks and nulls their slots.
  void _InternalFreeVarLengths(PzylRecord ARecord);

  // The block of an out-of-line slot, or none.
  static PzylVarLength GetBlock(const uint8_t* slot) { return LoadPtr<uint8_t>(slot + 1); }
  static void SetBlock(uint8_t* slot, PzylVarLength block) { StorePtr(slot + 1, block); }
  static uint32_t BlockLength(PzylVarLength block) { return LoadU32(block); }
  static uint8_t* BlockData(PzylVarLength block) { return block + 4; }
  // A zero-filled block of the given length.
  static PzylVarLength AllocBlock(uint32_t length);
  static PzylVarLength AllocBlock(std::span<const uint8_t> bytes);
  static void FreeBlock(PzylVarLength block);
  // The block holding a slot's value: the slot's own, or that of the stored record
  // with the same RecordID (record buffers share their blocks). None when neither.
  PzylVarLength ResolveBlock(PzylRecord ARecord, const uint8_t* slot, int fieldIndex) const;

  // Default compressors: shorten text to its terminator, return bytes unchanged.
  std::vector<uint8_t> CompressFieldBuffer(const TField* Field, std::span<const uint8_t> Buffer,
                                           int& Size) const;
  std::vector<uint8_t> DecompressFieldBuffer(const TField* Field, std::span<const uint8_t> Buffer,
                                             int& Size) const;
  // The bytes to store for a var-length value of a compressed field, through the
  // owner's transform when it has one (ds: the dataset the value comes from).
  std::vector<uint8_t> CompressValue(TDataSet* ds, TField* Field,
                                     std::span<const uint8_t> bytes) const;
  // The bytes to hand out for a stored compressed value, through the owner's transform.
  std::vector<uint8_t> DecompressValue(TDataSet* ds, TField* Field,
                                       std::span<const uint8_t> bytes) const;

  // ---- modified marks
  // Field i's modified mark in the layout; ERangeError "Out of range (%d)" for a bad i.
  bool GetModifiedFlag(int i) const;
  void SetModifiedFlag(int i, bool Value);
  bool FieldModified(int i) const { return GetModifiedFlag(i); }
  void SetFieldModified(int i, bool v) { SetModifiedFlag(i, v); }
  void ClearModifiedFlags();
  void MarkFieldModified(int i) {
    if (i >= 0 && i < static_cast<int>(FFieldFlags.size())) FFieldFlags[i] |= zylFieldModified;
  }
  // The modified mark of a field in one record (false without a slot).
  bool _GetRecordFieldModified(PzylRecord ARecord, const TField* Field) const;
  void _SetRecordFieldModified(PzylRecord ARecord, const TField* Field, bool Value);

  // ---- attached listeners (tables)
  // Lists the listener in the first free slot and returns the slot; raises
  // "Table must be closed for this operation." when it needs a new slot while one is open.
  int AttachTable(TzylStoreListener* ATable);
  // Frees the listener's slot (nothing when it is not listed).
  void DeAttachTable(const TzylStoreListener* ATable);
  bool IsAnyTableActive() const;
  // The listed listeners; read without the lock (a listener counts itself in it).
  int AttachCount() const;
  int AttachMaxCount() const { return FAttachMaxCount; }
  void SetAttachMaxCount(int Value);
  TzylStoreListener* Owner() const { return FOwner; }
  // Slot count of the attached-listener list (free slots included) and the listener of a
  // slot, or none; for walks that check the store (CheckIntegrity).
  int AttachedTableSlots() const { return static_cast<int>(FAttachedTables.size()); }
  TzylStoreListener* AttachedTable(int i) const { return FAttachedTables[static_cast<size_t>(i)]; }
  // The free positions and the var-length field numbers, read-only.
  const TzylList& DeletedRecordList() const { return FDeletedRecords; }
  const std::vector<int>& VarLengthFields() const { return FVarLengthFields; }

  // ---- telling the listeners (under the lock)
  // Passes the event to every listed listener but AExcept.
  void NotifyTables(TzylStoreEvent AEvent, const TzylStoreListener* AExcept);
  // Tells the open listeners of a record change, all or nothing: should one of them fail,
  // every step any of them took is undone and the error raised again.
  void ReflectToIndexes(const TzylRecordChange& AChange);
  // The same for changes that stand or fall together, in order (an undo that swaps versions).
  void ReflectToIndexes(std::span<const TzylRecordChange> AChanges);
  // Tells the open listeners that the store is emptied, then frees every record.
  void EmptyTables();

  // ---- versions and transactions
  // Moves the records written at the current transaction level one level down.
  void Commit();
  // Puts back every record written at the current level to its older version (an insert
  // is removed); the indexes are not told (the caller rebuilds them).
  void Rollback();
  // Puts ARecord's stored record back to its older version and tells the listeners.
  void Undo(PzylRecord ARecord);
  void IncTransactionLevel();
  void DecTransactionLevel();
  int32_t GetTransactionLevel() const;

  // ---- properties
  const TzylList& Records() const { return FRecords; }
  int DataRecordSize() const { return FDataRecordSize; }
  int TotalRecordSize() const { return FTotalRecordSize; }
  int FixedRecordSize() const { return FFixedRecordSize; }
  int StartCalculated() const { return FStartCalculated; }
  int StartBookmarks() const { return FStartBookmarks; }
  int StartVarLength() const { return FStartVarLength; }
  int CalcRecordSize() const { return FCalcRecordSize; }
  int BookmarkArraySize() const { return FBookmarkArraySize; }
  int VarLengthCount() const { return FVarLengthCount; }
  int FieldCount() const { return FFieldCount; }
  intptr_t RecordID() const { return FRecordID; }
  void SetRecordID(intptr_t v);
  intptr_t UniqueRecordID() const { return FUniqueRecordID; }
  void SetUniqueRecordID(intptr_t v);
  intptr_t DeletedCount() const { return FDeletedCount; }
  void SetDeletedCount(intptr_t v);
  intptr_t DataID() const { return FDataID; }
  bool Standalone() const { return FStandalone; }
  void SetStandalone(bool v);
  int32_t AutoIncMin() const { return FAutoIncMin; }
  void SetAutoIncMin(int32_t v);
  int32_t AutoIncMax() const { return FAutoIncMax; }
  void SetAutoIncMax(int32_t v);
  TzylPerformance Performance() const { return FPerformance; }
  void SetPerformance(TzylPerformance v);
  TzylVersioningMode VersioningMode() const { return FVersioningMode; }
  void SetVersioningMode(TzylVersioningMode v);
  bool EnableVersioning() const { return FEnableVersioning; }
  void SetEnableVersioning(bool v);
  int32_t TransactionLevel() const { return GetTransactionLevel(); }
  bool IsDataModified() const;
  void SetIsDataModified(bool v);
  int32_t Capacity() const { return FRecords.Capacity(); }
  void SetCapacity(int32_t v);
  int32_t LocaleID() const;
  // The locale of text comparisons, read without the lock (for callers that hold it).
  int32_t CollationLocale() const { return FLocaleID; }
  void SetLocaleID(int32_t v);
  int32_t LanguageID() const;
  void SetLanguageID(int32_t v);
  int32_t SortID() const;
  void SetSortID(int32_t v);
  int32_t SubLanguageID() const;
  void SetSubLanguageID(int32_t v);
  bool ThreadProtected() const { return FThreadProtected.load(std::memory_order_relaxed); }
  void SetThreadProtected(bool v) { FThreadProtected.store(v, std::memory_order_relaxed); }
  TCriticalSection* LockObject() const { return FStandalone ? nullptr : &FLock; }

 private:
  // Recounts the listed listeners after a change of the list (under the lock).
  void CountListeners();
  void _EnsureFieldArrays(int i);
  void _BuildLocaleID();
  void LayoutWalk(const class TFieldDefs& defs, int& n, bool second);
  void VisitChildren(const class TFieldDef& def, int& n, bool second);

  bool FStandalone = false;
  TzylList FRecords;
  int FFieldCount = 0;
  std::vector<int32_t> FFieldOfs;
  std::vector<uint8_t> FFieldFlags;
  int32_t FLanguageID = 0, FSubLanguageID = 1, FSortID = 0;
  intptr_t FDataID = -1;
  int32_t FLocaleID = 1024;
  int FBookmarkArraySize = 0, FFixedRecordSize = 0, FTotalRecordSize = 0, FDataRecordSize = 0,
      FCalcRecordSize = 0, FVarLengthRecordSize = 0, FStartCalculated = 0, FStartBookmarks = 0,
      FStartVarLength = 0, FVarLengthCount = 0;
  bool FIsDataModified = false;
  int32_t FAutoIncMin = 0, FAutoIncMax = 0;
  intptr_t FDeletedCount = 0;
  TzylPerformance FPerformance = mtpfFast;
  int32_t FAttachMaxCount = 1;
  TzylList FDeletedRecords;
  TzylVersioningMode FVersioningMode = mtvm1SinceCheckPoint;
  bool FEnableVersioning = false;
  int32_t FTransactionLevel = 0;
  std::atomic<bool> FThreadProtected{false};
  std::vector<TzylStoreListener*> FAttachedTables;
  std::atomic<int> FListenerCount{0};  // the listed entries of FAttachedTables
  TzylStoreListener* FOwner;
  mutable TCriticalSection FLock;
  intptr_t FUniqueRecordID = 0;
  intptr_t FRecordID = 0;
  bool FLastAppendReused = false;  // the last AppendRecord took a free position
  // Var-length field numbers (FieldNo - 1) in layout order, for the record operations.
  std::vector<int> FVarLengthFields;
  std::unique_ptr<TzylRecordPool> FPool;
  // Pools of an earlier layout that still had records out when the layout changed.
  std::vector<std::unique_ptr<TzylRecordPool>> FRetiredPools;
};

inline TzylStoreLock::TzylStoreLock(const TzylCommon* store)
    : FLock(store ? store->LockObject() : nullptr) {
  if (FLock) FLock->Acquire();
}
inline TzylStoreLock::~TzylStoreLock() {
  if (FLock) FLock->Release();
}
