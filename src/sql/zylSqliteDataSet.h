// TzylSqliteDataSet: a dataset over a SQLite table (read and write) or a SELECT (read only).
//
// Rows are fetched from one prepared SELECT as the cursor moves forward (all of them for
// RecordCount, Last and bookmarks) and kept in memory. Locate on a table asks SQLite for the
// keys of the matching rows and fetches only as far as the first of them. A post or delete on a
// table runs a prepared INSERT, UPDATE or DELETE at once; the row is found by its primary-key
// columns, or by its rowid when the table declares none. Values are always bound as
// parameters and names always quoted.
//
// Field types from a column's declared type, checked in this order (SQLite's affinity words):
//   contains "INT"                               ftLargeint
//   "DATETIME" or "TIMESTAMP"                    ftDateTime  (text "YYYY-MM-DD HH:MM:SS.SSS")
//   "DATE"                                       ftDate      (text "YYYY-MM-DD")
//   "TIME"                                       ftTime      (text "HH:MM:SS.SSS")
//   "BOOL"                                       ftBoolean   (stored as 0 or 1)
//   "CHAR" with a length "(n)"                   ftString of Size n (longer text is cut)
//   "CHAR", "CLOB" or "TEXT"                     ftMemo (any length)
//   "BLOB" or no declared type                   ftBlob; an expression column of a SELECT takes
//                                                its first row's storage class instead
//   "REAL", "FLOA", "DOUB", "NUMERIC", "DECIMAL" and anything else   ftFloat
// A number stored in a date, time or date-time column is read as a Julian day number (SQLite's
// julianday()); dates are written as the texts above.
//
// Record bytes (stored rows and record buffers share one layout):
//   0-7   row id of this dataset, int64 (0 in a buffer for a new record); a bookmark is these 8
//   8     bookmark flag; 9-15 unused
//   16..  per field in FieldNo order: indicator byte (0 null, 1 present) then the field's
//         native buffer (blob fields: the indicator only; their bytes are kept beside)
#pragma once

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/DataSet.h"
#include "rtl/ScopeGuard.h"
#include "sql/zylSqliteDatabase.h"
#include "table/zylMemTableCopyUse.h"

class TzylSqliteDataSet : public TDataSet, public TzylCopyUseAware {
 public:
  explicit TzylSqliteDataSet(TComponent* AOwner = nullptr) : TDataSet(AOwner) {}
  ~TzylSqliteDataSet() override;

  TzylSqliteDatabase* Database() const { return FDatabase; }
  void SetDatabase(TzylSqliteDatabase* v);
  // The table read and written (closed dataset only); clears SQL.
  const std::string& TableName() const { return FTableName; }
  void SetTableName(const std::string& v);
  // A SELECT read without writing (closed dataset only); clears TableName.
  const std::string& SQL() const { return FSQL; }
  void SetSQL(const std::string& v);
  // The columns a written row is found by ("rowid" when the table declares no primary key).
  const std::vector<std::string>& KeyColumns() const { return FKeyColumns; }

  bool Locate(const std::string& KeyFields, const Variant& KeyValues,
              TLocateOptions Options) override;
  bool BookmarkValid(const TBookmark& bookmark) override;
  int CompareBookmarks(const TBookmark& b1, const TBookmark& b2) override;
  bool GetFieldData(TField* field, std::span<uint8_t> buffer) override;
  void SetFieldData(TField* field, std::span<const uint8_t> buffer) override;
  std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;

  // A copy's use of an open dataset without AfterScroll and AfterPost handlers (none else can
  // see the rows left out): read forward, rows behind the cursor are reused for the next ones
  // (the first row stays); append only, appended rows are written but not kept, inside one
  // transaction when none is open (committed when the use ends). Ending a use that left rows
  // out reads the rows anew from the start.
  void BeginCopyUse(TzylCopyUse Use) override;
  void EndCopyUse() override;

 protected:
  friend class TzylSqliteBlobStream;
  struct TRow {
    std::vector<uint8_t> Bytes;
    std::vector<std::vector<uint8_t>> Blobs;
    std::vector<Variant> Key;  // key column values as stored in the database
  };
  // Field access to a row through the dsFilter state, switched to on the first Enter only:
  // rows of plain numbers and strings are read and written without it.
  class TRowFieldScope {
   public:
    TRowFieldScope(TzylSqliteDataSet& DataSet, TRow& Row) : FDataSet(DataSet), FRow(Row) {}
    void Enter() {
      if (FState) return;
      FScopeRow.emplace(FDataSet.FScopeRow, &FRow);
      FState.emplace(FDataSet, dsFilter);
    }

