// Locate on the SQLite dataset. On a table, SQLite is asked first for the keys of the rows
// that may match (a SELECT of the key columns with every value bound and every name quoted);
// the row cache is then walked only as far as the first of those rows, which the exact
// comparison confirms. The SQL condition never leaves out a row that the exact comparison
// would accept: where it cannot say that for a field and its options, it says nothing about
// that field, and with nothing said at all (or on a SELECT) the whole cache is compared.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_set>

#include "db/Fields.h"
#include "rtl/ScopeGuard.h"
#include "rtl/TextEncoding.h"
#include "sql/zylSqliteDataSet.h"
#include "sql/zylSqliteTypes.h"

using namespace zyl;

namespace {
bool IsTextType(TFieldType t) {
  return t == ftString || t == ftMemo;
}

bool IsNumberType(TFieldType t) {
  return t == ftLargeint || t == ftFloat;
}

// A key as text that is equal for equal stored keys, whichever way they were read.
std::string KeyText(const std::vector<Variant>& Key) {
  std::string out;
  char buf[32];
  for (const Variant& v : Key) {
    if (VarIsNull(v) || VarIsEmpty(v)) {
      out += "n;";
    } else if (VarIsStr(v)) {
      out += "t" + VarToStr(v) + '\0';
    } else if (VarIsNumeric(v)) {
      double d = v.AsDouble();
      if (v.VType() == varInt64 || v.VType() == varInteger)
        std::snprintf(buf, sizeof buf, "i%lld;", static_cast<long long>(v.AsInt64()));
      else if (std::nearbyint(d) == d && std::fabs(d) < 9.0e15)
        std::snprintf(buf, sizeof buf, "i%lld;", static_cast<long long>(d));
      else
        std::snprintf(buf, sizeof buf, "r%.17g;", d);
      out += buf;
    } else {
      out += "?" + VarToStr(v) + '\0';
    }
  }
  return out;
}

// One condition of the search: SQL text and the values bound to its markers, in order.
struct TCondition {
  std::string Sql;
  std::vector<Variant> Binds;
};

// The condition for one field, or an empty one when SQL cannot narrow it exactly.
TCondition FieldCondition(TField* F, const Variant& V, TLocateOptions Options) {
  const std::string col = zylSqlQuoteName(F->FieldName());
  const TFieldType t = F->DataType();
  // A row whose text is longer than a sized string field shows cut in the cache, at most
  // three bytes short of the size (a character boundary); only a key that long can match it.
  auto cutFor = [&](size_t KeyBytes) {
    return t == ftString && KeyBytes + 3 >= static_cast<size_t>(F->Size())
               ? " OR length(CAST(" + col + " AS BLOB)) > " + std::to_string(F->Size())
               : std::string();
  };
  // Empty text in a number column reads as no value as well.
  if (VarIsNull(V) || VarIsEmpty(V))
    return {"(" + col + " IS NULL OR length(" + col + ") = 0)", {}};
  const bool ci = Options.Contains(loCaseInsensitive), partial = Options.Contains(loPartialKey);
  if (ci || partial) {
    if (!IsTextType(t)) return {};
    std::string want = VarToStr(V);
    if (ci) want = AnsiUpperCase(want);
    const std::string expr = ci ? std::string(zylSqlUpperFunction) + "(" + col + ")" : col;
    if (partial) {
      if (want.empty()) return {};
      return {"substr(CAST(" + expr + " AS BLOB), 1, " + std::to_string(want.size()) +
                  ") = CAST(? AS BLOB)",
              {Variant(want)}};
    }
    // Upper-casing may change a text's length: every cut row stays a candidate.
    return {"(" + expr + " = ?" + cutFor(F->Size()) + ")", {Variant(want)}};
  }
  if (IsNumberType(t) && VarIsNumeric(V)) return {col + " = ?", {V}};
  if (IsTextType(t) && VarIsStr(V))  // text stored as a blob reads as the same text
    return {"(" + col + " IN (?, CAST(? AS BLOB))" + cutFor(VarToStr(V).size()) + ")", {V, V}};
  return {};
}
}  // namespace

