// The SQLite delta handler: one transaction around the walk, one row change per record.
#include "sql/zylSqliteDeltaHandler.h"

#include "db/DBConsts.h"

using namespace zyl;

void TzylSqliteDeltaHandler::Resolve() {
  CheckDataSet();
  if (!FTarget || !FTarget->Database()) DatabaseError("No target dataset assigned");
  if (FKeyFields.empty()) DatabaseError("No key fields assigned");
  TzylSqliteDatabase& db = *FTarget->Database();
  FApplied = 0;
  FFailedStatus = usUnmodified;
  FFailedRecNo = 0;
  if (!FTarget->Active()) FTarget->Open();
  // This stays outside the try: if a transaction is already open, BEGIN raises and the caller's
  // transaction is not rolled back.
  db.StartTransaction();
  try {
    TzylCustomDeltaHandler::Resolve();
    db.Commit();
  } catch (...) {
    FApplied = 0;
    // Errors from the rollback or reopening are swallowed so that the throw below passes on the
    // original one.
    try {
      db.Rollback();
      // The target's rows in memory followed the statements that were rolled back.
      FTarget->Close();
      FTarget->Open();
    } catch (...) {
    }
    throw;
  }
}

// The count rises only after Change returns. On failure a half-made edit or insert is cancelled,
// then the error goes on to Resolve, which rolls back.
template <typename F>
void TzylSqliteDeltaHandler::Apply(TUpdateStatus Status, F&& Change) {
  try {
    Change();
    ++FApplied;
  } catch (...) {
    FFailedStatus = Status;
    FFailedRecNo = RecNo();
    if (FTarget->State() == dsEdit || FTarget->State() == dsInsert) FTarget->Cancel();
    throw;
  }
}

void TzylSqliteDeltaHandler::LocateOriginal() {
  std::vector<TField*> keys;
  DataSet()->GetFieldList(keys, FKeyFields);
  std::vector<Variant> values;
  values.reserve(keys.size());
  for (TField* k : keys) values.push_back(GetOrigValues(k->Index()));
  // Locate takes a plain value for one field and an array for several: "ID" passes one value,
  // "A;B" an array of two.
  Variant key = values.size() == 1 ? values[0] : VarArrayOf(values);
  if (!FTarget->Locate(FKeyFields, key, {})) DatabaseError(SRecordNotFound, FTarget);
}

void TzylSqliteDeltaHandler::WriteValues() {
  for (int i = 0; i < FieldCount(); ++i) {
    TField* f = GetFields(i);
    if (f->FieldKind() != fkData) continue;
    // Fields missing from the target are skipped.
    if (TField* d = FTarget->FindField(f->FieldName())) d->SetValue(GetValues(i));
  }
}

void TzylSqliteDeltaHandler::ResolveInserted(bool&, TUpdateStatus&) {
  Apply(usInserted, [&] {
    FTarget->Append();
    WriteValues();
    FTarget->Post();
  });
}

void TzylSqliteDeltaHandler::ResolveModified(bool&, TUpdateStatus&) {
  Apply(usModified, [&] {
    // The checkpoint key is used because the key itself may have changed: for ID 5 changed to 7,
    // row 5 is found and WriteValues then sets 7.
    LocateOriginal();
    FTarget->Edit();
    WriteValues();
    FTarget->Post();
  });
}

void TzylSqliteDeltaHandler::ResolveDeleted(bool&, TUpdateStatus&) {
  Apply(usDeleted, [&] {
    LocateOriginal();
    FTarget->Delete();
  });
}
