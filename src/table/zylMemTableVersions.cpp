// Versions and transactions of the table: starting, committing and rolling back
// transactions, undoing a record, checkpoints and access to older versions.
#include "table/zylMemTable.h"

// Opens, commits and rolls back transactions on the store the table reaches through FCommon, and
// lets callers undo, checkpoint, read and edit the older versions of a record. Versions form a
// chain from the newest record back through PrevRecordVersion, and the version methods at the end
// share WalkBack to pick one link of it. A transaction is a level counter in the store, raised
// here only when all versions since the last checkpoint are kept, and lowered by Commit or
// Rollback. Work that replaces or frees records is followed by a refresh or resync, so the table
// does not go on showing old buffers.
void TzylCustomMemTable::StartTransaction() {
  if (!FIsOpen) return;
  if (!IsVersioning() || VersioningMode() != mtvmAllSinceCheckPoint)
    throw EMemTableError(SzylTransactionNeedsVersioning);
  FCommon->IncTransactionLevel();
}

void TzylCustomMemTable::Commit() {
  if (!FIsOpen || FCommon->TransactionLevel() <= 0) return;
  {
    // The lock ends with this block, so Refresh runs after this hold on the store is released.
    TzylStoreLock lock(FCommon);
    FCommon->Commit();
    FCommon->DecTransactionLevel();
    FCommon->NotifyTables(mtseRebuildIndexes, nullptr);
  }
  if (Active()) Refresh();
}

void TzylCustomMemTable::Rollback() {
  if (!FIsOpen || FCommon->TransactionLevel() <= 0) return;
  TzylStoreLock lock(FCommon);
  // A pending edit or insert is dropped before the records behind it can be freed.
  if (State() == dsEdit || State() == dsInsert) Cancel();
  UpdateCursorPos();
  auto showAgain = [this] {
    CursorPosChanged();
    ClearBuffers();
    if (Active()) {
      // FRecNo counts from zero: with 3 rows left, position 5 becomes 2, and an empty index gives
      // -1.
      if (FRecNo >= FCurIndex->Count()) FRecNo = FCurIndex->Count() - 1;
      Resync({});
    }
  };
  // The rollback frees the records the transaction made: every index lets go of its records
  // first and is rebuilt after, so that none refers to a freed record should a step fail.
  FCommon->NotifyTables(mtseClearIndexes, nullptr);
  try {
    FCommon->Rollback();
    FCommon->DecTransactionLevel();
    FCommon->NotifyTables(mtseRebuildIndexes, nullptr);
  } catch (...) {
    // Out of memory: what was rolled back stays so, the transaction stays open for another
    // Rollback, and the indexes are rebuilt as far as memory allows.
    try {
      FCommon->NotifyTables(mtseRebuildDirty, nullptr);
      showAgain();
    } catch (...) {
    }
    // The inner handler swallows a second failure, so the caller gets the exception that stopped
    // the rollback.
    throw;
  }
  showAgain();
}

void TzylCustomMemTable::Undo() {
  if (!IsVersioning() || !Active()) return;
  PzylRecord rec = GetActiveRecord();
  if (!rec) return;
  FCommon->Undo(rec);
  ClearBuffers();
  if (FRecNo >= FCurIndex->Count()) FRecNo = FCurIndex->Count() - 1;
  Resync({});
}

TUpdateStatus TzylCustomMemTable::CheckPointRecord(intptr_t RecordIndex, bool AForce,
                                                   bool AMarkAsInserted) {
  PzylRecord rec = FCommon->RecordAt(RecordIndex);
  if (!rec) return usUnmodified;
  // Without AForce a flagged record keeps its versions and its flag, and only its present status
  // is reported.
  if ((rec->Flag & zylRecordFlagCheckPoint) && !AForce) return rec->UpdateStatus;
  if (rec->UpdateStatus == usDeleted) {
    // The free slot is taken first: a failure (no memory) leaves the record and its versions
    // where they were.
    FCommon->DeleteRecord(rec);
    try {
      FCommon->ReflectToIndexes({mtiuhDelete, rec, nullptr, -1, true, nullptr});
    } catch (...) {
      FCommon->_UndoDeleteRecord(rec);
      throw;
    }
    // Freed last, once the indexes have dropped the record; until then the handler above can still
    // put it back.
    FCommon->_InternalFreeRecord(rec, true, true);
    return usDeleted;
  }
  FCommon->_InternalFreeRecord(rec->PrevRecordVersion, true, true);
  // The older versions were just freed, so the link must not outlive them.
  rec->PrevRecordVersion = nullptr;
  rec->UpdateStatus = AMarkAsInserted ? usInserted : usUnmodified;
  rec->Flag &= ~zylRecordFlagCheckPoint;
  return rec->UpdateStatus;
}