bool TzylSqliteDataSet::CandidateKeys(const std::vector<TField*>& Fields,
                                      const std::vector<Variant>& Values, TLocateOptions Options,
                                      std::vector<std::vector<Variant>>& Keys) {
  if (FTableName.empty()) return false;
  std::string where;
  std::vector<Variant> binds;
  for (size_t k = 0; k < Fields.size(); ++k) {
    TField* f = Fields[k];
    if (f->FieldKind() != fkData || FieldDefs().IndexOf(f->FieldName()) < 0) continue;
    TCondition c = FieldCondition(f, Values[k], Options);
    if (c.Sql.empty()) continue;
    where += (where.empty() ? " WHERE " : " AND ") + c.Sql;
    binds.insert(binds.end(), c.Binds.begin(), c.Binds.end());
  }
  if (where.empty()) return false;
  std::string cols;
  for (const std::string& k : FKeyColumns)
    cols += (cols.empty() ? "" : ", ") + (FRowidKey ? k : zylSqlQuoteName(k));
  TzylSqliteStatement stmt(*FDatabase,
                           "SELECT " + cols + " FROM " + zylSqlQuoteName(FTableName) + where);
  for (size_t i = 0; i < binds.size(); ++i) stmt.Bind(static_cast<int>(i) + 1, binds[i]);
  Keys.clear();
  while (stmt.Step()) {
    std::vector<Variant> key;
    key.reserve(FKeyColumns.size());
    for (int c = 0; c < static_cast<int>(FKeyColumns.size()); ++c)
      key.push_back(zylSqliteKeyValue(stmt, c));
    Keys.push_back(std::move(key));
  }
  return true;
}

bool TzylSqliteDataSet::RowMatches(TRow& Row, const std::vector<TField*>& Fields,
                                   const std::vector<Variant>& Values, TLocateOptions Options) {
  TRestoreOnExit<TRow*> scopeRow(FScopeRow, &Row);
  for (size_t k = 0; k < Fields.size(); ++k) {
    const Variant& key = Values[k];
    TField* f = Fields[k];
    bool match;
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
    if (!match) return false;
  }
  return true;
}

int TzylSqliteDataSet::FindRow(const std::vector<TField*>& Fields,
                               const std::vector<Variant>& Values, TLocateOptions Options) {
  std::vector<std::vector<Variant>> keys;
  TTempStateGuard state(*this, dsFilter);
  if (CandidateKeys(Fields, Values, Options, keys)) {
    if (keys.empty()) return -1;
    // Rowids and integer primary keys are compared as numbers, other keys as KeyText.
    auto isId = [](const std::vector<Variant>& k) {
      return k.size() == 1 && k[0].VType() == varInt64;
    };
    const bool byId = std::all_of(keys.begin(), keys.end(), isId);
    std::unordered_set<int64_t> ids;
    std::unordered_set<std::string> texts;
    for (const auto& k : keys)
      if (byId)
        ids.insert(k[0].AsInt64());
      else
        texts.insert(KeyText(k));
    for (int i = 0; FetchTo(i); ++i) {
      if (!FRows[static_cast<size_t>(i)]) continue;  // left behind by a forward read
      TRow& row = *FRows[static_cast<size_t>(i)];
      bool wanted = byId ? isId(row.Key) && ids.count(row.Key[0].AsInt64())
                         : texts.count(KeyText(row.Key)) > 0;
      if (wanted && RowMatches(row, Fields, Values, Options)) return i;
    }
    // A key kept in another form than the database gives it: compare every row below.
  }
  FetchAll();
  for (size_t i = 0; i < FRows.size(); ++i)
    if (FRows[i] && RowMatches(*FRows[i], Fields, Values, Options)) return static_cast<int>(i);
  return -1;
}

bool TzylSqliteDataSet::Locate(const std::string& KeyFields, const Variant& KeyValues,
                               TLocateOptions Options) {
  CheckBrowseMode();
  std::vector<TField*> fields;
  GetFieldList(fields, KeyFields);
  std::vector<Variant> values;
  for (size_t k = 0; k < fields.size(); ++k)
    values.push_back(fields.size() == 1 && !VarIsArray(KeyValues) ? KeyValues
                                                                  : KeyValues[static_cast<int>(k)]);
  int found = FindRow(fields, values, Options);
  SetFound(found >= 0);
  if (found < 0) return false;
  DoBeforeScroll();
  FCursor = found;
  Resync({rmExact, rmCenter});
  DoAfterScroll();
  return true;
}
