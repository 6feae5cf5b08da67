// The SQLite dataset: field definitions from declared types, the row cache filled from one
// SELECT, navigation and bookmarks over it, and writes through prepared statements.
#include "sql/zylSqliteDataSet.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "db/DBConsts.h"
#include "db/Fields.h"
#include "rtl/Format.h"
#include "rtl/ScopeGuard.h"
#include "rtl/SysUtils.h"
#include "rtl/TextEncoding.h"

namespace {
constexpr size_t kHeaderSize = 16;
constexpr size_t kFlagOffset = 8;
constexpr size_t kNoSlot = static_cast<size_t>(-1);
constexpr double kJulianDayOfZero = 2415018.5;  // julianday('1899-12-30')

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The field type and size for a declared column type (the rules in the header).
TFieldType TypeOfDecl(const std::string& decl, int& size) {
  std::string d = Upper(decl);
  size = 0;
  auto has = [&](const char* w) { return d.find(w) != std::string::npos; };
  if (has("INT")) return ftLargeint;
  if (has("DATETIME") || has("TIMESTAMP")) return ftDateTime;
  if (has("DATE")) return ftDate;
  if (has("TIME")) return ftTime;
  if (has("BOOL")) return ftBoolean;
  if (has("CHAR") || has("CLOB") || has("TEXT")) {
    size_t open = d.find('(');
    if (has("CHAR") && open != std::string::npos) {
      size = std::atoi(d.c_str() + open + 1);
      if (size > 0 && size <= 8192) return ftString;
    }
    size = 0;
    return ftMemo;
  }
  if (has("BLOB") || d.empty()) return ftBlob;
  return ftFloat;
}

TFieldType TypeOfStorageClass(int type) {
  switch (type) {
    case SQLITE_INTEGER: return ftLargeint;
    case SQLITE_FLOAT: return ftFloat;
    case SQLITE_TEXT: return ftMemo;
    default: return ftBlob;
  }
}

bool IsDateType(TFieldType t) {
  return t == ftDate || t == ftTime || t == ftDateTime;
}

// "YYYY-MM-DD", "HH:MM[:SS[.fff]]" or both separated by a blank or "T"; false otherwise.
bool ParseIsoDateTime(const std::string& s, TDateTime& out) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, n = 0;
  double sec = 0;
  TDateTime date = 0, time = 0;
  const char* p = s.c_str();
  if (std::sscanf(p, "%4d-%2d-%2d%n", &y, &mo, &d, &n) == 3) {
    if (!TryEncodeDate(y, mo, d, date)) return false;
    p += n;
    if (*p == ' ' || *p == 'T') ++p;
  }
  if (*p) {
    if (std::sscanf(p, "%2d:%2d%n", &h, &mi, &n) != 2) return false;
    p += n;
    if (*p == ':' && std::sscanf(p + 1, "%lf", &sec) != 1) return false;
    int whole = static_cast<int>(sec);
    int ms = static_cast<int>((sec - whole) * 1000 + 0.5);
    if (ms > 999) ms = 999;
    if (!TryEncodeTime(h, mi, whole, ms, time)) return false;
  }
  out = date + time;
  return true;
}

std::string IsoText(TFieldType type, TDateTime v) {
  int y, mo, d, h, mi, s, ms;
  DecodeDate(v, y, mo, d);
  DecodeTime(v, h, mi, s, ms);
  char buf[40];
  if (type == ftDate)
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, mo, d);
  else if (type == ftTime)
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", h, mi, s, ms);
  else
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", y, mo, d, h, mi, s, ms);
  return buf;
}

int64_t IdOf(const uint8_t* bytes) {
  int64_t id;
  std::memcpy(&id, bytes, sizeof id);
  return id;
}

}  // namespace

