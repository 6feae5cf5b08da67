/*
 * Keeps the shared state of a record store: its locale parts, modified marks and transaction
 * level, the return to older record versions, and the check that an address still names a stored
 * record. The setters and transaction methods here take the store lock through TzylStoreLock,
 * which nests, so one may call another. A slot of FRecords holds a record's newest version, with
 * older ones chained through PrevRecordVersion; Rollback and Undo put an older one back in the
 * slot and free the newer. Commit and Rollback select records by FTransactionLevel, so they must
 * run before DecTransactionLevel lowers it.
 */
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

TzylCommon::TzylCommon(TzylStoreListener* AOwner) : FOwner(AOwner) {
  _NewDataID();
}

TzylCommon::~TzylCommon() {
  // Walks a copy of the list, so a listener that detaches during StoreReleased cannot disturb the
  // loop.
  for (TzylStoreListener* t : std::vector<TzylStoreListener*>(FAttachedTables))
    if (t && t != FOwner) t->StoreReleased();
  FAttachedTables.clear();
  CountListeners();
  // Whatever the owner's close did not free (it empties the store) goes here.
  for (int32_t i = 0; i < FRecords.Count(); ++i) _InternalFreeRecord(RecordAt(i), true, true);
  FRecords.Clear();
}

// Lock and Unlock each test FStandalone afresh, so the flag must not change between a pair of
// calls.
void TzylCommon::Lock() const {
  if (!FStandalone) FLock.Acquire();
}
void TzylCommon::Unlock() const {
  if (!FStandalone) FLock.Release();
}
// ---- modified marks

bool TzylCommon::GetModifiedFlag(int i) const {
  TzylStoreLock lock(this);
  if (i < 0 || i >= FFieldCount) throw ERangeError(Format(SzylOutOfRange, {i}));
  return (FFieldFlags[static_cast<size_t>(i)] & zylFieldModified) != 0;
}

void TzylCommon::SetModifiedFlag(int i, bool Value) {
  TzylStoreLock lock(this);
  if (i < 0 || i >= FFieldCount) throw ERangeError(Format(SzylOutOfRange, {i}));
  uint8_t& f = FFieldFlags[static_cast<size_t>(i)];
  f = Value ? (f | zylFieldModified) : (f & ~zylFieldModified);
}

void TzylCommon::ClearModifiedFlags() {
  TzylStoreLock lock(this);
  // Eight marks at a time: every new record clears them.
  constexpr uint64_t kKeep = ~(0x0101010101010101ull * zylFieldModified);
  uint8_t* flags = FFieldFlags.data();
  const size_t n = FFieldFlags.size();
  size_t i = 0;
  // Whole words first, then the remainder byte by byte: 20 flags take two words and four single
  // bytes.
  for (; i + 8 <= n; i += 8) StoreU64(flags + i, LoadU64(flags + i) & kKeep);
  for (; i < n; ++i) flags[i] &= static_cast<uint8_t>(~zylFieldModified);
}

bool TzylCommon::_GetRecordFieldModified(PzylRecord ARecord, const TField* Field) const {
  TzylStoreLock lock(this);
  const uint8_t* slot = GetFieldPointer(ARecord, Field);
  return slot && (slot[0] & zylIndicatorModifiedBit);
}

void TzylCommon::_SetRecordFieldModified(PzylRecord ARecord, const TField* Field, bool Value) {
  TzylStoreLock lock(this);
  uint8_t* slot = GetFieldPointer(ARecord, Field);
  if (!slot) return;
  slot[0] = Value ? (slot[0] | zylIndicatorModifiedBit) : (slot[0] & ~zylIndicatorModifiedBit);
}
// ---- properties

void TzylCommon::SetRecordID(intptr_t v) {
  TzylStoreLock lock(this);
  FRecordID = v;
}
void TzylCommon::SetUniqueRecordID(intptr_t v) {
  TzylStoreLock lock(this);
  FUniqueRecordID = v;
}
void TzylCommon::SetDeletedCount(intptr_t v) {
  TzylStoreLock lock(this);
  FDeletedCount = v;
}

void TzylCommon::SetStandalone(bool v) {
  if (v == FStandalone) return;
  TzylStoreLock lock(this);  // taken only while the store still locks
  if (FAttachedTables.size() > 1) throw EMemTableError(SzylChildrenAttached);
  // The guard holds the lock pointer it acquired, so it still releases the lock after this flag
  // turns LockObject to none.
  FStandalone = v;
}

