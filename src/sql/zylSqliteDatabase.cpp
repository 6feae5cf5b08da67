// The SQLite connection and statement wrappers.
#include "sql/zylSqliteDatabase.h"

#include <sqlite3.h>

#include "rtl/TextEncoding.h"

using namespace zyl;

namespace {
// zyl_upper(text): the text upper-cased as the library's AnsiUpperCase does it (SQLite's own
// upper() folds ASCII only), so that SQL can fold text exactly as a dataset's Locate does.
void UpperFunction(sqlite3_context* Ctx, int, sqlite3_value** Args) {
  // NULL in gives NULL out, so a comparison on a null column stays unknown instead of matching as
  // empty text would.
  if (sqlite3_value_type(Args[0]) == SQLITE_NULL) return sqlite3_result_null(Ctx);
  const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(Args[0]));
  // The byte count is read after the text call, which may convert the value first: the integer
  // 1234 becomes four characters, so n is 4.
  int n = sqlite3_value_bytes(Args[0]);
  try {
    std::string up = AnsiUpperCase(std::string_view(p ? p : "", static_cast<size_t>(n)));
    sqlite3_result_text(Ctx, up.data(), static_cast<int>(up.size()), SQLITE_TRANSIENT);
  } catch (const std::exception& e) {
    // A C++ exception must not unwind through SQLite's C frames, so it becomes an SQL error that
    // the running statement reports.
    sqlite3_result_error(Ctx, e.what(), -1);
  }
}
}  // namespace

