// Editing: new-record initialisation, posting edits and inserts, deleting,
// cancelling, the fast bulk append and the record identifiers.
#include "table/zylMemTable.h"

namespace {
PzylRecord AsRecord(TRecordBuffer b) {
  return reinterpret_cast<PzylRecord>(b);
}
}  // namespace

void TzylCustomMemTable::InternalInitRecord(TRecordBuffer buffer) {
  PzylRecord rec = AsRecord(buffer);
  FCommon->_InternalFreeVarLengths(rec);
  FCommon->_InternalClearRecord(rec);
}

void TzylCustomMemTable::DoOnNewRecord() {
  if (FMasterLink->Active() && !FMasterLink->Fields().empty()) {
    const TzylFieldList& keys = FDetailIndexList->Count() > 0 ? *FDetailIndexList : *FIndexList;
    size_t n = std::min(FMasterLink->Fields().size(), static_cast<size_t>(keys.Count()));
    for (size_t i = 0; i < n; ++i)
      keys.Fields(static_cast<int>(i))->SetValue(FMasterLink->Fields()[i]->Value());
  }
  for (TField* f : FieldList())
    if (f->DataType() != ftLargeint && !f->DefaultExpression().empty())
      f->SetAsString(f->DefaultExpression());
  if (!EventsDisabled()) Raise(OnNewRecord());
  PopulateAutoInc(nullptr);
}

void TzylCustomMemTable::PopulateAutoInc(PzylRecord ARecord) {
  if (!FAutoIncField || FIgnoreAutoIncPopulation) return;
  TzylStoreLock lock(FCommon);
  if (!ARecord) ARecord = GetActiveRecord();
  if (ARecord) PopulateField(ARecord, FAutoIncField, Variant(FCommon->AutoIncMax() + 1));
}

void TzylCustomMemTable::UpdateAutoInc(PzylRecord ARecord) {
  if (!FAutoIncField) return;
  if (!ARecord) ARecord = GetActiveRecord();
  const uint8_t* slot = FCommon->GetFieldPointer(ARecord, FAutoIncField);
  if (!slot || zylIndicatorIsNull(slot[0])) return;
  int32_t value = LoadI32(slot + 1);
  TzylStoreLock lock(FCommon);
  if (value > FCommon->AutoIncMax()) FCommon->SetAutoIncMax(value);
}

void TzylCustomMemTable::DoBeforePost() {
  if (!EventsDisabled()) TDataSet::DoBeforePost();
  UpdateAutoInc(nullptr);
}