   private:
    TzylSqliteDataSet& FDataSet;
    TRow& FRow;
    std::optional<TRestoreOnExit<TRow*>> FScopeRow;
    std::optional<TTempStateGuard> FState;  // left before the scope row is restored
  };

  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& buffer) override;
  void InternalInitFieldDefs() override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() override { return FStmt != nullptr; }
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override;
  void InternalFirst() override { FCursor = -1; }
  void InternalLast() override;
  void InternalSetToRecord(TRecordBuffer buffer) override;
  int GetRecordCount() override;
  int GetRecNo() override;
  void SetRecNoValue(int value) override;
  void GetBookmarkData(TRecordBuffer buffer, TBookmark& bookmark) override;
  void SetBookmarkData(TRecordBuffer buffer, const TBookmark& bookmark) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override;
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override;
  void InternalGotoBookmark(const TBookmark& bookmark) override;
  void InternalInitRecord(TRecordBuffer buffer) override;
  void InternalAddRecord(TRecordBuffer buffer, bool append) override;
  void InternalPost() override;
  void InternalDelete() override;
  bool GetCanModify() override { return !FTableName.empty(); }

 private:
  static constexpr size_t kHeaderSize = 16;
  static constexpr size_t kFlagOffset = 8;
  static int64_t IdOf(const uint8_t* Bytes) {
    int64_t id;
    std::memcpy(&id, Bytes, sizeof id);
    return id;
  }

  // The row of a record buffer; the last one asked for is kept at hand, since field access
  // asks for the active buffer's row again and again.
  TRow& Rec(TRecordBuffer buffer) {
    if (buffer != FRecBuffer) {
      FRecRow = FBuffers.at(buffer).get();
      FRecBuffer = buffer;
    }
    return *FRecRow;
  }
  // The native value of a slot of 8-byte numbers (a large integer or a float).
  template <typename T>
  T NativeAt(const TRow& Row, size_t Slot) const {
    T v;
    std::memcpy(&v, &Row.Bytes[FOffsets[Slot] + 1], sizeof v);
    return v;
  }
  template <typename T>
  void SetNativeAt(TRow& Row, size_t Slot, T v) {
    Row.Bytes[FOffsets[Slot]] = 1;
    std::memcpy(&Row.Bytes[FOffsets[Slot] + 1], &v, sizeof v);
  }
  // Whether a slot holds the field type's 8-byte native value (so NativeAt may read it).
  bool IsNative8(size_t Slot, TFieldType Type) const {
    return FSlotFields[Slot] && FSlotFields[Slot]->DataType() == Type && FSizes[Slot] == 8;
  }
  TRow* ActiveRow();
  size_t SlotOffset(const TField* field) const;
  std::string SelectText() const;
  void ReadKeyColumns();
  // Fetches rows until row Index exists or the statement ends; false when it does not exist.
  bool FetchTo(int Index);
  void FetchAll() { FetchTo(INT32_MAX - 1); }
  void FillRow(TRow& Row);
  int IndexOfId(int64_t Id) const;
  // Binds the record's field values (1-based from First) and returns the next position.
  int BindValues(TzylSqliteStatement& Stmt, TRow& Row, int First);
  void BindKey(TzylSqliteStatement& Stmt, const TRow& Row, int First);
  // Re-reads the key of a row just inserted (rowid or primary-key fields).
  void KeyAfterInsert(TRow& Row);
  std::unique_ptr<TRow> NewRow() const;
  // A row for the next fetch: reading forward, a cleared one from behind the cursor.
  std::unique_ptr<TRow> RowForFetch();
  // Locate's search: the position in the row cache of the first row whose Fields match
  // Values (one per field) under Options, or -1.
  int FindRow(const std::vector<TField*>& Fields, const std::vector<Variant>& Values,
              TLocateOptions Options);
  // Whether the row's Fields match Values under Options (Locate's comparison).
  bool RowMatches(TRow& Row, const std::vector<TField*>& Fields, const std::vector<Variant>& Values,
                  TLocateOptions Options);
  // The keys of the table's rows that may match, asked of SQLite; false when SQL cannot
  // narrow the search for these fields and options.
  bool CandidateKeys(const std::vector<TField*>& Fields, const std::vector<Variant>& Values,
                     TLocateOptions Options, std::vector<std::vector<Variant>>& Keys);

  TzylSqliteDatabase* FDatabase = nullptr;
  std::string FTableName, FSQL;
  std::vector<std::string> FKeyColumns;
  bool FRowidKey = false;
  std::unique_ptr<TzylSqliteStatement> FStmt, FInsert, FUpdate, FDelete;
  bool FFetchedAll = false;
  int FKeyOffset = 0;  // result columns before the fields (the rowid)
  std::vector<std::unique_ptr<TRow>> FRows;
  std::unordered_map<const uint8_t*, std::unique_ptr<TRow>> FBuffers;
  TRecordBuffer FRecBuffer = nullptr;
  TRow* FRecRow = nullptr;
  std::vector<size_t> FOffsets, FSizes;
  std::vector<TField*> FSlotFields;  // the field of each slot (FieldNo - 1), or none
  bool FHasBlobs = false;            // rows keep blob bytes beside only when true
  size_t FRecordSize = 16;
  int FCursor = -1;
  int64_t FLastId = 0;
  TRow* FScopeRow = nullptr;  // the row that field access goes to in the dsFilter state
  std::optional<TzylCopyUse> FCopyUse;
  bool FRowsLeftOut = false;      // a copy use left rows out of the cache
  bool FCopyTransaction = false;  // a copy use started the open transaction
};