// For example, a"b becomes "a""b", which SQLite reads back as the one name a"b.
std::string zylSqlQuoteName(const std::string& Name) {
  std::string out = "\"";
  for (char c : Name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

TzylSqliteDatabase::~TzylSqliteDatabase() {
  Close();
}

void TzylSqliteDatabase::Open(const std::string& FileName) {
  Close();
  sqlite3* db = nullptr;
  // NOMUTEX turns off the connection's own locking: two threads must not use it or its statements
  // at the same time.
  int rc =
      sqlite3_open_v2(FileName.c_str(), &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  // A failed open usually still returns a handle, which owns the message: the text is copied
  // before the close frees it. FHandle is set only on success, so a failure leaves the object
  // disconnected.
  if (rc != SQLITE_OK) {
    std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    DatabaseError("Cannot open " + FileName + ": " + msg, this);
  }
  FHandle = db;
  sqlite3_extended_result_codes(FHandle, 1);
  // The function belongs to the connection, so each Open registers it again. SQLite rejects calls
  // with other than one argument, so UpperFunction can read Args[0] without checking the count.
  if (sqlite3_create_function_v2(FHandle, zylSqlUpperFunction, 1,
                                 SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, UpperFunction,
                                 nullptr, nullptr, nullptr) != SQLITE_OK) {
    std::string msg = sqlite3_errmsg(FHandle);
    Close();
    DatabaseError(msg, this);
  }
}

void TzylSqliteDatabase::Close() {
  if (!FHandle) return;
  // sqlite3_close_v2 puts off the real close while prepared statements remain, so the transaction
  // is ended here and does not wait for the last of them.
  if (InTransaction()) sqlite3_exec(FHandle, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close_v2(FHandle);
  FHandle = nullptr;
}

sqlite3* TzylSqliteDatabase::Handle() const {
  if (!FHandle) DatabaseError("Database is not connected", this);
  return FHandle;
}

void TzylSqliteDatabase::RaiseError(const std::string& What) const {
  DatabaseError(What + sqlite3_errmsg(FHandle), this);
}

void TzylSqliteDatabase::ExecSQL(const std::string& Sql) {
  char* err = nullptr;
  if (sqlite3_exec(Handle(), Sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    // The message is copied and SQLite's buffer freed before raising. Statements ahead of the
    // failing one keep their effect unless an enclosing transaction is rolled back.
    std::string msg = err ? err : sqlite3_errmsg(FHandle);
    sqlite3_free(err);
    DatabaseError(msg, this);
  }
}

void TzylSqliteDatabase::StartTransaction() {
  ExecSQL("BEGIN");
}
void TzylSqliteDatabase::Commit() {
  ExecSQL("COMMIT");
}
void TzylSqliteDatabase::Rollback() {
  // SQLite may end a transaction itself after an error such as a full disk; a ROLLBACK would then
  // fail, so none is sent.
  if (InTransaction()) ExecSQL("ROLLBACK");
}
bool TzylSqliteDatabase::InTransaction() const {
  // SQLite is asked and no flag is kept, so a BEGIN run through ExecSQL counts too.
  return FHandle && sqlite3_get_autocommit(FHandle) == 0;
}

// ---- statements

TzylSqliteStatement::TzylSqliteStatement(TzylSqliteDatabase& Db, const std::string& Sql) : FDb(Db) {
  // Only the first statement in Sql is compiled. On failure SQLite leaves FStmt null, so nothing
  // leaks although the destructor does not run for a constructor that raises.
  if (sqlite3_prepare_v2(Db.Handle(), Sql.c_str(), static_cast<int>(Sql.size()), &FStmt, nullptr) !=
      SQLITE_OK)
    Db.RaiseError("");
}

TzylSqliteStatement::~TzylSqliteStatement() {
  sqlite3_finalize(FStmt);
}

void TzylSqliteStatement::Bind(int Index, const Variant& Value) {
  int rc;
  if (VarIsNull(Value) || VarIsEmpty(Value)) {
    rc = sqlite3_bind_null(FStmt, Index);
  } else {
    switch (Value.VType()) {
      case varBoolean:
      case varShortInt:
      case varSmallint:
      case varInteger:
      case varByte:
      case varWord:
      case varLongWord:
      case varInt64:
      case varUInt64: rc = sqlite3_bind_int64(FStmt, Index, Value.AsInt64()); break;
      case varSingle:
      case varDouble:
      case varCurrency: rc = sqlite3_bind_double(FStmt, Index, Value.AsDouble()); break;
      default: {
        std::string s = VarToStr(Value);
        rc =
            sqlite3_bind_text(FStmt, Index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
      }
    }
  }
  // Binding also fails when the statement has been stepped and not yet reset, or when Index is
  // outside its markers.
  if (rc != SQLITE_OK) FDb.RaiseError("");
}

void TzylSqliteStatement::BindNull(int Index) {
  if (sqlite3_bind_null(FStmt, Index) != SQLITE_OK) FDb.RaiseError("");
}

void TzylSqliteStatement::BindInt64(int Index, int64_t Value) {
  if (sqlite3_bind_int64(FStmt, Index, Value) != SQLITE_OK) FDb.RaiseError("");
}

void TzylSqliteStatement::BindDouble(int Index, double Value) {
  if (sqlite3_bind_double(FStmt, Index, Value) != SQLITE_OK) FDb.RaiseError("");
}

void TzylSqliteStatement::BindBytes(int Index, const std::vector<uint8_t>& Bytes) {
  if (sqlite3_bind_blob(FStmt, Index, Bytes.data(), static_cast<int>(Bytes.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK)
    FDb.RaiseError("");
}

void TzylSqliteStatement::BindText(int Index, std::string_view Text) {
  if (sqlite3_bind_text(FStmt, Index, Text.data(), static_cast<int>(Text.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK)
    FDb.RaiseError("");
}

void TzylSqliteStatement::BindTextInPlace(int Index, std::string_view Text) {
  if (sqlite3_bind_text(FStmt, Index, Text.data(), static_cast<int>(Text.size()), SQLITE_STATIC) !=
      SQLITE_OK)
    FDb.RaiseError("");
}

bool TzylSqliteStatement::Step() {
  int rc = sqlite3_step(FStmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The message is copied before the reset, which makes the statement ready to run again; bindings
  // survive this reset.
  std::string msg = sqlite3_errmsg(FDb.Handle());
  sqlite3_reset(FStmt);
  DatabaseError(msg);
}

void TzylSqliteStatement::Execute() {
  while (Step()) {
  }
  // Reset also drops the bindings, so every value must be bound again before the next Execute.
  Reset();
}

void TzylSqliteStatement::Reset() {
  sqlite3_reset(FStmt);
  // sqlite3_reset alone keeps bound values; clearing them also lets go of pointers from
  // BindTextInPlace, and unbound markers read as NULL next time.
  sqlite3_clear_bindings(FStmt);
}

int TzylSqliteStatement::ColumnCount() const {
  return sqlite3_column_count(FStmt);
}
std::string TzylSqliteStatement::ColumnName(int Index) const {
  const char* n = sqlite3_column_name(FStmt, Index);
  return n ? n : "";
}
std::string TzylSqliteStatement::ColumnDeclType(int Index) const {
  const char* t = sqlite3_column_decltype(FStmt, Index);
  return t ? t : "";
}
// Ask for the type before reading the value: a read that converts the column leaves its reported
// type undefined.
int TzylSqliteStatement::ColumnType(int Index) const {
  return sqlite3_column_type(FStmt, Index);
}
int64_t TzylSqliteStatement::ColumnInt64(int Index) const {
  return sqlite3_column_int64(FStmt, Index);
}
double TzylSqliteStatement::ColumnDouble(int Index) const {
  return sqlite3_column_double(FStmt, Index);
}
std::string TzylSqliteStatement::ColumnText(int Index) const {
  // Text is fetched before its length, since a conversion changes the byte count. Using that count
  // keeps embedded zero bytes.
  const auto* p = sqlite3_column_text(FStmt, Index);
  int n = sqlite3_column_bytes(FStmt, Index);
  return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}
std::vector<uint8_t> TzylSqliteStatement::ColumnBytes(int Index) const {
  // SQLite returns a null pointer for NULL and for a zero-length blob, so both give an empty
  // vector; ColumnType tells them apart.
  const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(FStmt, Index));
  int n = sqlite3_column_bytes(FStmt, Index);
  return p ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>();
}
