// The table as the layers below it see it: the store's listener (record changes and
// store-wide events reach every attached table here), the indexes' host and the record
// comparison it hands them.
#include "table/zylMemTable.h"

namespace {

TzylState StateOf(TzylIndexWork w) {
  return w == mtiwSort ? mtstSort : mtstSearch;
}
TzylProgressCode CodeOf(TzylIndexWork w) {
  return w == mtiwSort ? mtpcSort : mtpcSearch;
}

}  // namespace

TzylRecordComparator TzylCustomMemTable::Comparator() const {
  // An attachment compares as the table whose store it shares.
  const TzylCustomMemTable* owner = FAttachedTo ? FAttachedTo : this;
  return TzylRecordComparator(*FCommon, &owner->FOnCompareFields,
                              const_cast<TzylCustomMemTable*>(owner));
}

// ---- the store's listener

void TzylCustomMemTable::StoreRecordChanged(const TzylRecordChange& AChange,
                                            TzylChangeJournal& AJournal) {
  bool caller = AChange.Caller == this;
  intptr_t pos =
      FIndexes->ReflectToIndexes(AChange.How, AChange.OldRecord, AChange.NewRecord,
                                 caller ? AChange.RecordPos : -1, AChange.DontVersion, &AJournal);
  // Another table's reposition marker belongs to its own thread.
  if (caller || !AChange.Caller) FReposRecNo = pos;
}

void TzylCustomMemTable::StoreEvent(TzylStoreEvent AEvent) {
  switch (AEvent) {
    case mtseClose: Close(); return;
    case mtseRefresh: RefreshFromStore(); return;
    default: break;
  }
  if (!FIsOpen) return;
  switch (AEvent) {
    case mtseEmptying: ResetTableView(); break;
    case mtseRebuildIndexes: FIndexes->ReBuildAll(); break;
    case mtseIndexesDirty: FIndexes->MarkAllDirty(); break;
    case mtseClearIndexes: FIndexes->EmptyAll(); break;
    case mtseRebuildDirty:
      for (int k = 0; k < FIndexes->Count(); ++k)
        if (TzylIndex* idx = FIndexes->GetIndex(k); idx->IsDirty()) idx->Rebuild();
      break;
    default: break;
  }
}

void TzylCustomMemTable::StoreReleased() {
  Close();
  DetachFromStore();
}

void TzylCustomMemTable::StoreSetupField(int AFieldIndex, uint8_t& AFlags) {
  TField* field = FieldByNumber(AFieldIndex + 1);
  if (FOnSetupField && field && !field->IsBlob()) FOnSetupField(this, field, AFlags);
}

bool TzylCustomMemTable::StoreTransformValue(TDataSet* ADataSet, TField* AField, bool ADecompress,
                                             std::span<const uint8_t> ABytes,
                                             std::vector<uint8_t>& AResult) {
  const TzylOnCompressField& handler = ADecompress ? FOnDecompressField : FOnCompressField;
  if (!handler) return false;
  int size = static_cast<int>(ABytes.size());
  std::vector<uint8_t> result;
  handler(ADataSet ? ADataSet : this, AField, ABytes, size, result);
  // The handler's own bytes, or the first Size bytes of the value when it gave none.
  std::span<const uint8_t> src = result.empty() ? ABytes : std::span<const uint8_t>(result);
  size_t n = std::min(src.size(), static_cast<size_t>(std::max(size, 0)));
  AResult.assign(src.begin(), src.begin() + static_cast<ptrdiff_t>(n));
  return true;
}

// ---- the indexes' host

bool TzylCustomMemTable::IndexAcceptsRecord(TzylIndex& AIndex, PzylRecord ARecord) {
  // The filter functions read the record through the fields.
  TzylOverrideRecordScope scope(*this, ARecord);
  bool accept = true;
  if (AIndex.FilterFunc()) AIndex.FilterFunc()(this, &AIndex, accept);
  if (accept && FOnFilterIndex) FOnFilterIndex(this, &AIndex, accept);
  if (accept && AIndex.FilterPredicate()) accept = (*AIndex.FilterPredicate())(ARecord);
  return accept;
}

void TzylCustomMemTable::IndexRecalc(PzylRecord ARecord) {
  GetCalcFields(reinterpret_cast<TRecordBuffer>(ARecord));
}

void TzylCustomMemTable::IndexWorkBegin(TzylIndexWork AWork) {
  Progress(0, CodeOf(AWork));
  SetTableState(StateOf(AWork));
}

void TzylCustomMemTable::IndexWorkProgress(TzylIndexWork AWork, int APercent) {
  Progress(APercent, CodeOf(AWork));
}

void TzylCustomMemTable::IndexWorkEnd(TzylIndexWork AWork) {
  try {
    Progress(100, CodeOf(AWork));
  } catch (...) {
    // The end of the work is reported on every exit; a handler's failure there must not
    // replace the work's own outcome.
  }
  SetTableState(mtstBrowse);
}

void TzylCustomMemTable::IndexRebuilt(TzylIndex& AIndex) {
  if (FCurIndex == &AIndex && FRecNo >= AIndex.Count()) FRecNo = AIndex.Count() - 1;
}
