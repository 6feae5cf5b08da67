// TzylSqliteDatabase: one connection to a SQLite database file (or ":memory:") with
// transactions, and the prepared statement that the SQLite dataset reads and writes through.
// Every value reaches SQLite as a bound parameter and every identifier as a quoted name, so no
// table or column name and no value can change what a statement does. SQLite's errors are
// raised as EDatabaseError carrying SQLite's own message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/DBCommon.h"
#include "rtl/Component.h"
#include "rtl/Variant.h"

struct sqlite3;
struct sqlite3_stmt;

// The SQL function every connection has: the text upper-cased as AnsiUpperCase does it.
inline constexpr const char* zylSqlUpperFunction = "zyl_upper";

// An identifier as SQL text: in double quotes, inner double quotes doubled.
std::string zylSqlQuoteName(const std::string& Name);

class TzylSqliteDatabase : public TComponent {
 public:
  explicit TzylSqliteDatabase(TComponent* AOwner = nullptr) : TComponent(AOwner) {}
  ~TzylSqliteDatabase() override;

  // Opens (creating when missing) the database file; ":memory:" opens a private one.
  void Open(const std::string& FileName);
  // Closes the connection; an open transaction is rolled back.
  void Close();
  bool Connected() const { return FHandle != nullptr; }
  // Runs statements that take no values (definitions); raises on the first failure.
  void ExecSQL(const std::string& Sql);
  void StartTransaction();
  void Commit();
  void Rollback();
  bool InTransaction() const;
  sqlite3* Handle() const;
  // Raises EDatabaseError with the connection's last message, prefixed by What.
  [[noreturn]] void RaiseError(const std::string& What) const;

 private:
  sqlite3* FHandle = nullptr;
};

// A prepared statement of one connection; values are bound by position (1-based).
class TzylSqliteStatement {
 public:
  TzylSqliteStatement(TzylSqliteDatabase& Db, const std::string& Sql);
  ~TzylSqliteStatement();
  TzylSqliteStatement(const TzylSqliteStatement&) = delete;
  TzylSqliteStatement& operator=(const TzylSqliteStatement&) = delete;

  void Bind(int Index, const Variant& Value);
  void BindNull(int Index);
  void BindInt64(int Index, int64_t Value);
  void BindDouble(int Index, double Value);
  void BindBytes(int Index, const std::vector<uint8_t>& Bytes);
  void BindText(int Index, std::string_view Text);
  // Binds text without a copy: Text must stay unchanged until the statement is reset.
  void BindTextInPlace(int Index, std::string_view Text);
  // Steps once: true with a row, false when done; raises on failure.
  bool Step();
  // Steps to the end of a statement that returns no rows.
  void Execute();
  void Reset();
  int ColumnCount() const;
  std::string ColumnName(int Index) const;
  // The declared type of a result column ("" for an expression).
  std::string ColumnDeclType(int Index) const;
  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL of the current row.
  int ColumnType(int Index) const;
  int64_t ColumnInt64(int Index) const;
  double ColumnDouble(int Index) const;
  std::string ColumnText(int Index) const;
  std::vector<uint8_t> ColumnBytes(int Index) const;
  sqlite3_stmt* Handle() const { return FStmt; }

 private:
  TzylSqliteDatabase& FDb;
  sqlite3_stmt* FStmt = nullptr;
};