// A blob stream on one field of the row the dataset's state names; written bytes go back to
// the row when the stream is destroyed.
class TzylSqliteBlobStream : public TMemoryStream {
 public:
  TzylSqliteBlobStream(TzylSqliteDataSet& ds, TField* field, TBlobStreamMode mode)
      : FDataSet(ds), FField(field) {
    if (mode != bmRead && ds.State() != dsEdit && ds.State() != dsInsert && ds.State() != dsFilter)
      DatabaseError(SNotEditing, &ds);
    FRow = field->FieldNo() > 0 ? ds.ActiveRow() : nullptr;
    if (!FRow || mode == bmWrite) {
      FModified = FRow != nullptr;
      return;
    }
    const auto& bytes = FRow->Blobs[static_cast<size_t>(field->FieldNo() - 1)];
    TMemoryStream::Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    Seek(0, soBeginning);
  }
  ~TzylSqliteBlobStream() override {
    if (!FModified || !FRow) return;
    size_t i = static_cast<size_t>(FField->FieldNo() - 1);
    FRow->Blobs[i] = FData;
    FRow->Bytes[FDataSet.FOffsets[i]] = 1;
    try {
      if (FDataSet.State() != dsFilter)
        FDataSet.DataEvent(deFieldChange, reinterpret_cast<intptr_t>(FField));
    } catch (...) {
    }
  }
  int64_t Write(const void* buffer, int64_t count) override {
    FModified = true;
    return TMemoryStream::Write(buffer, count);
  }
  void SetSize(int64_t size) override {
    FModified = true;
    TMemoryStream::SetSize(size);
  }

 private:
  TzylSqliteDataSet& FDataSet;
  TField* FField;
  TzylSqliteDataSet::TRow* FRow = nullptr;
  bool FModified = false;
};

TzylSqliteDataSet::~TzylSqliteDataSet() {
  Destroying();
  try {
    Close();
  } catch (...) {
  }
}

void TzylSqliteDataSet::SetDatabase(TzylSqliteDatabase* v) {
  CheckInactive();
  FDatabase = v;
}

void TzylSqliteDataSet::SetTableName(const std::string& v) {
  CheckInactive();
  FTableName = v;
  FSQL.clear();
  FieldDefs().Clear();
}

void TzylSqliteDataSet::SetSQL(const std::string& v) {
  CheckInactive();
  FSQL = v;
  FTableName.clear();
  FieldDefs().Clear();
}

void TzylSqliteDataSet::ReadKeyColumns() {
  FKeyColumns.clear();
  FRowidKey = false;
  if (FTableName.empty()) return;
  TzylSqliteStatement info(*FDatabase, "PRAGMA table_info(" + zylSqlQuoteName(FTableName) + ")");
  std::vector<std::pair<int64_t, std::string>> pk;
  bool any = false;
  while (info.Step()) {
    any = true;
    if (int64_t n = info.ColumnInt64(5); n > 0) pk.emplace_back(n, info.ColumnText(1));
  }
  if (!any) DatabaseError("no such table: " + FTableName, this);
  std::sort(pk.begin(), pk.end());
  for (auto& [n, name] : pk) FKeyColumns.push_back(name);
  if (FKeyColumns.empty()) {
    FRowidKey = true;
    FKeyColumns.push_back("rowid");
  }
}

std::string TzylSqliteDataSet::SelectText() const {
  if (FTableName.empty()) return FSQL;
  return std::string("SELECT ") + (FRowidKey ? "rowid, " : "") + "* FROM " +
         zylSqlQuoteName(FTableName);
}

void TzylSqliteDataSet::InternalInitFieldDefs() {
  if (!FDatabase) DatabaseError("No database assigned", this);
  if (FTableName.empty() && FSQL.empty()) DatabaseError("No table name or SQL", this);
  ReadKeyColumns();
  FKeyOffset = FRowidKey ? 1 : 0;
  TzylSqliteStatement stmt(*FDatabase, SelectText());
  FieldDefs().Clear();
  bool stepped = false, haveRow = false;
  for (int c = FKeyOffset; c < stmt.ColumnCount(); ++c) {
    int size = 0;
    std::string decl = stmt.ColumnDeclType(c);
    TFieldType type = TypeOfDecl(decl, size);
    if (decl.empty() && !FSQL.empty()) {
      if (!stepped) haveRow = stmt.Step(), stepped = true;
      type = haveRow ? TypeOfStorageClass(stmt.ColumnType(c)) : ftMemo;
    }
    FieldDefs().Add(stmt.ColumnName(c), type, size);
  }
  FieldDefs().SetUpdated(true);
}

