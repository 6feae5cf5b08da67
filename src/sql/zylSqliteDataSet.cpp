// The SQLite dataset: opening (field definitions, record layout, the SELECT), field data of
// the record buffers and blob streams. The row cache is in zylSqliteRowCache.cpp, the writes
// in zylSqliteWrites.cpp, Locate in zylSqliteLocate.cpp, the type rules in zylSqliteTypes.cpp.
#include "sql/zylSqliteDataSet.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

#include "db/DBConsts.h"
#include "db/Fields.h"
#include "rtl/ScopeGuard.h"
#include "sql/zylSqliteTypes.h"

namespace {
// SlotOffset returns this for a field without a place in the record. 0 would not do as a marker,
// since it is a valid offset type value and reads as a position.
constexpr size_t kNoSlot = static_cast<size_t>(-1);
}  // namespace

// A blob stream on one field of the row the dataset's state names; written bytes go back to
// the row when the stream is destroyed.
class TzylSqliteBlobStream : public TMemoryStream {
 public:
  TzylSqliteBlobStream(TzylSqliteDataSet& ds, TField* field, TBlobStreamMode mode)
      : FDataSet(ds), FField(field) {
    // Reading is allowed in every state, but a stream that may write needs a state in which the
    // row can be changed.
    if (mode != bmRead && ds.State() != dsEdit && ds.State() != dsInsert && ds.State() != dsFilter)
      DatabaseError(SNotEditing, &ds);
    // The row is fixed here for the life of the stream, so the stream must be destroyed while that
    // row still exists. Without a row it starts empty and its contents are dropped at the end.
    FRow = field->FieldNo() > 0 ? ds.ActiveRow() : nullptr;
    if (!FRow || mode == bmWrite) {
      // bmWrite replaces the old value, so it loads nothing and counts as modified at once.
      // Destroying it without a write stores an empty blob.
      FModified = FRow != nullptr;
      return;
    }
    const auto& bytes = FRow->Blobs[static_cast<size_t>(field->FieldNo() - 1)];
    // The qualified call bypasses the override below, which would mark the freshly loaded stream
    // as modified.
    TMemoryStream::Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    Seek(0, soBeginning);
  }
  ~TzylSqliteBlobStream() override {
    if (!FModified || !FRow) return;
    size_t i = static_cast<size_t>(FField->FieldNo() - 1);
    FRow->Blobs[i] = FData;
    // The byte in front of the field's data is its presence flag. Setting it means that even empty
    // contents count as a value, not as null.
    FRow->Bytes[FDataSet.FOffsets[i]] = 1;
    // An exception leaving a destructor would end the program, so errors from the event's handlers
    // are dropped. The row already has the new bytes by then.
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
    // Closing has to happen here, while the overrides of this class can still be reached; in the
    // base destructor they no longer can.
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
  // Table name and SQL exclude each other, so setting one clears the other. The field definitions
  // described the old source and are dropped with it.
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
    // Column 5 of table_info is the position in the primary key, counted from 1, with 0 for other
    // columns; column 1 is the name.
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
  // rowid goes in front of the table's columns when it serves as the key. FKeyOffset skips it, so
  // the two must change together.
  return std::string("SELECT ") + (FRowidKey ? "rowid, " : "") + "* FROM " +
         zylSqlQuoteName(FTableName);
}

void TzylSqliteDataSet::InternalInitFieldDefs() {
  if (!FDatabase) DatabaseError("No database assigned", this);
  if (FTableName.empty() && FSQL.empty()) DatabaseError("No table name or SQL", this);
  // Must run before SelectText and FKeyOffset, which both depend on the FRowidKey it sets.
  ReadKeyColumns();
  FKeyOffset = FRowidKey ? 1 : 0;
  TzylSqliteStatement stmt(*FDatabase, SelectText());
  FieldDefs().Clear();
  bool stepped = false, haveRow = false;
  for (int c = FKeyOffset; c < stmt.ColumnCount(); ++c) {
    int size = 0;
    std::string decl = stmt.ColumnDeclType(c);
    TFieldType type = zylSqliteTypeOfDecl(decl, size);
    if (decl.empty() && !FSQL.empty()) {
      // A computed column has no declared type, so the first row's storage class decides. The
      // statement is stepped at most once, however many such columns there are, and without a row
      // the type is ftMemo.
      if (!stepped) haveRow = stmt.Step(), stepped = true;
      type = haveRow ? zylSqliteTypeOfStorageClass(stmt.ColumnType(c)) : ftMemo;
    }
    FieldDefs().Add(stmt.ColumnName(c), type, size);
  }
  FieldDefs().SetUpdated(true);
}

void TzylSqliteDataSet::InternalOpen() {
  InternalInitFieldDefs();
  if (FieldDefs().Count() == 0) DatabaseError(SNoFieldDefs, this);
  // Fields are generated only when none exist yet. The flag also tells InternalClose whether it
  // has to destroy them.
  SetDefaultFields(FieldCount() == 0);
  if (DefaultFields()) CreateFields();
  try {
    BindFields(true);
    FOffsets.clear();
    FSizes.clear();
    FSlotFields.clear();
    FHasBlobs = false;
    size_t pos = kHeaderSize;
    for (int i = 0; i < FieldDefs().Count(); ++i) {
      // A temporary field supplies the data size for each definition, so the layout follows the
      // query's columns and not the fields the dataset happens to have.
      std::unique_ptr<TField> f(CreateFieldOfType(FieldDefs()[i]->DataType(), nullptr));
      if (!f->IsBlob()) f->SetSize(FieldDefs()[i]->Size());
      FHasBlobs = FHasBlobs || f->IsBlob();
      FSlotFields.push_back(FieldByNumber(i + 1));
      FOffsets.push_back(pos);
      FSizes.push_back(static_cast<size_t>(f->DataSize()));
      // Each slot is a presence byte followed by the data. Sizes 4 and 8 give offsets kHeaderSize
      // and kHeaderSize + 5, and a record of kHeaderSize + 14 bytes.
      pos += 1 + FSizes.back();
    }
    FRecordSize = pos;
    FStmt = std::make_unique<TzylSqliteStatement>(*FDatabase, SelectText());
  } catch (...) {
    // Generated fields left behind would make the next open find a non-zero FieldCount and treat
    // them as fields of its own.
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
  // These are plain pointers to fields, so they go before DestroyFields frees what they point to.
  FSlotFields.clear();
  BindFields(false);
  if (DefaultFields()) DestroyFields();
}

std::unique_ptr<TzylSqliteDataSet::TRow> TzylSqliteDataSet::NewRow() const {
  auto row = std::make_unique<TRow>();
  // Zeroed bytes clear every presence flag, so a new row starts with all fields null. Blobs, when
  // there are any, get one entry per field so that FieldNo - 1 indexes them as it does FOffsets.
  row->Bytes.assign(FRecordSize, 0);
  if (FHasBlobs) row->Blobs.resize(FOffsets.size());
  return row;
}

TRecordBuffer TzylSqliteDataSet::AllocRecordBuffer() {
  std::unique_ptr<TRow> row = NewRow();
  TRecordBuffer b = row->Bytes.data();
  // The buffer handed out points into the row's Bytes and is also the key to find the row again.
  // Moving the unique_ptr leaves the row in place, but resizing Bytes would break both.
  FBuffers.emplace(b, std::move(row));
  return b;
}

void TzylSqliteDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
  if (buffer == FRecBuffer) FRecBuffer = nullptr;
  FBuffers.erase(buffer);
  buffer = nullptr;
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
      // Edits go to the buffer, so the cached row still has the old values. A row that is not in
      // the cache falls back to the buffer itself.
      int i = IndexOfId(IdOf(ActiveBuffer()));
      return i >= 0 ? FRows[static_cast<size_t>(i)].get() : &Rec(ActiveBuffer());
    }
    default: return nullptr;
  }
}