void TzylCommon::SetAutoIncMin(int32_t v) {
  TzylStoreLock lock(this);
  FAutoIncMin = v;
  // Keeps the maximum at least one below the minimum: with a maximum of 0, a new minimum of 10
  // makes it 9.
  if (FAutoIncMax < v) FAutoIncMax = v - 1;
}

void TzylCommon::SetAutoIncMax(int32_t v) {
  TzylStoreLock lock(this);
  FAutoIncMax = v;
}

void TzylCommon::SetPerformance(TzylPerformance v) {
  TzylStoreLock lock(this);
  FPerformance = v;
}

void TzylCommon::SetVersioningMode(TzylVersioningMode v) {
  TzylStoreLock lock(this);
  FVersioningMode = v;
}

void TzylCommon::SetEnableVersioning(bool v) {
  TzylStoreLock lock(this);
  FEnableVersioning = v;
}

bool TzylCommon::IsDataModified() const {
  TzylStoreLock lock(this);
  return FIsDataModified;
}

void TzylCommon::SetIsDataModified(bool v) {
  TzylStoreLock lock(this);
  FIsDataModified = v;
}

void TzylCommon::SetCapacity(int32_t) {
  TzylStoreLock lock(this);
}

int32_t TzylCommon::LocaleID() const {
  TzylStoreLock lock(this);
  return FLocaleID;
}

// Splits the identifier into bits 16-19 (sort), 0-7 (language) and 10-15 (sublanguage). 1033
// (0x409) gives sort 0, language 9, sublanguage 1. Bits 8 and 9 stay in FLocaleID but reach no
// part, so a later rebuild from the parts drops them.
void TzylCommon::SetLocaleID(int32_t v) {
  TzylStoreLock lock(this);
  FLocaleID = v;
  FSortID = (v >> 16) & 0xF;
  FLanguageID = v & 0xFF;
  FSubLanguageID = (v >> 10) & 0x3F;
}

int32_t TzylCommon::LanguageID() const {
  TzylStoreLock lock(this);
  return FLanguageID;
}
void TzylCommon::SetLanguageID(int32_t v) {
  TzylStoreLock lock(this);
  FLanguageID = v;
  _BuildLocaleID();
}
int32_t TzylCommon::SortID() const {
  TzylStoreLock lock(this);
  return FSortID;
}
void TzylCommon::SetSortID(int32_t v) {
  TzylStoreLock lock(this);
  FSortID = v;
  _BuildLocaleID();
}
int32_t TzylCommon::SubLanguageID() const {
  TzylStoreLock lock(this);
  return FSubLanguageID;
}
void TzylCommon::SetSubLanguageID(int32_t v) {
  TzylStoreLock lock(this);
  FSubLanguageID = v;
  _BuildLocaleID();
}

// Joins the parts without masking them, so each must fit its own bits or it runs into its
// neighbour. Sublanguage 1 with language 9 gives 1024 + 9 = 1033.
void TzylCommon::_BuildLocaleID() {
  TzylStoreLock lock(this);
  int32_t word = (FSubLanguageID << 10) | FLanguageID;
  FLocaleID = (FSortID << 16) | word;
}

// ---- transactions (the store's part)

void TzylCommon::IncTransactionLevel() {
  TzylStoreLock lock(this);
  ++FTransactionLevel;
}

void TzylCommon::DecTransactionLevel() {
  TzylStoreLock lock(this);
  if (FTransactionLevel > 0) --FTransactionLevel;
}

int32_t TzylCommon::GetTransactionLevel() const {
  TzylStoreLock lock(this);
  return FTransactionLevel;
}

// Only the version in the slot is moved, from level 2 to 1 for example; its older versions keep
// their levels and FTransactionLevel itself stays as it is.
void TzylCommon::Commit() {
  TzylStoreLock lock(this);
  for (int32_t i = 0; i < FRecords.Count(); ++i)
    if (PzylRecord r = RecordAt(i); r && r->TransactionLevel == FTransactionLevel)
      --r->TransactionLevel;
}

