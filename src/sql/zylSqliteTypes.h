// How the SQLite dataset maps SQLite's declared column types and stored values to field types
// and values (the rules are listed in zylSqliteDataSet.h). Internal to src/sql.
//
// Date and time texts read and written:
//   date       "YYYY-MM-DD"
//   time       "HH:MM[:SS[.fff]]"
//   date-time  date, then " " or "T", then time
// A number in a date, time or date-time column is a Julian day number (SQLite's julianday()).
#pragma once

#include <string>

#include "db/DBCommon.h"
#include "rtl/SysUtils.h"
#include "rtl/Variant.h"
#include "sql/zylSqliteDatabase.h"

// julianday('1899-12-30'): a stored Julian day number minus this is a TDateTime.
constexpr double zylJulianDayOfZero = 2415018.5;

// The field type and size for a declared column type.
TFieldType zylSqliteTypeOfDecl(const std::string& Decl, int& Size);
// The field type for a value's storage class (SQLITE_INTEGER ... SQLITE_NULL).
TFieldType zylSqliteTypeOfStorageClass(int StorageClass);
bool zylSqliteIsDateType(TFieldType Type);
// Parses a date, time or date-time text of the grammar above; false when it is none.
bool zylSqliteParseDateTime(const std::string& Text, TDateTime& Out);
// The text a date, time or date-time field value is stored as.
std::string zylSqliteDateTimeText(TFieldType Type, TDateTime Value);
// A key column's value of the statement's current row as stored: integer, double, text or null
// (a blob as text). Row keys are kept this way, so that two reads of one row compare equal.
Variant zylSqliteKeyValue(const TzylSqliteStatement& Stmt, int Column);