void TzylSqliteDataSet::InternalOpen() {
  InternalInitFieldDefs();
  if (FieldDefs().Count() == 0) DatabaseError(SNoFieldDefs, this);
  SetDefaultFields(FieldCount() == 0);
  if (DefaultFields()) CreateFields();
  try {
    BindFields(true);
    FOffsets.clear();
    FSizes.clear();
    size_t pos = kHeaderSize;
    for (int i = 0; i < FieldDefs().Count(); ++i) {
      std::unique_ptr<TField> f(CreateFieldOfType(FieldDefs()[i]->DataType(), nullptr));
      if (!f->IsBlob()) f->SetSize(FieldDefs()[i]->Size());
      FOffsets.push_back(pos);
      FSizes.push_back(static_cast<size_t>(f->DataSize()));
      pos += 1 + FSizes.back();
    }
    FRecordSize = pos;
    FStmt = std::make_unique<TzylSqliteStatement>(*FDatabase, SelectText());
  } catch (...) {
    if (DefaultFields()) DestroyFields();
    throw;
  }
  FRows.clear();
  FFetchedAll = false;
  FCursor = -1;
  SetBookmarkSize(8);
}

void TzylSqliteDataSet::InternalClose() {
  FStmt.reset();
  FInsert.reset();
  FUpdate.reset();
  FDelete.reset();
  FRows.clear();
  BindFields(false);
  if (DefaultFields()) DestroyFields();
}

std::unique_ptr<TzylSqliteDataSet::TRow> TzylSqliteDataSet::NewRow() const {
  auto row = std::make_unique<TRow>();
  row->Bytes.assign(FRecordSize, 0);
  row->Blobs.resize(FOffsets.size());
  return row;
}

TRecordBuffer TzylSqliteDataSet::AllocRecordBuffer() {
  std::unique_ptr<TRow> row = NewRow();
  TRecordBuffer b = row->Bytes.data();
  FBuffers.emplace(b, std::move(row));
  return b;
}

void TzylSqliteDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
  FBuffers.erase(buffer);
  buffer = nullptr;
}

void TzylSqliteDataSet::FillRow(TRow& row) {
  TRestoreOnExit<TRow*> scopeRow(FScopeRow, &row);
  TTempStateGuard state(*this, dsFilter);
  const TzylSqliteStatement& st = *FStmt;
  for (size_t i = 0; i < FOffsets.size(); ++i) {
    int c = FKeyOffset + static_cast<int>(i);
    int storage = st.ColumnType(c);
    if (storage == SQLITE_NULL) continue;
    TField* f = FieldByNumber(static_cast<int>(i) + 1);
    if (!f) continue;
    TFieldType t = f->DataType();
    bool number = storage == SQLITE_INTEGER || storage == SQLITE_FLOAT;
    if (f->IsBlob()) {
      row.Blobs[i] = st.ColumnBytes(c);
      row.Bytes[FOffsets[i]] = 1;
    } else if (IsDateType(t)) {
      TDateTime v = 0;
      if (number)
        v = st.ColumnDouble(c) - kJulianDayOfZero;
      else if (!ParseIsoDateTime(st.ColumnText(c), v))
        DatabaseError(Format("Invalid date '%s' in column %s", {st.ColumnText(c), f->FieldName()}),
                      this);
      f->SetAsDateTime(v);
    } else if (t == ftLargeint && storage == SQLITE_INTEGER) {
      f->SetAsLargeInt(st.ColumnInt64(c));
    } else if (t == ftFloat && number) {
      f->SetAsFloat(st.ColumnDouble(c));
    } else if (t == ftBoolean && number) {
      f->SetAsBoolean(st.ColumnInt64(c) != 0);
    } else {
      f->SetAsString(st.ColumnText(c));
    }
  }
  row.Key.clear();
  if (FRowidKey) {
    row.Key.push_back(Variant(st.ColumnInt64(0)));
  } else {
    for (const std::string& k : FKeyColumns) {
      int c = FieldDefs().IndexOf(k);
      switch (st.ColumnType(c)) {
        case SQLITE_INTEGER: row.Key.push_back(Variant(st.ColumnInt64(c))); break;
        case SQLITE_FLOAT: row.Key.push_back(Variant(st.ColumnDouble(c))); break;
        case SQLITE_NULL: row.Key.push_back(Null()); break;
        default: row.Key.push_back(Variant(st.ColumnText(c)));
      }
    }
  }
}