// A post is all or nothing: when the indexes refuse the change (a filter function, an index
// expression or OnCompareFields raising), the store, every index and the buffer stay as they
// were, the table keeps editing and the modified marks stay set.
void TzylCustomMemTable::InternalPost() {
  TzylStoreLock lock(FCommon);
  PzylRecord rec = AsRecord(ActiveBuffer());
  int32_t level = FCommon->TransactionLevel();
  if (State() == dsEdit) {
    PzylRecord actual = StoredRecordAt(FRecNo);
    // The cursor names a position; the buffer names its record. Should another
    // table have moved records since the fetch, the record is found again.
    if (!actual || actual->RecordID != rec->RecordID) {
      actual = rec->RecordID >= 0 ? FCommon->RecordAt(rec->RecordID) : nullptr;
      if (!actual) throw EMemTableError(SzylNoCurrentRecord);
      intptr_t pos;
      FCurIndex->SearchRecordID(actual->RecordID, pos);
      FRecNo = pos;
    }
    FIndexes->CheckRecordUniqueness(rec, actual);
    // The buffer's copy of the version chain dates from its fetch; the stored record's
    // chain is the current one (a checkpoint or another table may have changed it).
    rec->PrevRecordVersion = actual->PrevRecordVersion;
    const TUpdateStatus status = rec->UpdateStatus;
    PzylRecord version = nullptr;
    if (Modified()) {
      if (IsVersioning()) {
        if (VersioningMode() == mtvmAllSinceCheckPoint || !rec->PrevRecordVersion) {
          version = FCommon->_InternalCopyRecord(actual, true);
          version->Flag |= zylRecordFlagStored;
          rec->PrevRecordVersion = version;
        }
        if (rec->PrevRecordVersion->TransactionLevel < level || rec->UpdateStatus == usUnmodified)
          rec->UpdateStatus = usModified;
      } else if (rec->UpdateStatus != usInserted) {
        rec->UpdateStatus = usModified;
      }
    }
    try {
      FCommon->ReflectToIndexes({mtiuhEdit, actual, rec, FRecNo, false, this});
    } catch (...) {
      // The new version shares the older chain with the stored record: only it is freed.
      if (version) FCommon->_InternalFreeRecord(version, true, false);
      rec->PrevRecordVersion = actual->PrevRecordVersion;
      rec->UpdateStatus = status;
      throw;
    }
    if (Modified()) FCommon->SetIsDataModified(true);
    FCommon->_InternalTransferRecord(rec, actual);
    actual->Flag |= zylRecordFlagStored;
    actual->TransactionLevel = level;
    FCommon->ClearModifiedFlags();
    return;
  }
  FIndexes->CheckRecordUniqueness(rec, nullptr);
  PzylRecord added = FCommon->_InternalCopyRecord(rec, true);
  bool appended = BookmarkSlot(added)[zylBookmarkFlagOffset] == bfEOF;
  auto place = [&] {
    added->TransactionLevel = level;
    added->Flag |= zylRecordFlagStored;
    if (appended)
      FCommon->ReflectToIndexes({mtiuhAppend, nullptr, added, -1, false, this});
    else
      FCommon->ReflectToIndexes({mtiuhInsert, nullptr, added, FInsertRecNo, false, this});
    FCommon->SetIsDataModified(true);
  };
  auto committed = [&] {
    FCommon->_InternalFreeVarLengths(rec);
    FCommon->ClearModifiedFlags();
  };
  try {
    FCommon->AppendRecord(added);
  } catch (const EMemTableFatalError&) {
    // The counter limit is reported after the record is stored: it is indexed too.
    place();
    committed();
    throw;
  } catch (...) {
    // Not stored (no memory for the record list): the copy goes.
    FCommon->_InternalFreeRecord(added, true, false);
    throw;
  }
  try {
    place();
  } catch (...) {
    FCommon->_UndoAppendRecord(added);
    FCommon->_InternalFreeRecord(added, true, false);
    throw;
  }
  committed();
}

void TzylCustomMemTable::InternalAddRecord(TRecordBuffer buffer, bool append) {
  TzylStoreLock lock(FCommon);
  PzylRecord rec = AsRecord(buffer);
  FIndexes->CheckRecordUniqueness(rec, nullptr);
  PzylRecord added = FCommon->_InternalCopyRecord(rec, true);
  added->RecordNo = -1;
  try {
    if (append)
      FCommon->ReflectToIndexes({mtiuhAppend, nullptr, added, -1, false, this});
    else
      FCommon->ReflectToIndexes({mtiuhInsert, nullptr, added, FRecNo + 1, false, this});
  } catch (...) {
    FCommon->_InternalFreeRecord(added, true, false);
    throw;
  }
  added->TransactionLevel = FCommon->TransactionLevel();
  added->Flag |= zylRecordFlagStored;
  FCommon->SetIsDataModified(true);
  FCommon->AppendRecord(added);
}

void TzylCustomMemTable::InternalDelete() {
  TzylStoreLock lock(FCommon);
  PzylRecord buffer = AsRecord(ActiveBuffer());
  PzylRecord rec = StoredRecordAt(FRecNo);
  if (buffer && (!rec || rec->RecordID != buffer->RecordID)) {
    rec = buffer->RecordID >= 0 ? FCommon->RecordAt(buffer->RecordID) : nullptr;
    if (!rec) throw EMemTableError(SzylNoCurrentRecord);
    intptr_t pos;
    FCurIndex->SearchRecordID(rec->RecordID, pos);
    FRecNo = pos;
  }
  if (!rec) throw EMemTableError(SzylNoCurrentRecord);
  // Whatever needs memory comes before the indexes change, and is given back when they
  // refuse the change: a failed delete leaves the record where it was.
  const TzylRecordChange change{mtiuhDelete, rec, nullptr, FRecNo, false, this};
  if (IsVersioning()) {
    PzylRecord version = FCommon->_InternalCopyRecord(rec, true);
    try {
      FCommon->ReflectToIndexes(change);
    } catch (...) {
      FCommon->_InternalFreeRecord(version, true, false);
      throw;
    }
    version->Flag |= zylRecordFlagStored;
    rec->PrevRecordVersion = version;
    rec->UpdateStatus = usDeleted;
    rec->TransactionLevel = FCommon->TransactionLevel();
    FCommon->SetDeletedCount(FCommon->DeletedCount() + 1);
  } else {
    FCommon->DeleteRecord(rec);
    try {
      FCommon->ReflectToIndexes(change);
    } catch (...) {
      FCommon->_UndoDeleteRecord(rec);
      throw;
    }
    FCommon->_InternalFreeRecord(rec, true, true);
  }
  FCommon->SetIsDataModified(true);
}

