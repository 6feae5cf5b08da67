// The store's record life cycle: append, delete, pack; allocate, clear, copy, transfer and free.
#include "storage/zylCommon.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "db/FieldDefs.h"
#include "db/Fields.h"
#include "rtl/Format.h"
#include "rtl/Random.h"
#include "storage/zylRecordCodec.h"
#include "storage/zylRecordPool.h"

using namespace zyl;

namespace {
constexpr intptr_t kUniqueRecordIDLimit = 2147483647;
}  // namespace

// ---- records

void TzylCommon::AppendRecord(PzylRecord ARecord) {
  TzylStoreLock lock(this);
  ARecord->UpdateStatus = usInserted;
  ARecord->Flag |= zylRecordFlagStored;
  // Tells _UndoAppendRecord which of the two routes to reverse. Only the latest append is
  // remembered, so an undo has to come before the next append.
  FLastAppendReused = FDeletedRecords.Count() > 0;
  if (FDeletedRecords.Count() == 0) {
    ARecord->RecordID = FRecordID;
    ARecord->UniqueRecordID = FUniqueRecordID;
    // The list's growth may fail: the counters move only once the record is in.
    FRecords.Add(ARecord);
    ++FRecordID;
    ++FUniqueRecordID;
    if (FUniqueRecordID >= kUniqueRecordIDLimit)
      throw EMemTableFatalError(SzylBookmarkCounterOutOfRange);
    return;
  }
  int32_t last = FDeletedRecords.Count() - 1;
  // The free list holds slot positions stored as pointer values and is used from its end: after
  // deleting slots 3 and 7, the next append takes 7.
  auto pos = reinterpret_cast<intptr_t>(FDeletedRecords.GetItem(last));
  FDeletedRecords.Delete(last);
  ARecord->RecordID = pos;
  // A reused slot still gets a new unique ID, which tells the new record from the one that held
  // the slot before.
  ARecord->UniqueRecordID = FUniqueRecordID++;
  FRecords.SetItem(static_cast<int32_t>(pos), ARecord);
}

// Valid only for the latest append, as it steps the counter back by one. A reused slot goes back
// to the end of the free list, where the next append finds it again.
void TzylCommon::_UndoAppendRecord(PzylRecord ARecord) {
  TzylStoreLock lock(this);
  --FUniqueRecordID;
  auto pos = static_cast<int32_t>(ARecord->RecordID);
  if (FLastAppendReused) {
    FRecords.SetItem(pos, nullptr);
    FDeletedRecords.Add(reinterpret_cast<void*>(ARecord->RecordID));
  } else {
    FRecords.Delete(pos);
    --FRecordID;
  }
  ARecord->Flag &= ~zylRecordFlagStored;
}

// The slot is emptied, not removed, so the other records keep their RecordID. The record itself is
// not freed and keeps its RecordID, which _UndoDeleteRecord needs to put it back.
void TzylCommon::DeleteRecord(PzylRecord ARecord) {
  TzylStoreLock lock(this);
  FDeletedRecords.Add(reinterpret_cast<void*>(ARecord->RecordID));
  FRecords.SetItem(static_cast<int32_t>(ARecord->RecordID), nullptr);
}

// Drops the last free-list entry without looking at it, so it must run before any other append or
// delete changes that list.
void TzylCommon::_UndoDeleteRecord(PzylRecord ARecord) {
  TzylStoreLock lock(this);
  FDeletedRecords.Delete(FDeletedRecords.Count() - 1);
  FRecords.SetItem(static_cast<int32_t>(ARecord->RecordID), ARecord);
}

void TzylCommon::PackRecords() {
  TzylStoreLock lock(this);
  FRecords.Pack();
  // Packing closes the gaps and moves later records down: with slot 1 of three empty, the record
  // from slot 2 is now in slot 1 and must carry that number.
  for (int32_t i = 0; i < FRecords.Count(); ++i)
    if (PzylRecord r = RecordAt(i)) r->RecordID = i;
  FDeletedRecords.Clear();
}