void TzylCommon::Rollback() {
  TzylStoreLock lock(this);
  // Worked out anew below: it ends true when a record left in its slot is still not usUnmodified.
  FIsDataModified = false;
  for (int32_t i = 0; i < FRecords.Count(); ++i) {
    PzylRecord head = RecordAt(i);
    // Peels off versions until one from another level comes up, so a record changed several times
    // at this level goes back through all its kept versions.
    while (head && head->TransactionLevel == FTransactionLevel) {
      if (head->UpdateStatus == usUnmodified) break;
      if (head->UpdateStatus == usInserted) {
        // The slot is emptied before the record is freed, so FRecords never points at freed
        // memory. If DeleteRecord throws, the record is still stored and intact.
        DeleteRecord(head);
        _InternalFreeRecord(head, true, true);
        head = nullptr;
        break;
      }
      PzylRecord older = head->PrevRecordVersion;
      if (!older) break;  // changed without a kept version: nothing to go back to
      head->PrevRecordVersion = nullptr;
      _InternalFreeRecord(head, true, false);
      // The older version takes over the slot, so its RecordID must equal that position again.
      older->RecordID = i;
      FRecords.SetItem(i, older);
      head = older;
    }
    if (head && head->UpdateStatus != usUnmodified) FIsDataModified = true;
  }
}

// ARecord only supplies the position; the version undone is the one stored there. Each call goes
// back one version, whatever its transaction level.
void TzylCommon::Undo(PzylRecord ARecord) {
  TzylStoreLock lock(this);
  if (!ARecord || ARecord->RecordID < 0) return;
  intptr_t slot = ARecord->RecordID;
  PzylRecord head = RecordAt(slot);
  if (!head) return;
  switch (head->UpdateStatus) {
    case usUnmodified: return;
    case usInserted: ReflectToIndexes({mtiuhDelete, head, nullptr, -1, true, nullptr}); return;
    case usModified:
    case usDeleted: {
      PzylRecord older = head->PrevRecordVersion;
      if (!older) return;
      // One change for the indexes: should the older version not get in (no memory), the
      // newer one stays in as well.
      const intptr_t olderID = older->RecordID;
      // Set before the listeners are told, so they see the older version under the position it is
      // about to take. The old value is put back if they fail.
      older->RecordID = slot;
      const TzylRecordChange swap[] = {{mtiuhDelete, head, nullptr, -1, true, nullptr},
                                       {mtiuhInsert, nullptr, older, -1, true, nullptr}};
      try {
        ReflectToIndexes(swap);
      } catch (...) {
        older->RecordID = olderID;
        throw;
      }
      // Reached only once the listeners have accepted the swap; until then FRecords and the
      // version chain are untouched, so a failure leaves the newer version in place.
      head->PrevRecordVersion = nullptr;
      FRecords.SetItem(static_cast<int32_t>(slot), older);
      _InternalFreeRecord(head, true, false);
      return;
    }
  }
}

// Takes no lock itself, so the caller must keep the record list from changing meanwhile.
// AUniqueRecordID tells apart records that used the same memory in turn: asked for 7 when the
// block now holds 12, the answer is none.
PzylRecord TzylCommon::FindStoredRecord(const void* ARecord, intptr_t AUniqueRecordID) const {
  if (!ARecord) return nullptr;
  if (TzylRecordPool::UsesChunks()) {
    const TzylRecordPool* pool = nullptr;
    if (FPool && FPool->IsBlockStart(ARecord)) pool = FPool.get();
    for (const auto& p : FRetiredPools)
      if (!pool && p->IsBlockStart(ARecord)) pool = p.get();
    if (!pool) return nullptr;
    // The block belongs to the store's memory; its header may be stale, so it is
    // only trusted when the record list agrees.
    TzylRecord header;
    std::memcpy(&header, ARecord, sizeof header);
    // The range test comes before the list lookup because a stale header can carry any RecordID.
    if (!(header.Flag & zylRecordFlagStored) || header.RecordID < 0 ||
        header.RecordID >= FRecords.Count())
      return nullptr;
    PzylRecord r = RecordAt(header.RecordID);
    return r == ARecord && (AUniqueRecordID < 0 || r->UniqueRecordID == AUniqueRecordID) ? r
                                                                                         : nullptr;
  }
  // Without chunks there is no pool to ask, so addresses are compared one by one and ARecord is
  // read only after it matches a listed record.
  for (int32_t i = 0, n = FRecords.Count(); i < n; ++i)
    if (RecordAt(i) == ARecord)
      return AUniqueRecordID < 0 || RecordAt(i)->UniqueRecordID == AUniqueRecordID ? RecordAt(i)
                                                                                   : nullptr;
  return nullptr;
}