size_t TzylSqliteDataSet::SlotOffset(const TField* field) const {
  // FieldNo counts from 1, and a number of 0 or less means the field has no column in the record.
  if (field->FieldNo() > 0 && static_cast<size_t>(field->FieldNo()) <= FOffsets.size())
    return FOffsets[static_cast<size_t>(field->FieldNo() - 1)];
  return kNoSlot;
}

bool TzylSqliteDataSet::GetFieldData(TField* field, std::span<uint8_t> buffer) {
  TRow* row = ActiveRow();
  size_t off = SlotOffset(field);
  if (!row || off == kNoSlot) return false;
  bool present = row->Bytes[off] != 0;
  // An empty buffer only asks whether the field has a value. Blob contents are not copied here;
  // they are read through CreateBlobStream.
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
  // Validation runs before the row is touched, so a rejected value leaves the old one in place.
  if (s != dsFilter && s != dsSetKey) field->Validate(buffer);
  // An empty buffer stores null: only the flag is cleared, and the old data bytes stay but are no
  // longer read.
  row->Bytes[off] = buffer.empty() ? 0 : 1;
  if (!buffer.empty())
    std::memcpy(&row->Bytes[off + 1], buffer.data(),
                std::min(buffer.size(), FSizes[static_cast<size_t>(field->FieldNo() - 1)]));
  if (s != dsFilter && s != dsNewValue) FieldChanged(field);
}

std::unique_ptr<TStream> TzylSqliteDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  return std::make_unique<TzylSqliteBlobStream>(*this, field, mode);
}