void TzylCustomMemTable::InternalCancel() {
  TDataSet::InternalCancel();
  FCommon->ClearModifiedFlags();
  if (TRecordBuffer b = ActiveBuffer()) FCommon->_InternalFreeVarLengths(AsRecord(b));
}

void TzylCustomMemTable::DoAfterPost() {
  // The table is listed on its store: alone there, it has no one to refresh.
  if (FAttachedAutoRefresh && FCommon->AttachCount() > 1) FCommon->NotifyTables(mtseRefresh, this);
  if (FAutoReposition && FReposRecNo >= 0) {
    FRecNo = FReposRecNo;
    FReposRecNo = -1;
    Resync({});
  }
  if (!EventsDisabled()) TDataSet::DoAfterPost();
}

void TzylCustomMemTable::DoAfterDelete() {
  if (FAttachedAutoRefresh && FCommon->AttachCount() > 1) FCommon->NotifyTables(mtseRefresh, this);
  FReposRecNo = -1;
  if (!EventsDisabled()) TDataSet::DoAfterDelete();
}

void TzylCustomMemTable::FastAppendRecord(const std::vector<Variant>& AValues) {
  CheckActive();
  size_t n = std::min(AValues.size(), static_cast<size_t>(Fields().Count()));
  TzylStoreLock lock(FCommon);
  PzylRecord rec = FCommon->_InternalAllocRecord();
  {
    // Field writes go to the new record; whatever fails, the record is freed and
    // the table returns to browsing.
    PzylRecord savedOverride = FOverrideActiveRecordBuffer;
    FOverrideActiveRecordBuffer = rec;
    struct Restore {
      TzylCustomMemTable* t;
      PzylRecord saved;
      TDataSetState state;
      ~Restore() {
        t->FOverrideActiveRecordBuffer = saved;
        t->RestoreState(state);
      }
    } restore{this, savedOverride, SetTempState(dsEdit)};
    try {
      for (size_t i = 0; i < n; ++i) Fields()[static_cast<int>(i)]->SetValue(AValues[i]);
    } catch (...) {
      FCommon->_InternalFreeRecord(rec, true, false);
      throw;
    }
  }
  rec->UpdateStatus = usInserted;
  rec->TransactionLevel = FCommon->TransactionLevel();
  TzylList& rowOrder = FIndexes->RowOrderIndex()->References();
  try {
    FCommon->AppendRecord(rec);
  } catch (const EMemTableFatalError&) {
    rowOrder.Add(rec);  // the counter limit is reported after the record is stored
    throw;
  } catch (...) {
    FCommon->_InternalFreeRecord(rec, true, false);  // no memory to store it
    throw;
  }
  try {
    rowOrder.Add(rec);
  } catch (...) {
    FCommon->_UndoAppendRecord(rec);
    FCommon->_InternalFreeRecord(rec, true, false);
    throw;
  }
}

// ---- record identifiers

intptr_t TzylCustomMemTable::RecordTag() {
  TzylStoreLock lock(FCommon);
  PzylRecord rec = GetActiveRecord();
  if (!rec) throw EMemTableError(SzylNoCurrentRecord);
  return rec->Tag;
}

void TzylCustomMemTable::SetRecordTag(intptr_t v) {
  TzylStoreLock lock(FCommon);
  PzylRecord rec = GetActiveRecord();
  if (!rec || rec->RecordID < 0 || rec->RecordID >= FCommon->Records().Count())
    throw EMemTableError(SzylNoCurrentRecord);
  if (PzylRecord stored = FCommon->RecordAt(rec->RecordID)) stored->Tag = v;
  rec->Tag = v;
}

intptr_t TzylCustomMemTable::RecordID() {
  TzylStoreLock lock(FCommon);
  PzylRecord rec = GetActiveRecord();
  if (!rec) throw EMemTableError(SzylNoCurrentRecord);
  return rec->RecordID;
}

intptr_t TzylCustomMemTable::UniqueRecordID() {
  TzylStoreLock lock(FCommon);
  PzylRecord rec = GetActiveRecord();
  if (!rec) throw EMemTableError(SzylNoCurrentRecord);
  return rec->UniqueRecordID;
}