void TzylCustomMemTable::CheckPoint(bool AForce, bool AMarkAsInserted) {
  // Checked before anything is changed, so a refusal leaves FState and the modified mark as they
  // were.
  if (FAttachedTo) throw EMemTableError(SzylCannotCheckpointAttached);
  if (Active()) UpdateCursorPos();
  FCommon->SetIsDataModified(false);
  Progress(0, mtpcCheckPoint);
  FState = mtstCheckPoint;
  // Locals are destroyed in reverse order: versioning is restored first, then the lock is
  // released, and Finish runs last. It swallows exceptions because it may run while another one is
  // unwinding, and it resets FState either way.
  struct Finish {
    TzylCustomMemTable* t;
    ~Finish() {
      try {
        if (t->Active()) t->First();
        t->Progress(100, mtpcCheckPoint);
      } catch (...) {
      }
      t->FState = mtstBrowse;
    }
  } finish{this};
  TzylStoreLock lock(FCommon);
  bool versioning = FCommon->EnableVersioning();
  struct RestoreVersioning {
    TzylCommon* c;
    bool v;
    ~RestoreVersioning() { c->SetEnableVersioning(v); }
  } restoreVersioning{FCommon, versioning};
  FCommon->SetEnableVersioning(false);
  ClearBuffers();
  intptr_t count = FCommon->Records().Count();
  bool modified = false;
  for (intptr_t slot = count - 1, visited = 0; slot >= 0; --slot, ++visited) {
    if (visited % 100 == 0)
      Progress(static_cast<int>(slot * 100 / std::max<intptr_t>(count, 1)), mtpcCheckPoint);
    // With AMarkAsInserted each record that is collapsed returns usInserted, so the data counts as
    // modified afterwards.
    if (CheckPointRecord(slot, AForce, AMarkAsInserted) != usUnmodified) modified = true;
  }
  FCommon->SetDeletedCount(0);
  if (modified) FCommon->SetIsDataModified(true);
  UpdateIsFiltered();
}

namespace {
// Stops at the oldest version instead of failing: with 3 versions, n = 5 takes two steps and
// returns the third. Zero or a negative n returns rec itself.
PzylRecord WalkBack(PzylRecord rec, int n) {
  for (int i = 0; i < n && rec && rec->PrevRecordVersion; ++i) rec = rec->PrevRecordVersion;
  return rec;
}
}  // namespace

int TzylCustomMemTable::GetVersionCount() {
  TzylStoreLock lock(FCommon);
  PzylRecord rec = FIsOpen ? GetActiveRecord() : nullptr;
  if (!rec) throw EMemTableError(SzylNoCurrentRecord);
  // The current record counts as a version, so the result is at least 1.
  int n = 1;
  for (PzylRecord v = rec->PrevRecordVersion; v; v = v->PrevRecordVersion) ++n;
  return n;
}

TUpdateStatus TzylCustomMemTable::GetVersionStatus(int Version) {
  TzylStoreLock lock(FCommon);
  PzylRecord rec = FIsOpen ? GetActiveRecord() : nullptr;
  if (!rec) throw EMemTableError(SzylNoCurrentRecord);
  return WalkBack(rec, Version)->UpdateStatus;
}

TUpdateStatus TzylCustomMemTable::SetVersionStatus(int AVersion, TUpdateStatus AUpdateStatus) {
  TzylStoreLock lock(FCommon);
  // The active record only shows that there is a row; the new status goes to the stored record at
  // FRecNo or one of its older versions.
  PzylRecord stored = FIsOpen && GetActiveRecord() ? StoredRecordAt(FRecNo) : nullptr;
  if (!stored) throw EMemTableError(SzylNoCurrentRecord);
  PzylRecord rec = WalkBack(stored, AVersion);
  TUpdateStatus old = rec->UpdateStatus;
  rec->UpdateStatus = AUpdateStatus;
  return old;
}

Variant TzylCustomMemTable::GetVersionFieldData(TField* Field, int Version) {
  TzylStoreLock lock(FCommon);
  PzylRecord rec = FIsOpen ? GetActiveRecord() : nullptr;
  if (!rec) throw EMemTableError(SzylNoCurrentRecord);
  // The field reads from the chosen version while scope lives; the result is built before the
  // earlier override returns, also when Value throws.
  TzylOverrideRecordScope scope(*this, WalkBack(rec, Version));
  return Field->Value();
}

Variant TzylCustomMemTable::SetVersionFieldData(TField* Field, int AVersion,
                                                const Variant& AValue) {
  TzylStoreLock lock(FCommon);
  PzylRecord rec = FIsOpen ? GetActiveRecord() : nullptr;
  if (!rec) throw EMemTableError(SzylNoCurrentRecord);
  TzylOverrideRecordScope scope(*this, WalkBack(rec, AVersion));
  // Read before the write, while the override still points at the same version.
  Variant old = Field->Value();
  Field->SetValue(AValue);
  return old;
}

void TzylCustomMemTable::SetVersionCount(int ACount, bool ADuplicateActive) {
  TzylStoreLock lock(FCommon);
  PzylRecord stored = FIsOpen && GetActiveRecord() ? StoredRecordAt(FRecNo) : nullptr;
  if (!stored) throw EMemTableError(SzylNoCurrentRecord);
  int n = 1;
  PzylRecord last = stored;
  while (last->PrevRecordVersion) {
    last = last->PrevRecordVersion;
    ++n;
  }
  // The chain only grows: with 2 versions and ACount 4, two are added behind the oldest, while an
  // ACount of 2 or less changes nothing.
  for (; n < ACount; ++n) {
    PzylRecord v;
    if (ADuplicateActive) {
      v = FCommon->_InternalCopyRecord(stored, true);
      // A link taken over from stored would lead back into this same chain and close it into a
      // loop.
      v->PrevRecordVersion = nullptr;
    } else {
      v = FCommon->_InternalAllocRecord();
    }
    v->Flag |= zylRecordFlagStored;
    last->PrevRecordVersion = v;
    last = v;
  }
}
