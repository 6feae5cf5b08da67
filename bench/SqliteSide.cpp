/*
 * Runs SQLite's half of the comparison on two in-memory databases: a scratch one for append runs
 * and a main one for indexes, lookups, counts and the ordered walk. Statements belong to a small
 * owner class that finalizes them, and failed steps become exceptions carrying the connection's
 * message. NewScratch must come before AppendInsert and ScratchCount, and BuildMain before the
 * operations on the main database. Lookups and the walk reduce the rows they read to digests, so
 * every column is fetched and the answers can be compared.
 */
#include "SqliteSide.h"

#include <sqlite3.h>

#include <stdexcept>

namespace {

// Both arrays are indexed by TIndexKind, so their order must stay that of the enum: period, name,
// name without case.
const char* const kCreateIndex[] = {"CREATE INDEX ByPeriod ON t(Period)",
                                    "CREATE INDEX ByName ON t(Name)",
                                    "CREATE INDEX ByNameNoCase ON t(Name COLLATE NOCASE)"};
const char* const kDropIndex[] = {"DROP INDEX ByPeriod", "DROP INDEX ByName",
                                  "DROP INDEX ByNameNoCase"};

[[noreturn]] void Fail(sqlite3* db, const std::string& what) {
  throw std::runtime_error("sqlite: " + what + ": " + (db ? sqlite3_errmsg(db) : "no database"));
}

// A prepared statement, finalized on every exit.
class TStatement {
 public:
  // When this throws, the destructor does not run; the statement needs no finalizing then, because
  // a failed prepare leaves it null.
  TStatement(sqlite3* db, const std::string& sql) : FDb(db) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &FStmt, nullptr) != SQLITE_OK) Fail(db, sql);
  }
  ~TStatement() { sqlite3_finalize(FStmt); }
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;
  sqlite3_stmt* Get() const { return FStmt; }
  // One step; true when it produced a row.
  bool Step() {
    int rc = sqlite3_step(FStmt);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) Fail(FDb, "step");
    return false;
  }
  // Needed before the parameters can be bound again; the old bindings stay until they are
  // overwritten.
  void Reset() { sqlite3_reset(FStmt); }

 private:
  sqlite3* FDb;
  sqlite3_stmt* FStmt = nullptr;
};

}  // namespace

// Keeps a reference to the data, which must outlive this object.
TSqliteSide::TSqliteSide(const TBenchData& AData) : FData(AData) {}

TSqliteSide::~TSqliteSide() {
  sqlite3_close(FScratch);
  sqlite3_close(FMain);
}

sqlite3* OpenSqlite(const char* APath) {
  sqlite3* db = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(APath, &db, flags, nullptr) != SQLITE_OK) {
    // A failed open usually still yields a handle that has to be closed. The message belongs to
    // that handle, so it is copied out first.
    std::string message = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    throw std::runtime_error("sqlite: open " + std::string(APath) + ": " + message);
  }
  return db;
}

sqlite3* TSqliteSide::OpenDatabase() {
  return OpenSqlite(":memory:");
}