bool TzylSqliteDataSet::FetchTo(int Index) {
  while (static_cast<int>(FRows.size()) <= Index && !FFetchedAll) {
    if (!FStmt->Step()) {
      FFetchedAll = true;
      break;
    }
    std::unique_ptr<TRow> row = NewRow();
    FillRow(*row);
    int64_t id = ++FLastId;
    std::memcpy(row->Bytes.data(), &id, sizeof id);
    row->Bytes[kFlagOffset] = bfCurrent;
    FRows.push_back(std::move(row));
  }
  return Index >= 0 && Index < static_cast<int>(FRows.size());
}

TzylSqliteDataSet::TRow* TzylSqliteDataSet::ActiveRow() {
  switch (State()) {
    case dsBrowse:
    case dsBlockRead: return IsEmpty() ? nullptr : &Rec(ActiveBuffer());
    case dsEdit:
    case dsInsert:
    case dsNewValue:
    case dsCurValue: return &Rec(ActiveBuffer());
    case dsFilter: return FScopeRow;
    case dsOldValue: {
      if (IsEmpty()) return nullptr;
      int i = IndexOfId(IdOf(ActiveBuffer()));
      return i >= 0 ? FRows[static_cast<size_t>(i)].get() : &Rec(ActiveBuffer());
    }
    default: return nullptr;
  }
}

size_t TzylSqliteDataSet::SlotOffset(const TField* field) const {
  if (field->FieldNo() > 0 && static_cast<size_t>(field->FieldNo()) <= FOffsets.size())
    return FOffsets[static_cast<size_t>(field->FieldNo() - 1)];
  return kNoSlot;
}

bool TzylSqliteDataSet::GetFieldData(TField* field, std::span<uint8_t> buffer) {
  TRow* row = ActiveRow();
  size_t off = SlotOffset(field);
  if (!row || off == kNoSlot) return false;
  bool present = row->Bytes[off] != 0;
  if (present && !buffer.empty() && !field->IsBlob())
    std::memcpy(buffer.data(), &row->Bytes[off + 1],
                std::min(buffer.size(), FSizes[static_cast<size_t>(field->FieldNo() - 1)]));
  return present;
}

void TzylSqliteDataSet::SetFieldData(TField* field, std::span<const uint8_t> buffer) {
  TDataSetState s = State();
  if (!TDataSetStates{dsEdit, dsInsert, dsSetKey, dsFilter, dsNewValue}.Contains(s))
    DatabaseError(SNotEditing, this);
  TRow* row = ActiveRow();
  size_t off = SlotOffset(field);
  if (!row || off == kNoSlot) return;
  if (s != dsFilter && s != dsSetKey) field->Validate(buffer);
  row->Bytes[off] = buffer.empty() ? 0 : 1;
  if (!buffer.empty())
    std::memcpy(&row->Bytes[off + 1], buffer.data(),
                std::min(buffer.size(), FSizes[static_cast<size_t>(field->FieldNo() - 1)]));
  if (s != dsFilter && s != dsNewValue) DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field));
}

std::unique_ptr<TStream> TzylSqliteDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  return std::make_unique<TzylSqliteBlobStream>(*this, field, mode);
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
  for (size_t i = 0; i < FRows.size(); ++i)
    if (IdOf(FRows[i]->Bytes.data()) == Id) return static_cast<int>(i);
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

int TzylSqliteDataSet::BindValues(TzylSqliteStatement& Stmt, TRow& Row, int First) {
  TRestoreOnExit<TRow*> scopeRow(FScopeRow, &Row);
  TTempStateGuard state(*this, dsFilter);
  for (size_t i = 0; i < FOffsets.size(); ++i, ++First) {
    TField* f = FieldByNumber(static_cast<int>(i) + 1);
    if (!f || Row.Bytes[FOffsets[i]] == 0) {
      Stmt.Bind(First, Null());
    } else if (f->DataType() == ftMemo || f->DataType() == ftWideMemo) {
      Stmt.Bind(First, Variant(std::string(Row.Blobs[i].begin(), Row.Blobs[i].end())));
    } else if (f->IsBlob()) {
      Stmt.BindBytes(First, Row.Blobs[i]);
    } else if (IsDateType(f->DataType())) {
      Stmt.Bind(First, Variant(IsoText(f->DataType(), f->AsDateTime())));
    } else {
      Stmt.Bind(First, f->Value());
    }
  }
  return First;
}

