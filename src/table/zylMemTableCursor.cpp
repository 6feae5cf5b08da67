// The cursor: a position in the current index, the record walk the framework asks
// for, record numbers and counts, bookmarks and row-order moves.
#include <algorithm>

#include "table/zylMemTable.h"

using namespace zyl;

namespace {
PzylRecord AsRecord(TRecordBuffer b) {
  return reinterpret_cast<PzylRecord>(b);
}

// How far ahead of a record test or fetch its record is requested from memory.
constexpr intptr_t kScanAhead = 16;

// Asks for the first two cache lines of a record (its header and the start of its data);
// none: nothing.
void PrefetchRecord(PzylRecord rec) {
  if (!rec) return;
  __builtin_prefetch(rec);
  __builtin_prefetch(reinterpret_cast<const char*>(rec) + 64);
}
}  // namespace

PzylRecord TzylCustomMemTable::StoredRecordAt(intptr_t pos) const {
  return FCurIndex ? FCurIndex->Record(pos) : nullptr;
}

uint8_t* TzylCustomMemTable::BookmarkSlot(PzylRecord buffer) const {
  return buffer->Data + FCommon->StartBookmarks() +
         static_cast<ptrdiff_t>(zylBookmarkSlotSize) * FTableID;
}

PzylRecord TzylCustomMemTable::BufferStoredRecord(PzylRecord buffer) const {
  return LoadPtr<TzylRecord>(BookmarkSlot(buffer));
}

void TzylCustomMemTable::_InternalLast() {
  TzylStoreLock lock(FCommon);
  FRecNo = FCurIndex ? FCurIndex->Count() : 0;
}

bool TzylCustomMemTable::_InternalNext(bool ForceUseFilter) {
  intptr_t count = FCurIndex->Count();
  if (ForceUseFilter || FIsFiltered) {
    for (intptr_t i = FRecNo + 1; i < count; ++i) {
      // A scan tests records scattered over memory: the one a few steps ahead is
      // requested now so that it is in cache when its turn comes.
      PrefetchRecord(FCurIndex->Record(i + kScanAhead));
      if (FilterRecord(FCurIndex->Record(i), ForceUseFilter)) {
        FRecNo = i;
        return true;
      }
    }
    return false;
  }
  if (FRecNo < count - 1) {
    ++FRecNo;
    return true;
  }
  return false;
}

bool TzylCustomMemTable::_InternalPrior(bool ForceUseFilter) {
  if (ForceUseFilter || FIsFiltered) {
    for (;;) {
      if (FRecNo < 1) return false;
      --FRecNo;
      if (FilterRecord(FCurIndex->Record(FRecNo), ForceUseFilter)) return true;
    }
  }
  if (FRecNo > 0) {
    --FRecNo;
    return true;
  }
  return false;
}

void TzylCustomMemTable::FetchRecord(PzylRecord stored, PzylRecord buffer, intptr_t pos) {
  FCommon->_InternalFreeVarLengths(buffer);
  FCommon->_InternalCopyRecordFresh(stored, buffer);
  buffer->RecordNo = pos;
  uint8_t* slot = BookmarkSlot(buffer);
  StorePtr(slot, stored);
  slot[zylBookmarkFlagOffset] = bfCurrent;
  StoreI64(slot + zylBookmarkUniqueIDOffset, stored->UniqueRecordID);
  buffer->Flag &= ~zylRecordFlagStored;
}