void TSqliteSide::Exec(sqlite3* ADb, const std::string& ASql) {
  if (sqlite3_exec(ADb, ASql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) Fail(ADb, ASql);
}

void TSqliteSide::InsertRows(sqlite3* ADb, const std::vector<TBenchRow>& ARows) {
  Exec(ADb, "BEGIN");
  {
    // The inner block finalizes this statement before COMMIT runs.
    TStatement ins(ADb, "INSERT INTO t(Period, VALUE, Name, Color, Amount) VALUES (?, ?, ?, ?, ?)");
    sqlite3_stmt* s = ins.Get();
    for (const TBenchRow& r : ARows) {
      sqlite3_bind_int(s, 1, r.Period);
      sqlite3_bind_int(s, 2, r.Value);
      // SQLITE_STATIC avoids a copy: the text lives in ARows, which stays unchanged while the row
      // is stepped.
      sqlite3_bind_text(s, 3, r.Name.data(), static_cast<int>(r.Name.size()), SQLITE_STATIC);
      sqlite3_bind_int(s, 4, r.Color);
      sqlite3_bind_double(s, 5, r.Amount);
      ins.Step();
      ins.Reset();
    }
  }
  Exec(ADb, "COMMIT");
}

// ---- appending

void TSqliteSide::NewScratch() {
  DropScratch();
  FScratch = OpenDatabase();
  Exec(FScratch,
       "CREATE TABLE t(Period INTEGER, VALUE INTEGER, Name TEXT, Color INTEGER, Amount REAL)");
}

void TSqliteSide::DropScratch() {
  sqlite3_close(FScratch);
  // Cleared because the destructor and the next NewScratch close this pointer again; closing null
  // does nothing.
  FScratch = nullptr;
}

void TSqliteSide::AppendInsert() {
  InsertRows(FScratch, FData.Rows);
}

// ---- the main database

int64_t TSqliteSide::BuildMain() {
  sqlite3_close(FMain);
  FMain = OpenDatabase();
  Exec(FMain,
       "CREATE TABLE t(Period INTEGER, VALUE INTEGER, Name TEXT, Color INTEGER, Amount REAL)");
  InsertRows(FMain, FData.Rows);
  // This figure covers the whole process, so a scratch database still open is counted too.
  return sqlite3_memory_used();
}

void TSqliteSide::AddIndex(TIndexKind AKind) {
  Exec(FMain, kCreateIndex[AKind]);
}
void TSqliteSide::DropIndex(TIndexKind AKind) {
  Exec(FMain, kDropIndex[AKind]);
}

// Prepares the query once and rebinds it for each key. Only the first matching row of a key is
// read, so Found counts keys, not rows; the digests are added, which makes the total independent
// of key order.
template <typename TKey, typename TBind>
TLookupAnswer TSqliteSide::Lookups(const char* ASql, const std::vector<TKey>& AKeys, TBind ABind) {
  TStatement q(FMain, ASql);
  sqlite3_stmt* s = q.Get();
  TLookupAnswer a;
  for (const TKey& k : AKeys) {
    ABind(s, k);
    if (q.Step()) {
      ++a.Found;
      // The text is fetched before its length, so that sqlite3_column_bytes measures the same
      // UTF-8 form; the pointer is good until the reset.
      auto name = reinterpret_cast<const char*>(sqlite3_column_text(s, 2));
      a.Digest += RowDigest(sqlite3_column_int(s, 0), sqlite3_column_int(s, 1),
                            std::string_view(name, static_cast<size_t>(sqlite3_column_bytes(s, 2))),
                            sqlite3_column_int(s, 3), sqlite3_column_double(s, 4));
    }
    q.Reset();
  }
  return a;
}

TLookupAnswer TSqliteSide::FindPeriod() {
  return Lookups("SELECT Period, VALUE, Name, Color, Amount FROM t WHERE Period = ?", FData.IntKeys,
                 [](sqlite3_stmt* s, int32_t k) { sqlite3_bind_int(s, 1, k); });
}

TLookupAnswer TSqliteSide::FindName() {
  return Lookups("SELECT Period, VALUE, Name, Color, Amount FROM t WHERE Name = ?", FData.TextKeys,
                 [](sqlite3_stmt* s, const std::string& k) {
                   sqlite3_bind_text(s, 1, k.data(), static_cast<int>(k.size()), SQLITE_STATIC);
                 });
}

int64_t TSqliteSide::RangeCounts() {
  TStatement q(FMain, "SELECT count(*) FROM t WHERE Period BETWEEN ? AND ?");
  int64_t total = 0;
  for (int32_t lo : FData.RangeStarts) {
    sqlite3_bind_int(q.Get(), 1, lo);
    // BETWEEN includes both ends, hence the minus one: a width of 10 starting at 5 would cover 5
    // to 14.
    sqlite3_bind_int(q.Get(), 2, lo + kRangeWidth - 1);
    if (q.Step()) total += sqlite3_column_int64(q.Get(), 0);
    q.Reset();
  }
  return total;
}

int64_t TSqliteSide::CountQuery(sqlite3* ADb, const std::string& ASql) {
  TStatement q(ADb, ASql);
  return q.Step() ? sqlite3_column_int64(q.Get(), 0) : 0;
}

int64_t TSqliteSide::FilteredCount() {
  // NOT INDEXED: the NOCASE index on Name could otherwise serve the LIKE prefix.
  return CountQuery(FMain, "SELECT count(*) FROM t NOT INDEXED WHERE VALUE > " +
                               std::to_string(FData.FilterValue) + " AND Name LIKE 'String:1%'");
}

int64_t TSqliteSide::WalkByName() {
  TStatement q(FMain, "SELECT Period, VALUE, Name, Color, Amount FROM t ORDER BY Name");
  sqlite3_stmt* s = q.Get();
  uint64_t chain = 0;
  while (q.Step()) {
    auto name = reinterpret_cast<const char*>(sqlite3_column_text(s, 2));
    chain = ChainDigest(
        chain, RowDigest(sqlite3_column_int(s, 0), sqlite3_column_int(s, 1),
                         std::string_view(name, static_cast<size_t>(sqlite3_column_bytes(s, 2))),
                         sqlite3_column_int(s, 3), sqlite3_column_double(s, 4)));
  }
  return static_cast<int64_t>(chain);
}

void TSqliteSide::MaintainedInsert() {
  InsertRows(FMain, FData.Extra);
}

void TSqliteSide::RemoveInserted() {
  // Relies on the main rows having Periods no higher than their count and the extra rows having
  // higher ones: with 1000 main rows, everything from 1001 up goes.
  Exec(FMain, "DELETE FROM t WHERE Period > " + std::to_string(FData.Rows.size()));
}

void TSqliteSide::SetJournalOff(bool AOff) {
  Exec(FMain, AOff ? "PRAGMA journal_mode=OFF" : "PRAGMA journal_mode=MEMORY");
}

int64_t TSqliteSide::RecordCount() {
  return CountQuery(FMain, "SELECT count(*) FROM t");
}

int64_t TSqliteSide::ScratchCount() {
  return CountQuery(FScratch, "SELECT count(*) FROM t");
}

int64_t TSqliteSide::IntegrityCheck() {
  TStatement q(FMain, "PRAGMA integrity_check");
  int64_t problems = 0;
  // A sound database gives the single row "ok"; otherwise the rows describe the problems found.
  while (q.Step())
    if (std::string(reinterpret_cast<const char*>(sqlite3_column_text(q.Get(), 0))) != "ok")
      ++problems;
  return problems;
}
