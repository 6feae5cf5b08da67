// The delta handler's walk over a store and its reads of current and checkpoint values, and
// the table's DeltaHandler property.
#include "table/zylDeltaHandler.h"

using namespace zyl;

namespace {
constexpr const char* SzylDeltaHandlerNotAssigned =
    "Delta handler is not assigned to any memorytables.";

// A record without earlier versions is its own oldest version; ARecord must not be null.
PzylRecord OldestVersion(PzylRecord ARecord) {
  while (ARecord->PrevRecordVersion) ARecord = ARecord->PrevRecordVersion;
  return ARecord;
}

// The status a record is resolved as: an insert since the checkpoint stays an insert
// whatever was done to it later, and one deleted again is nothing to resolve.
TUpdateStatus ResolveStatus(PzylRecord Current, PzylRecord Oldest) {
  // Deletion is tested first, otherwise a record inserted and then deleted would count as an
  // insert. A record inserted and then edited passes this test and is resolved as usInserted by
  // the next one.
  if (Current->UpdateStatus == usDeleted)
    return Oldest->UpdateStatus == usInserted ? usUnmodified : usDeleted;
  if (Oldest->UpdateStatus == usInserted) return usInserted;
  return Current->UpdateStatus;
}
}  // namespace

// Keeps the two pointers, table to handler and handler to table, in agreement.
void TzylCustomMemTable::SetDeltaHandler(TzylCustomDeltaHandler* Value) {
  if (Value == FDeltaHandler) return;
  if (FDeltaHandler) {
    FDeltaHandler->FDataSet = nullptr;
    RemoveFreeNotification(FDeltaHandler);
  }
  FDeltaHandler = Value;
  if (Value) {
    // A handler serves one table at a time. The former table's call clears the handler's FDataSet,
    // so the new link must be set after it.
    if (Value->FDataSet) Value->FDataSet->SetDeltaHandler(nullptr);
    Value->FDataSet = this;
    // The handler hears of this table's destruction.
    FreeNotification(Value);
  }
}

TzylCustomDeltaHandler::~TzylCustomDeltaHandler() {
  // Clears the table's pointer to this handler before the handler is gone.
  if (FDataSet) FDataSet->SetDeltaHandler(nullptr);
}

void TzylCustomDeltaHandler::Notification(TComponent* AComponent, TOperation Operation) {
  // The table is being destroyed, so only the pointer is dropped and no call goes back into it.
  if (Operation == opRemove && AComponent == FDataSet) FDataSet = nullptr;
  TComponent::Notification(AComponent, Operation);
}

void TzylCustomDeltaHandler::CheckDataSet() const {
  if (!FDataSet) throw EMemTableError(SzylDeltaHandlerNotAssigned);
}

int TzylCustomDeltaHandler::FieldCount() const {
  CheckDataSet();
  return FDataSet->FieldCount();
}

TField* TzylCustomDeltaHandler::GetFields(int Index) const {
  CheckDataSet();
  return FDataSet->Fields()[Index];
}

std::string TzylCustomDeltaHandler::GetFieldNames(int Index) const {
  return GetFields(Index)->FieldName();
}

TzylFieldArray TzylCustomDeltaHandler::GetAllFields() const {
  CheckDataSet();
  return TzylFieldArray(FDataSet->Fields().begin(), FDataSet->Fields().end());
}

Variant TzylCustomDeltaHandler::ReadValue(PzylRecord ARecord, TField* Field) {
  if (!ARecord) return Null();
  // While the scope lives, the table's field reads go to ARecord instead of its active buffer.
  // With no record, as outside Resolve, the result is Null.
  TzylOverrideRecordScope scope(*FDataSet, ARecord);
  return Field->IsNull() ? Null() : Field->Value();
}

Variant TzylCustomDeltaHandler::GetValues(int Index) {
  TField* field = GetFields(Index);
  Variant v = ReadValue(FPRecord, field);
  // The event gets the value by reference and may replace it; GetOrigValues raises no event.
  if (FOnGetValue) FOnGetValue(this, field, v);
  return v;
}

Variant TzylCustomDeltaHandler::GetOrigValues(int Index) {
  return ReadValue(FPOrigRecord, GetFields(Index));
}

Variant TzylCustomDeltaHandler::GetValuesByName(const std::string& Name) {
  CheckDataSet();
  return GetValues(FDataSet->FieldByName(Name)->Index());
}

Variant TzylCustomDeltaHandler::GetOrigValuesByName(const std::string& Name) {
  CheckDataSet();
  return GetOrigValues(FDataSet->FieldByName(Name)->Index());
}

void TzylCustomDeltaHandler::ResolveRecord(PzylRecord ARecord) {
  FPRecord = ARecord;
  FPOrigRecord = OldestVersion(ARecord);
  TUpdateStatus status = ResolveStatus(FPRecord, FPOrigRecord);
  BeginResolveRecord();
  // Runs EndResolveRecord when an operation throws. Its own exception is swallowed there, since
  // one leaving a destructor would end the program.
  struct End {
    TzylCustomDeltaHandler* h;
    bool failed = true;
    ~End() {
      if (!failed) return;
      try {
        h->EndResolveRecord();
      } catch (...) {
      }
    }
  } end{this};
  bool retry;
  // Both arguments go by reference, so an operation can ask for another round under a different
  // status: ResolveModified setting Retry and usInserted leads to ResolveInserted next.
  do {
    retry = false;
    switch (status) {
      case usInserted: ResolveInserted(retry, status); break;
      case usDeleted: ResolveDeleted(retry, status); break;
      case usModified: ResolveModified(retry, status); break;
      case usUnmodified: ResolveUnmodified(retry, status); break;
    }
  } while (retry);
  // Cleared first, so EndResolveRecord is not called twice if it throws, and its exception reaches
  // the caller.
  end.failed = false;
  EndResolveRecord();
}

void TzylCustomDeltaHandler::Resolve() {
  CheckDataSet();
  TzylCustomMemTable* table = FDataSet;
  const bool autoRefresh = table->AttachedAutoRefresh();
  table->SetAttachedAutoRefresh(false);
  // Restores the setting and clears the record pointers on success and failure alike. The closing
  // refresh is sent only if auto-refresh was on before.
  struct Finish {
    TzylCustomMemTable* t;
    bool autoRefresh;
    TzylCustomDeltaHandler* h;
    ~Finish() {
      h->FPRecord = h->FPOrigRecord = nullptr;
      t->SetAttachedAutoRefresh(autoRefresh);
      if (!autoRefresh) return;
      try {
        t->Common()->NotifyTables(mtseRefresh, nullptr);
      } catch (...) {
      }
    }
  } finish{table, autoRefresh, this};
  // Declared after finish and so released before it: the refresh goes out once this lock is let
  // go.
  TzylStoreLock lock(table->Common());
  const TzylCommon& store = *table->Common();
  // The count is read again at every step, and emptied slots are skipped.
  for (intptr_t i = 0; i < store.Records().Count(); ++i)
    if (PzylRecord rec = store.RecordAt(i)) ResolveRecord(rec);
}