TGetResult TzylCustomMemTable::GetRecord(TRecordBuffer buffer, TGetMode mode, bool) {
  TzylStoreLock lock(FCommon);
  // Another thread's deletes may have shortened the index since the cursor was placed.
  FRecNo = std::min<intptr_t>(FRecNo, FCurIndex->Count());
  TGetResult result;
  switch (mode) {
    case gmNext: result = _InternalNext(false) ? grOK : grEOF; break;
    case gmPrior: result = _InternalPrior(false) ? grOK : grBOF; break;
    default: {
      intptr_t count = FCurIndex->Count();
      if (FRecNo >= count)
        result = grEOF;
      else if (FRecNo < 0)
        result = grBOF;
      else if (FIsFiltered && !FilterRecord(FCurIndex->Record(FRecNo), false))
        result = grEOF;
      else
        result = grOK;
      if (result != grOK) result = grError;
      break;
    }
  }
  if (result != grOK) return result;
  PzylRecord rec = AsRecord(buffer);
  // A walk in index order touches records scattered over memory.
  if (mode == gmNext) PrefetchRecord(FCurIndex->Record(FRecNo + kScanAhead));
  FetchRecord(FCurIndex->Record(FRecNo), rec, FRecNo);
  if (FRecalcOnFetch) GetCalcFields(buffer);
  return grOK;
}

bool TzylCustomMemTable::FindRecord(bool restart, bool goForward) {
  TzylStoreLock lock(FCommon);
  CheckBrowseMode();
  DoBeforeScroll();
  SetFound(false);
  UpdateCursorPos();
  CursorPosChanged();
  bool moved;
  if (goForward) {
    if (restart) _InternalFirst();
    moved = _InternalNext(true);
  } else {
    if (restart) _InternalLast();
    moved = _InternalPrior(true);
  }
  if (moved) {
    Resync({rmExact, rmCenter});
    SetFound(true);
    DoAfterScroll();
  }
  return moved;
}

int TzylCustomMemTable::GetRecordCount() {
  if (!Active() && !FIsOpen) DatabaseError(SDataSetClosed, this);
  TzylStoreLock lock(FCommon);
  if (!FIsFiltered) return static_cast<int>(FCurIndex->Count());
  const bool useFilter = Filtered();
  if (TestsByExpressionAlone(useFilter)) {
    // Nothing but the expression runs, so the index is walked directly, each record
    // requested from memory kScanAhead tests before its own (tested in index order).
    constexpr size_t ahead = static_cast<size_t>(kScanAhead);
    int n = 0;
    PzylRecord ring[ahead];
    size_t in = 0;
    FCurIndex->References().ForEach([&](void* item) {
      auto rec = static_cast<PzylRecord>(item);
      PrefetchRecord(rec);
      PzylRecord& slot = ring[in++ % ahead];
      if (in > ahead && AcceptsByExpression(slot, useFilter)) ++n;
      slot = rec;
    });
    for (size_t k = in > ahead ? in - ahead : 0; k < in; ++k)
      if (AcceptsByExpression(ring[k % ahead], useFilter)) ++n;
    return n;
  }
  TTempStateGuard state(*this, dsBrowse);
  TRestoreOnExit<intptr_t> recNo(FRecNo);
  bool savedModified = Modified();
  struct RestoreModified {
    TzylCustomMemTable* t;
    bool modified;
    ~RestoreModified() { t->SetModified(modified); }
  } restoreModified{this, savedModified};
  // Counting needs only the acceptance test, not a copy of every record.
  _InternalFirst();
  int n = 0;
  while (_InternalNext(false)) ++n;
  return n;
}

int TzylCustomMemTable::GetRecNo() {
  if (State() == dsInactive || RecordBufferCount() == 0) return -1;
  if (State() == dsInsert) return -1;
  int active = ActiveRecordIndex();
  if (active >= RecordBufferCount()) return -1;
  PzylRecord rec = AsRecord(ActiveBuffer());
  if (!rec || rec->RecordNo < 0) return -1;
  return static_cast<int>(rec->RecordNo + 1);
}

void TzylCustomMemTable::SetRecNoValue(int value) {
  CheckActive();
  TzylStoreLock lock(FCommon);
  int current = GetRecNo();
  if (value != current && value > 0 && value <= FCurIndex->Count()) MoveBy(value - current);
}

bool TzylCustomMemTable::IsSequenced() {
  return !Filtered();
}

