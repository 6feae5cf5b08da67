// Declared column types and stored values of SQLite against field types and values.
#include "sql/zylSqliteTypes.h"

#include <sqlite3.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace zyl;

namespace {
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
}  // namespace

// The tests run in order on the upper-cased text and the first match wins, so DATETIME must be
// tried before the DATE and TIME it contains. A declaration that matches nothing, such as
// DECIMAL(10,2), ends as ftFloat. Size is nonzero only with ftString: VARCHAR(40) gives 40, while
// VARCHAR(9000) or a CHAR without a length becomes a memo of size 0.
TFieldType zylSqliteTypeOfDecl(const std::string& Decl, int& Size) {
  std::string d = Upper(Decl);
  Size = 0;
  auto has = [&](const char* w) { return d.find(w) != std::string::npos; };
  if (has("INT")) return ftLargeint;
  if (has("DATETIME") || has("TIMESTAMP")) return ftDateTime;
  if (has("DATE")) return ftDate;
  if (has("TIME")) return ftTime;
  if (has("BOOL")) return ftBoolean;
  if (has("CHAR") || has("CLOB") || has("TEXT")) {
    size_t open = d.find('(');
    if (has("CHAR") && open != std::string::npos) {
      Size = std::atoi(d.c_str() + open + 1);
      if (Size > 0 && Size <= 8192) return ftString;
    }
    Size = 0;
    return ftMemo;
  }
  if (has("BLOB") || d.empty()) return ftBlob;
  return ftFloat;
}

TFieldType zylSqliteTypeOfStorageClass(int StorageClass) {
  switch (StorageClass) {
    case SQLITE_INTEGER: return ftLargeint;
    case SQLITE_FLOAT: return ftFloat;
    case SQLITE_TEXT: return ftMemo;
    default: return ftBlob;
  }
}

bool zylSqliteIsDateType(TFieldType Type) {
  return Type == ftDate || Type == ftTime || Type == ftDateTime;
}

bool zylSqliteParseDateTime(const std::string& Text, TDateTime& Out) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, n = 0;
  double sec = 0;
  TDateTime date = 0, time = 0;
  const char* p = Text.c_str();
  // %n stores the number of characters read and is not counted in the result. For "12:30" the
  // match stops at the missing dash, so p stays at the start and date stays 0.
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
    int ms = static_cast<int>(std::lround((sec - whole) * 1000));
    // Rounding can reach a full second: 12.9996 gives 1000 ms, which is held at 999 rather than
    // carried into the seconds.
    if (ms > 999) ms = 999;
    if (!TryEncodeTime(h, mi, whole, ms, time)) return false;
  }
  // Out is written only here, so a failed parse leaves the caller's value alone.
  Out = date + time;
  return true;
}

std::string zylSqliteDateTimeText(TFieldType Type, TDateTime Value) {
  int y, mo, d, h, mi, s, ms;
  DecodeDate(Value, y, mo, d);
  DecodeTime(Value, h, mi, s, ms);
  char buf[40];
  if (Type == ftDate)
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, mo, d);
  else if (Type == ftTime)
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", h, mi, s, ms);
  else
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", y, mo, d, h, mi, s, ms);
  return buf;
}

Variant zylSqliteKeyValue(const TzylSqliteStatement& Stmt, int Column) {
  // The type comes from this row's value, not from the column's declaration, so one column can
  // give an integer in one row and text in the next.
  switch (Stmt.ColumnType(Column)) {
    case SQLITE_INTEGER: return Variant(Stmt.ColumnInt64(Column));
    case SQLITE_FLOAT: return Variant(Stmt.ColumnDouble(Column));
    case SQLITE_NULL: return Null();
    default: return Variant(Stmt.ColumnText(Column));
  }
}
