// Operation group 8. Ours groups the 1M-row table on Color (1000 groups) into a result
// table, without and with an index over Color existing beforehand; SQLite runs the same
// query on the column without an index and steps through every result row. The answers
// are compared through the group count, the sum of the counts and a checksum of the sums.
#include "GroupBench.h"

#include <sqlite3.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "SqliteSide.h"
#include "ZylSide.h"
#include "zylMemTableLib.h"

namespace {

const char* const kGroupFields = "Color;Amount:COUNT;Amount:SUM;Amount:MIN;Amount:MAX;Amount:AVG";
const char* const kGroupSql =
    "SELECT Color, count(Amount), sum(Amount), min(Amount), max(Amount), avg(Amount) "
    "FROM t GROUP BY Color";
const char* const kDistinctSql = "SELECT DISTINCT Color FROM t";
const char* const kAggregateFields = "Amount:SUM;Amount:MIN;VALUE:MAX";
const char* const kAggregateSql = "SELECT sum(Amount), min(Amount), max(VALUE) FROM t";

// What both engines must agree on: groups, counted values, and sums to 1e-6 relative.
struct TAnswer {
  int64_t Groups = 0;
  int64_t Counted = 0;
  double Sum = 0;
};

void Check(const char* what, const TAnswer& ours, const TAnswer& theirs) {
  bool same = ours.Groups == theirs.Groups && ours.Counted == theirs.Counted &&
              std::fabs(ours.Sum - theirs.Sum) <= 1e-6 * std::max(1.0, std::fabs(theirs.Sum));
  if (!same)
    throw std::runtime_error(std::string(what) + " differs: ours " + std::to_string(ours.Groups) +
                             " groups, " + std::to_string(ours.Counted) + " values, sum " +
                             std::to_string(ours.Sum) + "; SQLite " +
                             std::to_string(theirs.Groups) + ", " + std::to_string(theirs.Counted) +
                             ", " + std::to_string(theirs.Sum));
}

// Steps through a query's rows; column 1 (when there) is counted, column 2 summed.
TAnswer SqlAnswer(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
    throw std::runtime_error(sqlite3_errmsg(db));
  TAnswer a;
  while (sqlite3_step(st) == SQLITE_ROW) {
    ++a.Groups;
    if (sqlite3_column_count(st) > 2) {
      a.Counted += sqlite3_column_int64(st, 1);
      a.Sum += sqlite3_column_double(st, 2);
    }
  }
  sqlite3_finalize(st);
  return a;
}

TAnswer TableAnswer(TzylMemTable& t) {
  TAnswer a;
  for (t.First(); !t.Eof(); t.Next()) {
    ++a.Groups;
    if (t.Fields().Count() > 2) {
      a.Counted += t.Fields()[1]->AsInteger();
      a.Sum += t.Fields()[2]->AsFloat();
    }
  }
  return a;
}

class TGroupBench {
 public:
  TGroupBench(TZylSide& AOurs, TSqliteSide& ASql, int64_t ARows, int ARuns,
              std::vector<TBenchLine>& ALines)
      : FTable(AOurs.Main()), FDb(ASql.Main()), N(ARows), R(ARuns), FLines(ALines) {}

  void Run() {
    FTable.SwitchToIndex(nullptr);
    for (bool indexed : {false, true}) {
      if (indexed) FTable.AddIndex("ByColor", "Color", {});
      std::string suffix = indexed ? ", ours with an index on Color" : ", no index";
      Pair("8a GroupBy Color, 5 aggregates vs GROUP BY" + suffix, kGroupSql,
           [this] { FTable.GroupBy(&FResult, "Color", kGroupFields); });
      Pair("8b Distinct Color vs SELECT DISTINCT" + suffix, kDistinctSql,
           [this] { FTable.Distinct(&FResult, "Color"); });
    }
    FTable.DeleteIndex("ByColor");
    Aggregate();
  }

 private:
  template <typename F>
  void Pair(const std::string& name, const char* sql, F ours) {
    TAnswer mine, theirs;
    auto [o, s] = MeasurePair(R, {nullptr, [&] { ours(); }, [&] { mine = TableAnswer(FResult); }},
                              {nullptr, [&] { theirs = SqlAnswer(FDb, sql); }, nullptr});
    Check(name.c_str(), mine, theirs);
    FLines.push_back({name, N, 0, o, s, ""});
  }

  void Aggregate() {
    Variant mine;
    TAnswer theirs;
    auto [o, s] =
        MeasurePair(R, {nullptr, [&] { mine = FTable.Aggregate(kAggregateFields); }, nullptr},
                    {nullptr, [&] { theirs = SqlSums(); }, nullptr});
    TAnswer ours{1, static_cast<int64_t>(mine.Get(2).AsDouble()), mine.Get(0).AsDouble()};
    Check("8c Aggregate", ours, theirs);
    FLines.push_back({"8c Aggregate of 3 (sum, min, max) vs SELECT sum, min, max", N, 0, o, s, ""});
  }

  // The aggregate query's answer in the shape of ours: one row, max(VALUE), sum(Amount).
  TAnswer SqlSums() {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(FDb, kAggregateSql, -1, &st, nullptr);
    TAnswer a;
    if (sqlite3_step(st) == SQLITE_ROW)
      a = {1, sqlite3_column_int64(st, 2), sqlite3_column_double(st, 0)};
    sqlite3_finalize(st);
    return a;
  }

  TzylMemTable& FTable;
  sqlite3* FDb;
  const int64_t N;
  const int R;
  std::vector<TBenchLine>& FLines;
  TzylMemTable FResult;
};

}  // namespace

void RunGroupBench(TZylSide& AOurs, TSqliteSide& ASql, int64_t ARows, int ARuns,
                   std::vector<TBenchLine>& ALines) {
  TGroupBench(AOurs, ASql, ARows, ARuns, ALines).Run();
}