// Counts slots, the emptied ones included: five appended records with one deleted still give 5,
// and DeletedRecordCount gives 1.
intptr_t TzylCommon::RecordCount() const {
  TzylStoreLock lock(this);
  return FRecords.Count();
}

intptr_t TzylCommon::DeletedRecordCount() const {
  TzylStoreLock lock(this);
  return FDeletedRecords.Count();
}

void TzylCommon::_EmptyStore() {
  // Empty slots yield a null record, which the free routine ignores.
  for (int32_t i = 0; i < FRecords.Count(); ++i) _InternalFreeRecord(RecordAt(i), true, true);
  FDeletedRecords.Clear();
  FRecordID = 0;
  FUniqueRecordID = 0;
  FRecords.Clear();
  // The unique IDs start at zero again and can repeat earlier ones; the changed data ID keeps the
  // old and new contents apart.
  _NewDataID();
}

void TzylCommon::_NewDataID() {
  intptr_t id;
  // Draws again on a match, so the ID differs from the one just before it.
  do {
    id = static_cast<intptr_t>(Random(int64_t{1073741824} + 1));
  } while (id == FDataID);
  FDataID = id;
}

// ---- record operations

PzylRecord TzylCommon::_InternalAllocRecord() {
  // Without a layout the total size may be smaller than a header, hence the lower bound.
  if (!FPool)
    FPool = std::make_unique<TzylRecordPool>(
        static_cast<size_t>(std::max(FTotalRecordSize, zylRecordHeaderSize)));
  auto* block = static_cast<uint8_t*>(FPool->Alloc());
  auto* rec = reinterpret_cast<PzylRecord>(block);
  // Header and data share one pool block, so a single Free releases both.
  rec->Data = block + zylRecordHeaderSize;
  _InternalClearRecord(rec);
  return rec;
}

// Zeroes the var-length slots without freeing their blocks; a record that owns blocks needs
// _InternalFreeVarLengths first.
void TzylCommon::_InternalClearRecord(PzylRecord ARecord) {
  ARecord->RecordNo = -1;
  ARecord->RecordID = -1;
  ARecord->UniqueRecordID = -1;
  ARecord->Flag = 0;
  ARecord->UpdateStatus = usUnmodified;
  ARecord->TransactionLevel = -1;
  ARecord->Tag = 0;
  ARecord->PrevRecordVersion = nullptr;
  if (FDataRecordSize > 0) std::memset(ARecord->Data, 0, static_cast<size_t>(FDataRecordSize));
}

void TzylCommon::_InternalFreeRecord(PzylRecord ARecord, bool FreeVarLengths, bool FreeVersions) {
  // The version chain is walked iteratively: a long chain must not exhaust the stack.
  while (ARecord) {
    if (FreeVarLengths) _InternalFreeVarLengths(ARecord);
    PzylRecord next = nullptr;
    // Copies made by _InternalCopyRecordData share the version pointer but not the stored flag, so
    // freeing such a copy leaves the stored record's versions alone. The link is read before the
    // header is wiped below.
    if ((ARecord->Flag & zylRecordFlagStored) && FreeVersions) next = ARecord->PrevRecordVersion;
    ARecord->PrevRecordVersion = nullptr;
    std::memset(ARecord, 0, sizeof(TzylRecord));
    // Without retired pools every record is the current pool's: no search of its chunks.
    TzylRecordPool* pool = FPool.get();
    // A record allocated before a layout change must return to the retired pool it came from.
    if (!FRetiredPools.empty() && !pool->Owns(ARecord))
      for (auto& p : FRetiredPools)
        if (p->Owns(ARecord)) pool = p.get();
    pool->Free(ARecord);
    ARecord = next;
  }
}

void TzylCommon::_InternalFreeVarLengths(PzylRecord ARecord) {
  for (int n : FVarLengthFields) {
    uint8_t* slot = ARecord->Data + FFieldOfs[static_cast<size_t>(n)];
    if (PzylVarLength block = GetBlock(slot)) {
      FreeBlock(block);
      // Clearing the pointer makes a second call on the same record harmless.
      SetBlock(slot, nullptr);
      slot[0] = 0;
    }
  }
}

