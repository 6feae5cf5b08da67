// The SQLite dataset's row cache: rows fetched from the one SELECT as the cursor moves
// forward, navigation and bookmarks over them. A row's identity is the dataset's own row id
// in bytes 0-7 of its record (see zylSqliteDataSet.h), given in fetch or insert order.
#include "sql/zylSqliteDataSet.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "db/DBConsts.h"
#include "db/Fields.h"
#include "rtl/Format.h"
#include "rtl/ScopeGuard.h"
#include "rtl/TextEncoding.h"
#include "sql/zylSqliteTypes.h"

using namespace zyl;

void TzylSqliteDataSet::FillRow(TRow& row) {
  // Values that need a field's setter reach the row through the dsFilter state.
  TRowFieldScope fields(*this, row);
  const TzylSqliteStatement& st = *FStmt;
  for (size_t i = 0; i < FOffsets.size(); ++i) {
    int c = FKeyOffset + static_cast<int>(i);
    int storage = st.ColumnType(c);
    if (storage == SQLITE_NULL) continue;
    TField* f = FSlotFields[i];
    if (!f) continue;
    TFieldType t = f->DataType();
    bool number = storage == SQLITE_INTEGER || storage == SQLITE_FLOAT;
    // Large integers and floats go straight into their native slots.
    if (storage == SQLITE_INTEGER && IsNative8(i, ftLargeint)) {
      SetNativeAt(row, i, st.ColumnInt64(c));
    } else if (number && IsNative8(i, ftFloat)) {
      SetNativeAt(row, i, st.ColumnDouble(c));
    } else if (storage == SQLITE_TEXT && t == ftString &&
               FSizes[i] == static_cast<size_t>(f->DataSize())) {
      // As a string field keeps text: at most Size bytes, cut at a character boundary.
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st.Handle(), c));
      std::string_view text(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(st.Handle(), c)));
      std::string cut;
      if (text.size() >= FSizes[i]) text = cut = Utf8CutBytes(text, FSizes[i] - 1);
      row.Bytes[FOffsets[i]] = 1;
      std::memcpy(&row.Bytes[FOffsets[i] + 1], text.data(), text.size());
    } else if (f->IsBlob()) {
      row.Blobs[i] = st.ColumnBytes(c);
      row.Bytes[FOffsets[i]] = 1;
    } else if (zylSqliteIsDateType(t)) {
      fields.Enter();
      TDateTime v = 0;
      if (number)
        v = st.ColumnDouble(c) - zylJulianDayOfZero;
      else if (!zylSqliteParseDateTime(st.ColumnText(c), v))
        DatabaseError(Format("Invalid date '%s' in column %s", {st.ColumnText(c), f->FieldName()}),
                      this);
      f->SetAsDateTime(v);
    } else if (t == ftLargeint && storage == SQLITE_INTEGER) {
      fields.Enter();
      f->SetAsLargeInt(st.ColumnInt64(c));
    } else if (t == ftFloat && number) {
      fields.Enter();
      f->SetAsFloat(st.ColumnDouble(c));
    } else if (t == ftBoolean && number) {
      fields.Enter();
      f->SetAsBoolean(st.ColumnInt64(c) != 0);
    } else {
      fields.Enter();
      f->SetAsString(st.ColumnText(c));
    }
  }
  row.Key.clear();
  if (FRowidKey) {
    row.Key.push_back(zylSqliteKeyValue(st, 0));
  } else {
    for (const std::string& k : FKeyColumns)
      row.Key.push_back(zylSqliteKeyValue(st, FieldDefs().IndexOf(k)));
  }
}

bool TzylSqliteDataSet::FetchTo(int Index) {
  while (static_cast<int>(FRows.size()) <= Index && !FFetchedAll) {
    if (!FStmt->Step()) {
      FFetchedAll = true;
      break;
    }
    std::unique_ptr<TRow> row = RowForFetch();
    FillRow(*row);
    int64_t id = ++FLastId;
    std::memcpy(row->Bytes.data(), &id, sizeof id);
    row->Bytes[kFlagOffset] = bfCurrent;
    FRows.push_back(std::move(row));
  }
  return Index >= 0 && Index < static_cast<int>(FRows.size());
}

std::unique_ptr<TzylSqliteDataSet::TRow> TzylSqliteDataSet::RowForFetch() {
  // Reading forward, the row two behind the next one is behind the cursor; the first row stays
  // for the bookmark a copy takes of it.
  const size_t behind = FRows.size() - 2;
  if (FCopyUse != TzylCopyUse::ReadForward || FRows.size() < 3 ||
      static_cast<int>(behind) >= FCursor || !FRows[behind])
    return NewRow();
  std::unique_ptr<TRow> row = std::move(FRows[behind]);
  FRowsLeftOut = true;
  std::fill(row->Bytes.begin(), row->Bytes.end(), uint8_t{0});
  for (auto& blob : row->Blobs) blob.clear();
  return row;
}

void TzylSqliteDataSet::BeginCopyUse(TzylCopyUse Use) {
  if (!Active() || AfterScroll() || AfterPost()) return;
  FCopyUse = Use;
  // Appended rows are written in one transaction rather than one each.
  if (Use == TzylCopyUse::AppendOnly && !FDatabase->InTransaction()) {
    FDatabase->StartTransaction();
    FCopyTransaction = true;
  }
}

