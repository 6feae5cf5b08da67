// GroupBy and Aggregate checked against SQLite on the same generated rows: every case
// runs on both engines and every value of every group must agree. Floating-point values
// agree within a relative tolerance of kRelTol (SQLite sums in another order, and its
// standard deviation comes from sum, sum of squares and count).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "table/zylMemTable.h"

using namespace zyl;

namespace {

constexpr double kRelTol = 1e-9;
// Grp has nine possible values with null, and Sub has five, so grouping by both gives at most 45
// groups, about 13 rows each on average.
constexpr int kRows = 600;

// A value of a result cell: null, a number or a text.
struct TCell {
  // Starts as null, so a reader can return a fresh cell for a missing value. Num counts only when
  // IsText is false, Text only when it is true.
  bool Null = true;
  bool IsText = false;
  double Num = 0;
  std::string Text;
};

using TRow = std::vector<TCell>;

// Folds ASCII letters only, which is also what SQLite's NOCASE collation does.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool SameCell(const TCell& a, const TCell& b, bool foldCase) {
  // Null matches nothing but null. A sum over no values must therefore be null on both sides, and
  // a 0 in its place fails.
  if (a.Null || b.Null) return a.Null == b.Null;
  if (a.IsText && b.IsText) return foldCase ? Lower(a.Text) == Lower(b.Text) : a.Text == b.Text;
  // A count into a text column is text on our side.
  double x = a.IsText ? std::stod(a.Text) : a.Num;
  double y = b.IsText ? std::stod(b.Text) : b.Num;
  // The tolerance is relative above 1 and absolute below it. At 250000 the values may differ by
  // 0.00025; near zero they may differ by 1e-9, where a purely relative limit would shrink to
  // nothing.
  return std::fabs(x - y) <= kRelTol * std::max({1.0, std::fabs(x), std::fabs(y)});
}

// Serves the failure messages and also builds the keys in KeyOf. The quotes keep a text 'NULL'
// apart from a null. Numbers get six decimals, which is exact for the integer group fields.
std::string Describe(const TCell& c) {
  if (c.Null) return "NULL";
  return c.IsText ? "'" + c.Text + "'" : std::to_string(c.Num);
}

// The rows: Id 1..N, Grp a colour in mixed case or null, Sub 0..4, Val an integer or
// null, Amt a float or null, Txt a word or null. A fixed linear congruential stream.
struct TSourceRow {
  int Id;
  std::optional<std::string> Grp;
  int Sub;
  std::optional<int> Val;
  std::optional<double> Amt;
  std::optional<std::string> Txt;
};

std::vector<TSourceRow> GenerateRows() {
  static const char* colours[] = {"red", "Red", "blue", "Blue", "green", "amber", "RED", "teal"};
  static const char* words[] = {"apple", "Banana", "cherry", "B", "a", "Zeta", "omega", "mid"};
  uint64_t s = 0x2545F4914F6CDD1Dull;
  // The multiplication wraps modulo 2^64, as unsigned arithmetic does. The result comes from the
  // high bits because the low bits of such a generator repeat after short periods.
  auto next = [&s](uint64_t n) {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return (s >> 33) % n;
  };
  std::vector<TSourceRow> rows;
  for (int i = 1; i <= kRows; ++i) {
    TSourceRow r{i,           std::nullopt, static_cast<int>(next(5)), std::nullopt, std::nullopt,
                 std::nullopt};
    // A draw of 0 leaves the field null: about one in 12 for Grp, one in 10 for Val and Amt, one
    // in 6 for Txt. A null skips the second draw, so changing any of these odds changes all the
    // data that follows. Val runs from -1000 to 1000 and Amt from -500 to 499.999; a draw of
    // 250000 gives -250.
    if (next(12) != 0) r.Grp = colours[next(8)];
    if (next(10) != 0) r.Val = static_cast<int>(next(2001)) - 1000;
    if (next(10) != 0) r.Amt = static_cast<double>(next(1000000)) / 1000.0 - 500.0;
    if (next(6) != 0) r.Txt = words[next(8)];
    rows.push_back(r);
  }
  return rows;
}

