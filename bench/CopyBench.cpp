// Copy benchmark (see CopyBench.h). Both sides work on one in-memory SQLite database: the
// source table src, and an empty table dst that the untimed setup empties before each run.
#include "CopyBench.h"

#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "sql/zylSqliteDataSet.h"
#include "zylMemTableLib.h"

namespace {
// Shared by src and dst, so that the positional INSERTs and the SELECT agree on the column order.
constexpr const char* kColumns =
    "(Period INTEGER, VALUE INTEGER, Name VARCHAR(20), Color INTEGER, Amount REAL)";

// The plain C API copy: every row of a SELECT bound into a prepared INSERT, one transaction.
void PlainCopy(sqlite3* db, const char* from, const char* to) {
  sqlite3_stmt* sel = nullptr;
  sqlite3_stmt* ins = nullptr;
  std::string s = std::string("SELECT Period, VALUE, Name, Color, Amount FROM ") + from;
  std::string i = std::string("INSERT INTO ") + to + " VALUES (?, ?, ?, ?, ?)";
  // Without the surrounding transaction SQLite would commit each INSERT on its own.
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_prepare_v2(db, s.c_str(), -1, &sel, nullptr);
  sqlite3_prepare_v2(db, i.c_str(), -1, &ins, nullptr);
  while (sqlite3_step(sel) == SQLITE_ROW) {
    // Result columns count from 0 and parameters from 1, hence the shifted numbers.
    sqlite3_bind_int64(ins, 1, sqlite3_column_int64(sel, 0));
    sqlite3_bind_int64(ins, 2, sqlite3_column_int64(sel, 1));
    // SQLite owns the text returned for a column and may discard it when sel steps on.
    // SQLITE_TRANSIENT makes the INSERT take its own copy.
    sqlite3_bind_text(ins, 3, reinterpret_cast<const char*>(sqlite3_column_text(sel, 2)),
                      sqlite3_column_bytes(sel, 2), SQLITE_TRANSIENT);
    sqlite3_bind_int64(ins, 4, sqlite3_column_int64(sel, 3));
    sqlite3_bind_double(ins, 5, sqlite3_column_double(sel, 4));
    if (sqlite3_step(ins) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
    // A statement that has been stepped must be reset before it accepts new bindings.
    sqlite3_reset(ins);
  }
  sqlite3_finalize(sel);
  sqlite3_finalize(ins);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

// An aggregate without GROUP BY yields exactly one row, even for an empty table, so one Step is
// enough. The table name is joined into the text because SQL parameters cannot stand for
// identifiers.
int64_t Count(TzylSqliteDatabase& db, const char* table) {
  TzylSqliteStatement s(db, std::string("SELECT count(*) FROM ") + table);
  s.Step();
  return s.ColumnInt64(0);
}
}  // namespace

void RunCopyBench(const TBenchData& AData, int ARuns, std::vector<TBenchLine>& ALines) {
  std::fprintf(stderr, "  copy from and to a SQLite dataset\n");
  TzylSqliteDatabase db;
  // An in-memory database belongs to its connection, so both sides have to work through this one
  // db object.
  db.Open(":memory:");
  db.ExecSQL(std::string("CREATE TABLE src ") + kColumns);
  db.ExecSQL(std::string("CREATE TABLE dst ") + kColumns);
  {
    // Fills src once, untimed, in a single transaction; the block ends the statement before the
    // measurements begin.
    db.StartTransaction();
    TzylSqliteStatement ins(db, "INSERT INTO src VALUES (?, ?, ?, ?, ?)");
    for (const TBenchRow& r : AData.Rows) {
      ins.Bind(1, Variant(r.Period));
      ins.Bind(2, Variant(r.Value));
      ins.Bind(3, Variant(r.Name));
      ins.Bind(4, Variant(r.Color));
      ins.Bind(5, Variant(r.Amount));
      ins.Execute();
    }
    db.Commit();
  }
  const int64_t n = static_cast<int64_t>(AData.Rows.size());
  // Runs before each copy into dst. Without it the second copy would leave 2n rows and fail the
  // count in checkDst.
  auto emptyDst = [&] { db.ExecSQL("DELETE FROM dst"); };
  auto checkDst = [&] {
    if (Count(db, "dst") != n) throw std::runtime_error("copy lost records");
  };

  TzylSqliteDataSet source;
  source.SetDatabase(&db);
  source.SetTableName("src");
  // Setup replaces the table before each run, which also frees the previous one outside the
  // timing. Teardown only checks it and does not free it, because the table of the last run is the
  // source of the save measurement below.
  std::unique_ptr<TzylMemTable> loaded;
  auto [loadOurs, loadSql] =
      MeasurePair(ARuns,
                  {[&] { loaded = std::make_unique<TzylMemTable>(); },
                   [&] { loaded->LoadFromDataSet(&source, {mtcpoStructure}); },
                   [&] {
                     if (loaded->RecordCount() != n)
                       throw std::runtime_error("LoadFromDataSet lost records");
                   }},
                  {emptyDst, [&] { PlainCopy(db.Handle(), "src", "dst"); }, checkDst});
  ALines.push_back({"ca LoadFromDataSet from a SQLite dataset vs SELECT into INSERTs", n, 0,
                    loadOurs, loadSql, ""});

  TzylSqliteDataSet target;
  target.SetDatabase(&db);
  target.SetTableName("dst");
  // Both sides write to the same dst in turn, so each empties it first and counts it afterwards.
  auto [saveOurs, saveSql] =
      MeasurePair(ARuns,
                  {emptyDst,
                   [&] {
                     // SaveToDataSet is wrapped in one transaction to match PlainCopy, which opens
                     // its own. The commit is part of the time on both sides.
                     db.StartTransaction();
                     loaded->SaveToDataSet(&target, {});
                     db.Commit();
                   },
                   checkDst},
                  {emptyDst, [&] { PlainCopy(db.Handle(), "src", "dst"); }, checkDst});
  ALines.push_back({"cb SaveToDataSet into an empty SQLite table vs SELECT into INSERTs", n, 0,
                    saveOurs, saveSql, ""});

  // Locate by a column without an index, on a freshly opened dataset: ours asks SQLite for the
  // row's key, then reads rows up to it; SQLite's side is the bound SELECT alone.
  constexpr int kLocates = 20;
  std::vector<std::string> names;
  // Picks fixed positions spread over the rows, the same on each run. With 100000 rows they are
  // 13, 7932, 15851 and so on; the remainder wraps the later ones, so that i = 13 gives 2960.
  for (int i = 0; i < kLocates; ++i)
    names.push_back(AData.Rows[static_cast<size_t>((i * 7919 + 13) % n)].Name);
  TzylSqliteDataSet searched;
  searched.SetDatabase(&db);
  searched.SetTableName("src");
  // The untimed setup closes the dataset, so each run of ours begins with a timed Open and cannot
  // profit from rows read in the run before.
  auto [locateOurs, locateSql] =
      MeasurePair(ARuns,
                  {[&] { searched.Close(); },
                   [&] {
                     searched.Open();
                     for (const std::string& name : names)
                       if (!searched.Locate("Name", Variant(name), {}))
                         throw std::runtime_error("Locate missed a row");
                   },
                   {}},
                  {{},
                   [&] {
                     // Prepared inside the body, so its cost is timed just as Open is on our side.
                     // Name has no index, so SQLite scans src until the name turns up; names are
                     // unique, and one Step per name suffices.
                     TzylSqliteStatement find(db, "SELECT rowid FROM src WHERE Name = ?");
                     for (const std::string& name : names) {
                       find.Bind(1, Variant(name));
                       if (!find.Step()) throw std::runtime_error("SELECT missed a row");
                       // Ends the scan early and readies the statement for the next name.
                       find.Reset();
                     }
                   },
                   {}});
  // The unit here is one lookup, not one record, so ns/unit is the time per name searched.
  ALines.push_back({"cc Locate by an unindexed column on a SQLite dataset vs a bound SELECT",
                    kLocates, 0, locateOurs, locateSql, ""});
}