void TzylSqliteDataSet::EndCopyUse() {
  FCopyUse.reset();
  if (std::exchange(FRowsLeftOut, false) && FStmt) {
    // The same SELECT read again numbers its rows as the first reading did.
    FStmt->Reset();
    FRows.clear();
    FFetchedAll = false;
    FCursor = -1;
    FLastId = 0;
  }
  if (!std::exchange(FCopyTransaction, false) || !FDatabase->InTransaction()) return;
  try {
    FDatabase->Commit();
  } catch (...) {
    try {
      FDatabase->Rollback();  // no transaction is left open that the caller did not start
    } catch (...) {
    }
    throw;
  }
}

TGetResult TzylSqliteDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool) {
  switch (mode) {
    case gmNext:
      if (!FetchTo(FCursor + 1)) {
        FCursor = static_cast<int>(FRows.size());
        return grEOF;
      }
      ++FCursor;
      break;
    case gmPrior:
      if (FCursor <= 0) {
        FCursor = -1;
        return grBOF;
      }
      FCursor = std::min(FCursor, static_cast<int>(FRows.size())) - 1;
      break;
    case gmCurrent:
      if (!FetchTo(FCursor)) return grError;
      break;
  }
  if (!FRows[static_cast<size_t>(FCursor)]) {  // left behind by a forward read
    FCursor = -1;
    return mode == gmPrior ? grBOF : grError;
  }
  TRow& from = *FRows[static_cast<size_t>(FCursor)];
  TRow& to = Rec(buffer);
  to.Bytes = from.Bytes;
  to.Blobs = from.Blobs;
  to.Key = from.Key;
  to.Bytes[kFlagOffset] = bfCurrent;
  return grOK;
}

void TzylSqliteDataSet::InternalLast() {
  FetchAll();
  FCursor = static_cast<int>(FRows.size());
}

int TzylSqliteDataSet::IndexOfId(int64_t Id) const {
  if (Id == 0) return -1;
  // The cursor's row is the one asked for nearly always (posts, record numbers).
  if (FCursor >= 0 && FCursor < static_cast<int>(FRows.size()) &&
      FRows[static_cast<size_t>(FCursor)] &&
      IdOf(FRows[static_cast<size_t>(FCursor)]->Bytes.data()) == Id)
    return FCursor;
  for (size_t i = 0; i < FRows.size(); ++i)
    if (FRows[i] && IdOf(FRows[i]->Bytes.data()) == Id) return static_cast<int>(i);
  return -1;
}

void TzylSqliteDataSet::InternalSetToRecord(TRecordBuffer buffer) {
  int i = IndexOfId(IdOf(buffer));
  if (i >= 0) FCursor = i;
}

int TzylSqliteDataSet::GetRecordCount() {
  CheckActive();
  FetchAll();
  return static_cast<int>(FRows.size());
}

int TzylSqliteDataSet::GetRecNo() {
  if (!Active() || State() == dsInsert || IsEmpty()) return -1;
  int i = IndexOfId(IdOf(ActiveBuffer()));
  return i < 0 ? -1 : i + 1;
}

void TzylSqliteDataSet::SetRecNoValue(int value) {
  CheckBrowseMode();
  if (value < 1 || !FetchTo(value - 1) || value == GetRecNo()) return;
  DoBeforeScroll();
  FCursor = value - 1;
  Resync({rmCenter});
  DoAfterScroll();
}

void TzylSqliteDataSet::GetBookmarkData(TRecordBuffer buffer, TBookmark& bookmark) {
  bookmark.assign(buffer, buffer + 8);
}
void TzylSqliteDataSet::SetBookmarkData(TRecordBuffer buffer, const TBookmark& bookmark) {
  std::memset(buffer, 0, 8);
  std::memcpy(buffer, bookmark.data(), std::min<size_t>(bookmark.size(), 8));
}
TBookmarkFlag TzylSqliteDataSet::GetBookmarkFlag(TRecordBuffer buffer) {
  return static_cast<TBookmarkFlag>(buffer[kFlagOffset]);
}
void TzylSqliteDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
  buffer[kFlagOffset] = flag;
}
bool TzylSqliteDataSet::BookmarkValid(const TBookmark& bookmark) {
  return bookmark.size() == 8 && IndexOfId(IdOf(bookmark.data())) >= 0;
}
int TzylSqliteDataSet::CompareBookmarks(const TBookmark& b1, const TBookmark& b2) {
  if (b1.empty() && b2.empty()) return 0;
  int i1 = b1.size() == 8 ? IndexOfId(IdOf(b1.data())) : -1;
  int i2 = b2.size() == 8 ? IndexOfId(IdOf(b2.data())) : -1;
  if (i1 < 0 || i2 < 0) return 2;
  return (i1 > i2) - (i1 < i2);
}
void TzylSqliteDataSet::InternalGotoBookmark(const TBookmark& bookmark) {
  int i = bookmark.size() == 8 ? IndexOfId(IdOf(bookmark.data())) : -1;
  if (i < 0) DatabaseError(SBookmarkNotFound, this);
  FCursor = i;
}

void TzylSqliteDataSet::InternalInitRecord(TRecordBuffer buffer) {
  TRow& row = Rec(buffer);
  std::fill(row.Bytes.begin(), row.Bytes.end(), uint8_t{0});
  for (auto& blob : row.Blobs) blob.clear();
  row.Key.clear();
}