// SQLite has sqrt only when built with its math functions, so the test brings its own. Null passes
// through as null, as in SQLite's own scalar functions.
void SqliteSqrt(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
    sqlite3_result_null(ctx);
  else
    sqlite3_result_double(ctx, std::sqrt(sqlite3_value_double(argv[0])));
}

// Owns an in-memory database that lives as long as the object. Copying is disabled because two
// objects would close the same handle.
class TSqlite {
 public:
  TSqlite() {
    if (sqlite3_open(":memory:", &FDb) != SQLITE_OK) throw std::runtime_error("sqlite open");
    sqlite3_create_function(FDb, "sqrt", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, SqliteSqrt,
                            nullptr, nullptr);
  }
  ~TSqlite() { sqlite3_close(FDb); }
  TSqlite(const TSqlite&) = delete;
  TSqlite& operator=(const TSqlite&) = delete;

  void Exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(FDb, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      // The message belongs to SQLite, so it is copied and released before the throw. Releasing a
      // null pointer does nothing.
      std::string msg = err ? err : "?";
      sqlite3_free(err);
      throw std::runtime_error(msg);
    }
  }

  void Load(const std::vector<TSourceRow>& rows) {
    Exec("CREATE TABLE t (Id INTEGER, Grp TEXT, Sub INTEGER, Val INTEGER, Amt REAL, Txt TEXT)");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(FDb, "INSERT INTO t VALUES (?,?,?,?,?,?)", -1, &st, nullptr);
    for (const TSourceRow& r : rows) {
      // Makes the statement ready to run again but keeps its old bindings. That is why each
      // missing value is bound to null explicitly below: without it, a row would inherit the value
      // of the row before.
      sqlite3_reset(st);
      sqlite3_bind_int(st, 1, r.Id);
      if (r.Grp)
        sqlite3_bind_text(st, 2, r.Grp->c_str(), -1, SQLITE_TRANSIENT);
      else
        sqlite3_bind_null(st, 2);
      sqlite3_bind_int(st, 3, r.Sub);
      if (r.Val)
        sqlite3_bind_int(st, 4, *r.Val);
      else
        sqlite3_bind_null(st, 4);
      if (r.Amt)
        sqlite3_bind_double(st, 5, *r.Amt);
      else
        sqlite3_bind_null(st, 5);
      if (r.Txt)
        sqlite3_bind_text(st, 6, r.Txt->c_str(), -1, SQLITE_TRANSIENT);
      else
        sqlite3_bind_null(st, 6);
      sqlite3_step(st);
    }
    sqlite3_finalize(st);
  }

  std::vector<TRow> Query(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(FDb, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(FDb));
    std::vector<TRow> out;
    while (sqlite3_step(st) == SQLITE_ROW) {
      TRow row;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        TCell c;
        // SQLite gives a type to each value, not to the column, so the type is asked for in every
        // row.
        switch (sqlite3_column_type(st, i)) {
          case SQLITE_NULL: break;
          case SQLITE_TEXT:
            c.Null = false;
            c.IsText = true;
            c.Text = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
            break;
          // Integers are read as double too. The largest sum of Val, 600 x 1000, is far within
          // what a double holds exactly.
          default: c.Null = false; c.Num = sqlite3_column_double(st, i);
        }
        row.push_back(c);
      }
      out.push_back(row);
    }
    sqlite3_finalize(st);
    return out;
  }

 private:
  sqlite3* FDb = nullptr;
};

TCell FieldCell(TField* f) {
  TCell c;
  if (f->IsNull()) return c;
  c.Null = false;
  // The type of the result column decides, not the look of the value. A count kept in a string
  // column becomes a text cell, which SameCell converts back to a number.
  if (f->DataType() == ftString) {
    c.IsText = true;
    c.Text = f->AsString();
  } else {
    c.Num = f->AsFloat();
  }
  return c;
}

TCell VariantCell(const Variant& v) {
  TCell c;
  // Null and unassigned both count as missing and so match SQL's NULL.
  if (v.IsNull() || v.IsEmpty()) return c;
  c.Null = false;
  if (VarIsStr(v)) {
    c.IsText = true;
    c.Text = v.AsString();
  } else {
    c.Num = v.AsDouble();
  }
  return c;
}