void TzylSqliteDataSet::BindKey(TzylSqliteStatement& Stmt, const TRow& Row, int First) {
  for (const Variant& v : Row.Key) Stmt.Bind(First++, v);
}

void TzylSqliteDataSet::KeyAfterInsert(TRow& Row) {
  Row.Key.clear();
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
  KeyAfterInsert(row);
  FetchAll();
  auto stored = NewRow();
  stored->Bytes = row.Bytes;
  stored->Blobs = row.Blobs;
  stored->Key = row.Key;
  int64_t id = ++FLastId;
  std::memcpy(stored->Bytes.data(), &id, sizeof id);
  stored->Bytes[kFlagOffset] = bfCurrent;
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
    InternalAddRecord(ActiveBuffer(), GetBookmarkFlag(ActiveBuffer()) == bfEOF);
    return;
  }
  TRow& row = Rec(ActiveBuffer());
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
  BindKey(*FUpdate, *FRows[static_cast<size_t>(i)], next);
  FUpdate->Execute();
  if (sqlite3_changes(FDatabase->Handle()) != 1) DatabaseError(SRecordNotFound, this);
  TRow& stored = *FRows[static_cast<size_t>(i)];
  std::vector<uint8_t> header(stored.Bytes.begin(), stored.Bytes.begin() + kHeaderSize);
  stored.Bytes = row.Bytes;
  std::copy(header.begin(), header.end(), stored.Bytes.begin());
  stored.Blobs = row.Blobs;
  if (!FRowidKey) {
    TRestoreOnExit<TRow*> scopeRow(FScopeRow, &stored);
    TTempStateGuard state(*this, dsFilter);
    for (size_t k = 0; k < FKeyColumns.size(); ++k)
      if (TField* f = FindField(FKeyColumns[k])) stored.Key[k] = f->Value();
  }
  FCursor = i;
}

void TzylSqliteDataSet::InternalDelete() {
  if (FCursor < 0 || FCursor >= static_cast<int>(FRows.size()))
    DatabaseError(SRecordNotFound, this);
  if (!FDelete)
    FDelete = std::make_unique<TzylSqliteStatement>(
        *FDatabase, "DELETE FROM " + zylSqlQuoteName(FTableName) + KeyWhere(FKeyColumns));
  BindKey(*FDelete, *FRows[static_cast<size_t>(FCursor)], 1);
  FDelete->Execute();
  if (sqlite3_changes(FDatabase->Handle()) != 1) DatabaseError(SRecordNotFound, this);
  FRows.erase(FRows.begin() + FCursor);
}

bool TzylSqliteDataSet::Locate(const std::string& KeyFields, const Variant& KeyValues,
                               TLocateOptions Options) {
  CheckBrowseMode();
  std::vector<TField*> fields;
  GetFieldList(fields, KeyFields);
  FetchAll();
  int found = -1;
  {
    TRestoreOnExit<TRow*> scopeRow(FScopeRow);
    TTempStateGuard state(*this, dsFilter);
    for (size_t i = 0; i < FRows.size() && found < 0; ++i) {
      FScopeRow = FRows[i].get();
      bool match = true;
      for (size_t k = 0; k < fields.size() && match; ++k) {
        Variant key = fields.size() == 1 && !VarIsArray(KeyValues) ? KeyValues
                                                                   : KeyValues[static_cast<int>(k)];
        TField* f = fields[k];
        if (VarIsNull(key) || VarIsEmpty(key))
          match = f->IsNull();
        else if (f->IsNull())
          match = false;
        else if (Options.Contains(loCaseInsensitive) || Options.Contains(loPartialKey)) {
          std::string v = f->AsString(), want = VarToStr(key);
          if (Options.Contains(loCaseInsensitive)) v = AnsiUpperCase(v), want = AnsiUpperCase(want);
          match = Options.Contains(loPartialKey) ? v.compare(0, want.size(), want) == 0 : v == want;
        } else {
          match = VarCompareValue(f->Value(), key) == vrEqual;
        }
      }
      if (match) found = static_cast<int>(i);
    }
  }
  SetFound(found >= 0);
  if (found < 0) return false;
  DoBeforeScroll();
  FCursor = found;
  Resync({rmExact, rmCenter});
  DoAfterScroll();
  return true;
}