void TzylCustomMemTable::InternalSetToRecord(TRecordBuffer buffer) {
  TzylStoreLock lock(FCommon);
  PzylRecord rec = AsRecord(buffer);
  // The buffer's position dates from its fetch: another table may have moved its record
  // since, so the position is taken only while it still holds that record.
  PzylRecord stored = BufferStoredRecord(rec);
  if (rec->RecordNo >= 0 && (!stored || StoredRecordAt(rec->RecordNo) == stored)) {
    FRecNo = rec->RecordNo;
    return;
  }
  // The reference is followed only when the store vouches that the record still lives.
  if (!stored || !FCommon->FindStoredRecord(stored, -1)) return;
  intptr_t pos;
  FCurIndex->SearchRecord(stored, pos, true, true);
  if (pos >= 0) FRecNo = pos;
}

// ---- bookmarks
//
// A bookmark: [0..7] stored-record reference, [8..15] the store's data id when it
// was taken, [16..23] the record's UniqueRecordID.

void TzylCustomMemTable::GetBookmarkData(TRecordBuffer buffer, TBookmark& bookmark) {
  bookmark.resize(zylBookmarkSize);
  uint8_t* slot = BookmarkSlot(AsRecord(buffer));
  std::copy(slot, slot + 8, bookmark.begin());
  StoreI64(bookmark.data() + 8, FCommon->DataID());
  std::copy(slot + 16, slot + 24, bookmark.begin() + 16);
}

void TzylCustomMemTable::SetBookmarkData(TRecordBuffer buffer, const TBookmark& bookmark) {
  if (bookmark.size() < 8) return;
  std::copy(bookmark.begin(), bookmark.begin() + 8, BookmarkSlot(AsRecord(buffer)));
}

TBookmarkFlag TzylCustomMemTable::GetBookmarkFlag(TRecordBuffer buffer) {
  return static_cast<TBookmarkFlag>(BookmarkSlot(AsRecord(buffer))[zylBookmarkFlagOffset]);
}

void TzylCustomMemTable::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
  BookmarkSlot(AsRecord(buffer))[zylBookmarkFlagOffset] = flag;
}

bool TzylCustomMemTable::BookmarkValid(const TBookmark& bookmark) {
  if (bookmark.size() != static_cast<size_t>(zylBookmarkSize) || !FCommon) return false;
  if (LoadI64(bookmark.data() + 8) != FCommon->DataID()) return false;
  auto* rec = LoadPtr<TzylRecord>(bookmark.data());
  intptr_t unique = static_cast<intptr_t>(LoadI64(bookmark.data() + 16));
  TzylStoreLock lock(FCommon);
  // The reference is only compared, never followed, unless the store vouches for it.
  PzylRecord r = FCommon->FindStoredRecord(rec, unique);
  return r && r->UpdateStatus != usDeleted;
}

void TzylCustomMemTable::InternalGotoBookmark(const TBookmark& bookmark) {
  if (bookmark.empty()) throw EMemTableError(Format(SzylBookmarkNotFound, {-200}));
  if (!BookmarkValid(bookmark)) return;
  TzylStoreLock lock(FCommon);
  auto* rec = LoadPtr<TzylRecord>(bookmark.data());
  intptr_t pos;
  FCurIndex->SearchRecord(rec, pos, true, true);
  if (pos >= 0) FRecNo = pos;
}