// The SQL for a sample standard deviation of X.
std::string SqlStdDev(const std::string& x) {
  // The sum of squares less the squared sum over n, divided by n - 1. For 1, 2, 3 that is (14 -
  // 36/3) / 2 = 1, with root 1. One value gives 0; no value matches neither branch and gives NULL.
  // X must be a REAL column such as Amt, since SQLite divides integers without a remainder.
  return "CASE WHEN count(" + x + ") > 1 THEN sqrt((sum(" + x + "*" + x + ") - sum(" + x +
         ")*sum(" + x + ")/count(" + x + ")) / (count(" + x + ")-1)) WHEN count(" + x +
         ") = 1 THEN 0 END";
}

// One comparison: Setup prepares the table, then the aggregates and Sql must yield the same
// columns, matched by position. KeyColumns is 0 for Aggregate, whose single row needs no key.
struct TCase {
  const char* Name;
  std::function<void(TzylMemTable&)> Setup;  // index, range; none: the row order
  std::string GroupFields;                   // empty: Aggregate instead of GroupBy
  std::string AggregateFields;               // the group fields come first
  std::string Sql;                           // the same columns in the same order
  int KeyColumns;                            // leading columns that identify a group
  bool FoldCase;                             // groups are case-insensitive
  bool Ordered = false;                      // the SQL gives the rows in our order too
};

// Has to stay in step with kSqlAggs, entry by entry, because cells are compared by position. The
// cases put their group fields in front of both.
const std::string kAggs =
    "Val:COUNT;Val:SUM;Amt:AVG;Amt:MIN;Amt:MAX;Txt:MIN;Txt:MAX;Amt:STDDEV;Txt:COUNT";
const std::string kSqlAggs = "count(Val), sum(Val), avg(Amt), min(Amt), max(Amt), min(Txt), " +
                             std::string("max(Txt), ") + SqlStdDev("Amt") + ", count(Txt)";

// The range applies to the current index, so the index is chosen first. Both ends belong to the
// range, matching BETWEEN 1 AND 2.
void RangeOnSub(TzylMemTable& t) {
  t.SetIndexFieldNames("Sub");
  t.SetRange(std::vector<Variant>{1}, std::vector<Variant>{2});
}