// Copies neither Flag nor the var-length block pointers: a copied pointer would give one block two
// owners. Only the indicator byte of each slot is taken over.
void TzylCommon::_InternalCopyRecordData(PzylRecord Source, PzylRecord Dest) {
  Dest->RecordNo = Source->RecordNo;
  Dest->RecordID = Source->RecordID;
  Dest->UniqueRecordID = Source->UniqueRecordID;
  Dest->UpdateStatus = Source->UpdateStatus;
  Dest->PrevRecordVersion = Source->PrevRecordVersion;
  Dest->TransactionLevel = Source->TransactionLevel;
  Dest->Tag = Source->Tag;
  zylMove(Source->Data, Dest->Data, static_cast<size_t>(FFixedRecordSize));
  for (int n : FVarLengthFields) {
    size_t ofs = static_cast<size_t>(FFieldOfs[static_cast<size_t>(n)]);
    Dest->Data[ofs] = Source->Data[ofs];
  }
}

void TzylCommon::_InternalCopyRecordFresh(PzylRecord Source, PzylRecord Dest) {
  // The copy writes every header field but the flags, and every byte before the
  // var-length slots; of those slots only the indicators.
  Dest->Flag = 0;
  // Old slot pointers are overwritten unfreed, so Dest must own no blocks here.
  if (FVarLengthRecordSize > 0)
    std::memset(Dest->Data + FFixedRecordSize, 0, static_cast<size_t>(FVarLengthRecordSize));
  _InternalCopyRecordData(Source, Dest);
}

// Without CopyVarLengths the copy has the indicators of its var-length fields but no blocks behind
// them.
PzylRecord TzylCommon::_InternalCopyRecord(PzylRecord Source, bool CopyVarLengths) {
  PzylRecord rec = _InternalAllocRecord();
  _InternalCopyRecordData(Source, rec);
  if (CopyVarLengths) _InternalCopyVarLengths(Source, rec);
  return rec;
}

// Gives Dest blocks of its own. Source and Dest must be different records, or the block would be
// freed before it is read.
void TzylCommon::_InternalCopyVarLengths(PzylRecord Source, PzylRecord Dest) {
  for (int n : FVarLengthFields) {
    size_t ofs = static_cast<size_t>(FFieldOfs[static_cast<size_t>(n)]);
    uint8_t* d = Dest->Data + ofs;
    const uint8_t* s = Source->Data + ofs;
    if (PzylVarLength block = GetBlock(d)) {
      FreeBlock(block);
      // Cleared before the allocation below, so a failure there leaves no pointer to a freed
      // block.
      SetBlock(d, nullptr);
      d[0] = 0;
    }
    if (PzylVarLength block = GetBlock(s)) {
      uint32_t len = BlockLength(block);
      SetBlock(d, AllocBlock(std::span<const uint8_t>(BlockData(block), len)));
      d[0] = s[0];
    }
  }
}

// Moves blocks instead of copying them, leaving Source without them. A null source value drops
// Dest's block; a source that is not null but has no block leaves Dest's block in place.
void TzylCommon::_InternalTransferRecord(PzylRecord Source, PzylRecord Dest) {
  for (int n : FVarLengthFields) {
    size_t ofs = static_cast<size_t>(FFieldOfs[static_cast<size_t>(n)]);
    uint8_t* d = Dest->Data + ofs;
    uint8_t* s = Source->Data + ofs;
    if (PzylVarLength block = GetBlock(s)) {
      if (PzylVarLength old = GetBlock(d)) FreeBlock(old);
      SetBlock(d, block);
      SetBlock(s, nullptr);
    } else if (zylIndicatorIsNull(s[0])) {
      if (PzylVarLength old = GetBlock(d)) {
        FreeBlock(old);
        SetBlock(d, nullptr);
      }
      d[0] = s[0];
    }
  }
  // Also sets the indicators of the slots whose blocks were just moved, which the loop does not
  // do.
  _InternalCopyRecordData(Source, Dest);
}
