// The SQLite dataset's writes: one prepared INSERT, UPDATE and DELETE per open table, every
// value bound and every name quoted; a row is found by its primary-key columns or its rowid.
#include "sql/zylSqliteDataSet.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

#include "db/DBConsts.h"
#include "db/Fields.h"
#include "rtl/ScopeGuard.h"
#include "sql/zylSqliteTypes.h"

using namespace zyl;

// Binds one parameter per field slot, in the order in which the INSERT and UPDATE texts list the
// columns, and returns the next free parameter number. With three fields and First 1 it fills 1 to
// 3 and returns 4, where InternalPost starts the key.
int TzylSqliteDataSet::BindValues(TzylSqliteStatement& Stmt, TRow& Row, int First) {
  // Values read through a field's getter need the dsFilter state.
  TRowFieldScope fields(*this, Row);
  for (size_t i = 0; i < FOffsets.size(); ++i, ++First) {
    TField* f = FSlotFields[i];
    // The first byte of a slot tells whether it holds a value. A slot without a field is bound as
    // null too, which keeps the later parameters in step with their columns.
    if (!f || Row.Bytes[FOffsets[i]] == 0) {
      Stmt.BindNull(First);
    } else if (IsNative8(i, ftLargeint)) {
      Stmt.BindInt64(First, NativeAt<int64_t>(Row, i));
    } else if (IsNative8(i, ftFloat)) {
      Stmt.BindDouble(First, NativeAt<double>(Row, i));
    } else if (f->DataType() == ftString) {  // native: the text up to its terminating zero
      // The row outlives the statement's run: Execute resets it before the row can change.
      const char* text = reinterpret_cast<const char*>(&Row.Bytes[FOffsets[i] + 1]);
      Stmt.BindTextInPlace(First, std::string_view(text, strnlen(text, FSizes[i])));
    } else if (f->DataType() == ftMemo || f->DataType() == ftWideMemo) {
      Stmt.Bind(First, Variant(std::string(Row.Blobs[i].begin(), Row.Blobs[i].end())));
    } else if (f->IsBlob()) {
      Stmt.BindBytes(First, Row.Blobs[i]);
    } else if (zylSqliteIsDateType(f->DataType())) {
      fields.Enter();
      Stmt.Bind(First, Variant(zylSqliteDateTimeText(f->DataType(), f->AsDateTime())));
    } else {
      fields.Enter();
      Stmt.Bind(First, f->Value());
    }
  }
  return First;
}

// Row.Key must hold its values in the order of the columns given to KeyWhere, since they are
// matched by position only.
void TzylSqliteDataSet::BindKey(TzylSqliteStatement& Stmt, const TRow& Row, int First) {
  for (const Variant& v : Row.Key) Stmt.Bind(First++, v);
}

void TzylSqliteDataSet::KeyAfterInsert(TRow& Row) {
  Row.Key.clear();
  // SQLite keeps this number per connection, so it has to be read before another INSERT runs on
  // the same handle.
  int64_t rowid = sqlite3_last_insert_rowid(FDatabase->Handle());
  if (FRowidKey) {
    Row.Key.push_back(Variant(rowid));
    return;
  }
  TRestoreOnExit<TRow*> scopeRow(FScopeRow, &Row);
  TTempStateGuard state(*this, dsFilter);
  for (const std::string& k : FKeyColumns) {
    TField* f = FindField(k);
    // A single integer primary key left empty was given the rowid by SQLite.
    if (f && f->IsNull() && FKeyColumns.size() == 1) f->SetAsLargeInt(rowid);
    Row.Key.push_back(f ? f->Value() : Null());
  }
}

void TzylSqliteDataSet::InternalAddRecord(TRecordBuffer buffer, bool append) {
  TRow& row = Rec(buffer);
  // Prepared at the first insert and reused afterwards; only the bound values change from row to
  // row.
  if (!FInsert) {
    std::string cols, marks;
    for (int i = 0; i < FieldDefs().Count(); ++i) {
      cols += (i ? ", " : "") + zylSqlQuoteName(FieldDefs()[i]->Name());
      marks += i ? ", ?" : "?";
    }
    FInsert = std::make_unique<TzylSqliteStatement>(
        *FDatabase,
        "INSERT INTO " + zylSqlQuoteName(FTableName) + " (" + cols + ") VALUES (" + marks + ")");
  }
  BindValues(*FInsert, row, 1);
  FInsert->Execute();
  FetchAll();
  if (FCopyUse == TzylCopyUse::AppendOnly) {  // written, not kept: the cursor stays at the end
    FRowsLeftOut = true;
    FCursor = static_cast<int>(FRows.size());
    return;
  }
  // The key is set before the row is copied, so the cached copy gets both the key and an integer
  // primary key filled in from the rowid.
  KeyAfterInsert(row);
  auto stored = std::make_unique<TRow>(row);
  // The new id goes into the cached copy, not into the caller's buffer.
  int64_t id = ++FLastId;
  std::memcpy(stored->Bytes.data(), &id, sizeof id);
  stored->Bytes[kFlagOffset] = bfCurrent;
  // FetchAll has run, so the size is the real end of the rows. Otherwise the row goes in at the
  // cursor, held to the valid range: with five rows, a cursor of -1 inserts at 0 and one of 5 at
  // the end.
  int at = append ? static_cast<int>(FRows.size())
                  : std::clamp(FCursor, 0, static_cast<int>(FRows.size()));
  FRows.insert(FRows.begin() + at, std::move(stored));
  FCursor = at;
}