// Ordered is set only for cases with integer group fields; cases grouped by text are matched by
// key alone. SQLite sorts nulls first, so the queries put "Val IS NULL" ahead of Val to get the
// nulls last.
const std::vector<TCase>& Cases() {
  static const std::vector<TCase> cases = {
      {"text group field", nullptr, "Grp", "Grp;" + kAggs,
       "SELECT Grp, " + kSqlAggs + " FROM t GROUP BY Grp", 1, false},
      {"two group fields", nullptr, "Grp;Sub", "Grp;Sub;" + kAggs,
       "SELECT Grp, Sub, " + kSqlAggs + " FROM t GROUP BY Grp, Sub", 2, false},
      {"integer group field, numeric minimum and maximum of an integer", nullptr, "Sub",
       "Sub;Val:MIN;Val:MAX;Amt:SUM;Id:COUNT",
       "SELECT Sub, min(Val), max(Val), sum(Amt), count(Id) FROM t GROUP BY Sub", 1, false},
      {"existing descending index over the group field",
       [](TzylMemTable& t) { t.AddIndex("ByGrpD", "Grp", {ixDescending}); }, "Grp", "Grp;" + kAggs,
       "SELECT Grp, " + kSqlAggs + " FROM t GROUP BY Grp", 1, false},
      {"existing case-insensitive index over the group field",
       [](TzylMemTable& t) { t.AddIndex("ByGrpCI", "Grp", {ixCaseInsensitive}); }, "Grp",
       "Grp;" + kAggs, "SELECT Grp, " + kSqlAggs + " FROM t GROUP BY Grp COLLATE NOCASE", 1, true},
      {"range active", RangeOnSub, "Grp", "Grp;" + kAggs,
       "SELECT Grp, " + kSqlAggs + " FROM t WHERE Sub BETWEEN 1 AND 2 GROUP BY Grp", 1, false},
      {"range of a single row",
       [](TzylMemTable& t) {
         // Leaves a single row, so the deviation is 0, or null if that row has no Amt, and the
         // division by n - 1 = 0 must not happen.
         t.SetIndexFieldNames("Id");
         t.SetRange(std::vector<Variant>{7}, std::vector<Variant>{7});
       },
       "Grp;Sub", "Grp;Sub;" + kAggs,
       "SELECT Grp, Sub, " + kSqlAggs + " FROM t WHERE Id = 7 GROUP BY Grp, Sub", 2, false},
      {"empty range",
       [](TzylMemTable& t) {
         // Sub runs from 0 to 4, so nothing falls in this range. With group fields, no rows means
         // no groups, and both results are empty.
         t.SetIndexFieldNames("Sub");
         t.SetRange(std::vector<Variant>{100}, std::vector<Variant>{200});
       },
       "Grp", "Grp;" + kAggs, "SELECT Grp, " + kSqlAggs + " FROM t WHERE Sub > 99 GROUP BY Grp", 1,
       false},
      {"integer group field with nulls, in order", nullptr, "Val",
       "Val;Amt:SUM;Txt:MIN;Val:COUNT;Id:COUNT;Amt:STDDEV",
       "SELECT Val, sum(Amt), min(Txt), count(Val), count(Id), " + SqlStdDev("Amt") +
           " FROM t GROUP BY Val ORDER BY Val IS NULL, Val",
       1, false, true},
      {"existing descending index over an integer group field, in order",
       [](TzylMemTable& t) { t.AddIndex("BySubD", "Sub", {ixDescending}); }, "Sub", "Sub;" + kAggs,
       "SELECT Sub, " + kSqlAggs + " FROM t GROUP BY Sub ORDER BY Sub DESC", 1, false, true},
      {"two integer group fields in a range, in order", RangeOnSub, "Sub;Val",
       "Sub;Val;Amt:MAX;Txt:MAX;Id:COUNT",
       "SELECT Sub, Val, max(Amt), max(Txt), count(Id) FROM t WHERE Sub BETWEEN 1 AND 2 "
       "GROUP BY Sub, Val ORDER BY Sub, Val IS NULL, Val",
       2, false, true},
      {"Aggregate over the whole table", nullptr, "", kAggs, "SELECT " + kSqlAggs + " FROM t", 0,
       false},
      {"Aggregate within a range", RangeOnSub, "", kAggs,
       "SELECT " + kSqlAggs + " FROM t WHERE Sub BETWEEN 1 AND 2", 0, false},
      {"Aggregate over an empty range",
       [](TzylMemTable& t) {
         // The same empty range without group fields still gives one row in SQL: counts of 0 and
         // nulls for the rest. Aggregate must do likewise.
         t.SetIndexFieldNames("Sub");
         t.SetRange(std::vector<Variant>{100}, std::vector<Variant>{200});
       },
       "", kAggs, "SELECT " + kSqlAggs + " FROM t WHERE Sub > 99", 0, false},
  };
  return cases;
}

class GroupingCrossCheck : public ::testing::TestWithParam<size_t> {
 protected:
  // Runs anew for each case, so an index or range set by one case cannot reach the next. Both
  // engines load the same FRows.
  void SetUp() override {
    FRows = GenerateRows();
    FSql.Load(FRows);
    FTable.FieldDefs().Add("Id", ftInteger);
    // This size and the one of Txt exceed the longest generated word, so no text is cut on one
    // side only.
    FTable.FieldDefs().Add("Grp", ftString, 10);
    FTable.FieldDefs().Add("Sub", ftInteger);
    FTable.FieldDefs().Add("Val", ftInteger);
    FTable.FieldDefs().Add("Amt", ftFloat);
    FTable.FieldDefs().Add("Txt", ftString, 12);
    FTable.Open();
    for (const TSourceRow& r : FRows) {
      // A field that is not set stays null, the counterpart of binding null in Load.
      FTable.Append();
      FTable.FieldByName("Id")->SetAsInteger(r.Id);
      if (r.Grp) FTable.FieldByName("Grp")->SetAsString(*r.Grp);
      FTable.FieldByName("Sub")->SetAsInteger(r.Sub);
      if (r.Val) FTable.FieldByName("Val")->SetAsInteger(*r.Val);
      if (r.Amt) FTable.FieldByName("Amt")->SetAsFloat(*r.Amt);
      if (r.Txt) FTable.FieldByName("Txt")->SetAsString(*r.Txt);
      FTable.Post();
    }
  }