int TzylCustomMemTable::CompareBookmarks(const TBookmark& b1, const TBookmark& b2) {
  if (!BookmarkValid(b1) || !BookmarkValid(b2)) return 2;
  TzylStoreLock lock(FCommon);
  auto* r1 = LoadPtr<TzylRecord>(b1.data());
  auto* r2 = LoadPtr<TzylRecord>(b2.data());
  intptr_t d;
  if (FCurIndex->IsRowOrder()) {
    d = r1->RecordID - r2->RecordID;
  } else {
    d = FCurIndex->IndexCompare(nullptr, r1, r2, true, true, false, false);
    if (d == 0) d = r1->RecordNo - r2->RecordNo;
    if (d == 0) d = r1->RecordID - r2->RecordID;
  }
  return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

void TzylCustomMemTable::GotoCurrent(TzylCustomMemTable* DataSet) {
  if (!DataSet || !DataSet->ActiveBuffer() || DataSet->IsEmpty()) return;
  TzylStoreLock lock(FCommon);
  PzylRecord other = AsRecord(DataSet->ActiveBuffer());
  intptr_t pos;
  FCurIndex->SearchRecordID(other->RecordID, pos);
  if (pos >= 0 && pos < FCurIndex->Count() && FilterRecord(FCurIndex->Record(pos), false)) {
    // Placed directly: a relative move would count only the records the cursor
    // passes, and the target may be any entry of the index.
    CheckBrowseMode();
    DoBeforeScroll();
    FRecNo = pos;
    Resync({rmExact, rmCenter});
    DoAfterScroll();
    return;
  }
  throw Exception(SzylRecordNotFound);
}

// ---- row-order moves

bool TzylCustomMemTable::MoveRecord(intptr_t Source, intptr_t Destination) {
  TzylStoreLock lock(FCommon);
  if (!FCurIndex || !FCurIndex->IsRowOrder()) return false;
  intptr_t count = FCurIndex->Count();
  if (Source == Destination || Source < 1 || Source > count || Destination < 1 ||
      Destination > count)
    return false;
  TzylList& refs = FCurIndex->References();
  void* item = refs.GetItem(static_cast<int32_t>(Source - 1));
  refs.Delete(static_cast<int32_t>(Source - 1));
  refs.Insert(static_cast<int32_t>(Destination - 1), item);
  return true;
}

bool TzylCustomMemTable::MoveCurRecord(intptr_t Destination) {
  return MoveRecord(GetRecNo(), Destination);
}

bool TzylCustomMemTable::CopyRecord(intptr_t Source, intptr_t Destination) {
  TzylStoreLock lock(FCommon);
  if (!FCurIndex || !FCurIndex->IsRowOrder()) return false;
  intptr_t count = FCurIndex->Count();
  if (Source == Destination || Source < 1 || Source > count || Destination < -1 ||
      Destination > count)
    return false;
  PzylRecord copy = FCommon->_InternalCopyRecord(FCurIndex->Record(Source - 1), true);
  // The copy starts a history of its own and is not yet placed anywhere.
  copy->PrevRecordVersion = nullptr;
  copy->RecordNo = -1;
  copy->RecordID = -1;
  copy->UniqueRecordID = -1;
  // The new counter value is given before the indexes place the copy, so that an
  // index on the counter field sees the value the record keeps.
  const int32_t autoIncMax = FCommon->AutoIncMax();
  try {
    if (FAutoIncField && !FIgnoreAutoIncPopulation) {
      PopulateField(copy, FAutoIncField, Variant(autoIncMax + 1));
      UpdateAutoInc(copy);
    }
    FCommon->ReflectToIndexes({mtiuhInsert, nullptr, copy, Destination, true, this});
  } catch (...) {
    FCommon->SetAutoIncMax(autoIncMax);
    FCommon->_InternalFreeRecord(copy, true, false);
    throw;
  }
  copy->TransactionLevel = FCommon->TransactionLevel();
  copy->Flag |= zylRecordFlagStored;
  FCommon->SetIsDataModified(true);
  FCommon->AppendRecord(copy);
  return true;
}

void TzylCustomMemTable::SetBlockReadSize(int value) {
  if (value == BlockReadSize()) return;
  if (value > 0 || value < -1) {
    TDataSet::SetBlockReadSize(value);
    return;
  }
  TDataSet::SetBlockReadSize(0);
  CursorPosChanged();
  if (Active()) Resync({});
}