static std::string KeyWhere(const std::vector<std::string>& keys) {
  std::string w;
  for (size_t i = 0; i < keys.size(); ++i)
    w += (i ? " AND " : " WHERE ") + zylSqlQuoteName(keys[i]) + " = ?";
  return w;
}

void TzylSqliteDataSet::InternalPost() {
  if (State() == dsInsert) {
    // A buffer flagged bfEOF asks for the row to go last; other inserts go in at the cursor.
    InternalAddRecord(ActiveBuffer(), GetBookmarkFlag(ActiveBuffer()) == bfEOF);
    return;
  }
  TRow& row = Rec(ActiveBuffer());
  // The row is looked up by the id in the buffer, so the cursor may stand elsewhere until the end
  // of the post.
  int i = IndexOfId(IdOf(ActiveBuffer()));
  if (i < 0) DatabaseError(SRecordNotFound, this);
  if (!FUpdate) {
    std::string set;
    for (int k = 0; k < FieldDefs().Count(); ++k)
      set += (k ? ", " : "") + zylSqlQuoteName(FieldDefs()[k]->Name()) + " = ?";
    FUpdate = std::make_unique<TzylSqliteStatement>(
        *FDatabase,
        "UPDATE " + zylSqlQuoteName(FTableName) + " SET " + set + KeyWhere(FKeyColumns));
  }
  int next = BindValues(*FUpdate, row, 1);
  // The key comes from the cached row, not from the edited buffer: when a key is changed from 5 to
  // 7, the WHERE must still look for 5.
  BindKey(*FUpdate, *FRows[static_cast<size_t>(i)], next);
  FUpdate->Execute();
  // No changed row means that the key no longer matches one in the table. The error is raised
  // before the cached row is touched.
  if (sqlite3_changes(FDatabase->Handle()) != 1) DatabaseError(SRecordNotFound, this);
  TRow& stored = *FRows[static_cast<size_t>(i)];
  // The header holds the row's id, which bookmarks refer to. It is saved because the assignment of
  // Bytes overwrites it, then put back.
  std::vector<uint8_t> header(stored.Bytes.begin(), stored.Bytes.begin() + kHeaderSize);
  stored.Bytes = row.Bytes;
  std::copy(header.begin(), header.end(), stored.Bytes.begin());
  stored.Blobs = row.Blobs;
  // The edit may have changed key columns, so the key is read again from the stored fields; the
  // next UPDATE or DELETE of this row needs the new values. A rowid key is left as it was.
  if (!FRowidKey) {
    TRestoreOnExit<TRow*> scopeRow(FScopeRow, &stored);
    TTempStateGuard state(*this, dsFilter);
    for (size_t k = 0; k < FKeyColumns.size(); ++k)
      if (TField* f = FindField(FKeyColumns[k])) stored.Key[k] = f->Value();
  }
  FCursor = i;
}

// Deletes the row at the cursor, without looking at the active buffer. The cached row goes only
// after the database has confirmed one deleted row, so a failure leaves the cache unchanged.
void TzylSqliteDataSet::InternalDelete() {
  if (FCursor < 0 || FCursor >= static_cast<int>(FRows.size()))
    DatabaseError(SRecordNotFound, this);
  if (!FDelete)
    FDelete = std::make_unique<TzylSqliteStatement>(
        *FDatabase, "DELETE FROM " + zylSqlQuoteName(FTableName) + KeyWhere(FKeyColumns));
  BindKey(*FDelete, *FRows[static_cast<size_t>(FCursor)], 1);
  FDelete->Execute();
  if (sqlite3_changes(FDatabase->Handle()) != 1) DatabaseError(SRecordNotFound, this);
  // The cursor index stays and now names the following row: after deleting index 2 of five, 2 is
  // the former row 3. The ids of the other rows do not change.
  FRows.erase(FRows.begin() + FCursor);
}