  // Brings both calls into the shape Query returns. Aggregate gives an array with one element per
  // aggregate, which becomes a single row; GroupBy gives a table of its own with one record per
  // group.
  std::vector<TRow> Ours(const TCase& c) {
    std::vector<TRow> out;
    if (c.GroupFields.empty()) {
      Variant v = FTable.Aggregate(c.AggregateFields);
      TRow row;
      for (int i = VarArrayLowBound(v, 1); i <= VarArrayHighBound(v, 1); ++i)
        row.push_back(VariantCell(v.Get(i)));
      out.push_back(row);
      return out;
    }
    std::unique_ptr<TzylMemTable> result = FTable.GroupBy(c.GroupFields, c.AggregateFields);
    EXPECT_TRUE(result->Active());
    for (result->First(); !result->Eof(); result->Next()) {
      TRow row;
      for (TField* f : result->Fields()) row.push_back(FieldCell(f));
      out.push_back(row);
    }
    return out;
  }

  std::vector<TSourceRow> FRows;
  TSqlite FSql;
  TzylMemTable FTable;
};

// Each part ends in a bar, so red with Sub 3 gives 'red'|3.000000|. With folding, RED and Red
// share the key 'red'|. With no key columns the key is empty, and the single rows of Aggregate
// meet under it.
std::string KeyOf(const TRow& row, int keys, bool foldCase) {
  std::string k;
  for (int i = 0; i < keys; ++i) {
    std::string part = Describe(row[static_cast<size_t>(i)]);
    k += (foldCase ? Lower(part) : part) + "|";
  }
  return k;
}

TEST_P(GroupingCrossCheck, AgreesWithSqlite) {
  const TCase& c = Cases()[GetParam()];
  SCOPED_TRACE(c.Name);
  if (c.Setup) c.Setup(FTable);
  std::vector<TRow> ours = Ours(c);
  std::vector<TRow> theirs = FSql.Query(c.Sql);
  ASSERT_EQ(ours.size(), theirs.size());
  if (c.Ordered) {
    // Checks the order itself, which the lookup by key below cannot see.
    for (size_t r = 0; r < ours.size(); ++r)
      for (size_t i = 0; i < ours[r].size(); ++i)
        ASSERT_TRUE(SameCell(ours[r][i], theirs[r][i], false))
            << "row " << r << " column " << i << ": ours " << Describe(ours[r][i]) << ", SQLite "
            << Describe(theirs[r][i]);
  }
  std::map<std::string, const TRow*> byKey;
  // The map points into theirs, which must stay unchanged while the map is in use.
  for (const TRow& r : theirs) byKey[KeyOf(r, c.KeyColumns, c.FoldCase)] = &r;
  // Fails if two SQLite rows share a key; one would have replaced the other unnoticed.
  ASSERT_EQ(byKey.size(), theirs.size());
  for (const TRow& r : ours) {
    std::string key = KeyOf(r, c.KeyColumns, c.FoldCase);
    auto it = byKey.find(key);
    ASSERT_NE(it, byKey.end()) << "group " << key << " not in SQLite's result";
    const TRow& s = *it->second;
    ASSERT_EQ(r.size(), s.size());
    // Only key columns ignore case: a folded group may show "Red" on one side and "RED" on the
    // other. Text minimums and maximums must agree to the letter.
    for (size_t i = 0; i < r.size(); ++i)
      EXPECT_TRUE(SameCell(r[i], s[i], c.FoldCase && i < static_cast<size_t>(c.KeyColumns)))
          << "group " << key << " column " << i << ": ours " << Describe(r[i]) << ", SQLite "
          << Describe(s[i]);
  }
  // The table stays usable and keeps no grouping index.
  EXPECT_EQ(FTable.Indexes()->Get("__MT__GROUP_"), nullptr);
  EXPECT_EQ(FTable.GroupIndex(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, GroupingCrossCheck, ::testing::Range<size_t>(0, Cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           std::string n = Cases()[info.param].Name;
                           // GoogleTest accepts only letters, digits and underscores here, so
                           // "range active" becomes range_active. Case names must still differ
                           // after this replacement.
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

}  // namespace
