// The store's attached listeners, the changes told to them and their all-or-nothing journal.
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

// ---- attached listeners

int TzylCommon::AttachTable(TzylStoreListener* ATable) {
  TzylStoreLock lock(this);
  // An empty position is reused before the list grows. The returned index is the listener's
  // position, so the others must not move.
  for (size_t i = 0; i < FAttachedTables.size(); ++i)
    if (!FAttachedTables[i]) {
      FAttachedTables[i] = ATable;
      CountListeners();
      return static_cast<int>(i);
    }
  // Growing the list, unlike filling an empty position, is refused while any attached table is
  // open.
  if (IsAnyTableActive()) throw EMemTableError(SzylTableMustBeClosed);
  FAttachedTables.push_back(ATable);
  FAttachMaxCount = static_cast<int32_t>(FAttachedTables.size());
  CountListeners();
  return static_cast<int>(FAttachedTables.size()) - 1;
}

void TzylCommon::DeAttachTable(const TzylStoreListener* ATable) {
  TzylStoreLock lock(this);
  // The position is cleared rather than erased, which keeps the indexes given to the other
  // listeners valid.
  for (auto& t : FAttachedTables)
    if (t == ATable) t = nullptr;
  CountListeners();
}

void TzylCommon::CountListeners() {
  // The count is published atomically so that AttachCount can read it without taking the store
  // lock.
  FListenerCount.store(
      static_cast<int>(std::count_if(FAttachedTables.begin(), FAttachedTables.end(),
                                     [](const TzylStoreListener* t) { return t != nullptr; })),
      std::memory_order_release);
}

bool TzylCommon::IsAnyTableActive() const {
  for (const TzylStoreListener* t : FAttachedTables)
    if (t && t->StoreListenerOpen()) return true;
  return false;
}

int TzylCommon::AttachCount() const {
  return FListenerCount.load(std::memory_order_acquire);
}

void TzylCommon::SetAttachMaxCount(int Value) {
  if (Value == FAttachMaxCount) return;
  if (Value <= 0) throw ERangeError(SzylInvalidArgument);
  if (IsAnyTableActive()) throw EMemTableError(SzylTableMustBeClosed);
  TzylStoreLock lock(this);
  // A smaller value cuts positions off the end along with any listeners in them: going from 4 to 2
  // drops positions 2 and 3. The listeners are counted again for that reason.
  FAttachedTables.resize(static_cast<size_t>(Value), nullptr);
  FAttachMaxCount = Value;
  CountListeners();
}

// ---- telling the listeners

void TzylCommon::NotifyTables(TzylStoreEvent AEvent, const TzylStoreListener* AExcept) {
  TzylStoreLock lock(this);
  size_t n = FAttachedTables.size();
  for (size_t k = 0; k < n; ++k) {
    // A close reaches the last attached first: attachments close before what they share.
    TzylStoreListener* t = FAttachedTables[AEvent == mtseClose ? n - 1 - k : k];
    if (t && t != AExcept) t->StoreEvent(AEvent);
  }
}

void TzylCommon::EmptyTables() {
  TzylStoreLock lock(this);
  // Listeners hear of the emptying while the records are still there. NotifyTables locks the store
  // again, so the lock has to allow nesting on one thread.
  NotifyTables(mtseEmptying, nullptr);
  _EmptyStore();
}

void TzylCommon::ReflectToIndexes(const TzylRecordChange& AChange) {
  ReflectToIndexes(std::span<const TzylRecordChange>(&AChange, 1));
}

void TzylCommon::ReflectToIndexes(std::span<const TzylRecordChange> AChanges) {
  TzylStoreLock lock(this);
  // All or nothing: should any listener fail to take a change, every step taken before
  // it is put back.
  TzylChangeJournal journal;
  try {
    // Each change goes to every open listener before the next change starts. All of them share one
    // journal, so a failure at the last listener also takes back the steps of the first.
    for (const TzylRecordChange& change : AChanges)
      for (TzylStoreListener* t : FAttachedTables)
        if (t && t->StoreListenerOpen()) t->StoreRecordChanged(change, journal);
  } catch (...) {
    journal.Undo();
    throw;
  }
}

void TzylChangeJournal::Undo() {
  // Steps are undone newest first, because a position is right only once later steps are gone.
  // After an insert at 5 and a delete at 3, the deleted item returns to 3 first, and then the
  // inserted one is at 5 again.
  while (FCount > 0) {
    const TEntry e = Pop();
    switch (e.Kind) {
      case jkFlags:
        *e.First = e.FirstValue;
        *e.Second = e.SecondValue;
        break;
      case jkInserted: e.List->Delete(static_cast<int32_t>(e.Pos)); break;
      case jkDeleted: e.List->Insert(static_cast<int32_t>(e.Pos), e.Item); break;
      case jkRecordNo: static_cast<PzylRecord>(e.Item)->RecordNo = e.Pos; break;
    }
  }
}
