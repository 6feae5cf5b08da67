// SQLite's side of the benchmark: an in-memory database through the C API, with
// prepared statements and one transaction for bulk work.
#pragma once

#include <cstdint>
#include <string>

#include "BenchData.h"

struct sqlite3;
struct sqlite3_stmt;

// Opens a database (":memory:" or a file) for a single-threaded caller: no mutexes.
sqlite3* OpenSqlite(const char* APath);

class TSqliteSide {
 public:
  explicit TSqliteSide(const TBenchData& AData);
  ~TSqliteSide();
  TSqliteSide(const TSqliteSide&) = delete;
  TSqliteSide& operator=(const TSqliteSide&) = delete;

  // ---- appending into a fresh database (the scratch one)
  void NewScratch();
  void DropScratch();
  void AppendInsert();

  // ---- the main database: all rows, then the three indexes
  // Fills the main database and returns sqlite3_memory_used() afterwards.
  int64_t BuildMain();
  enum TIndexKind { ikPeriod, ikName, ikNameNoCase };
  void AddIndex(TIndexKind AKind);
  void DropIndex(TIndexKind AKind);

  TLookupAnswer FindPeriod();
  TLookupAnswer FindName();
  int64_t RangeCounts();
  int64_t FilteredCount();
  // An order-sensitive digest of every row in Name order.
  int64_t WalkByName();
  void MaintainedInsert();
  // Switches the main database's rollback journal off (true) or back to memory.
  void SetJournalOff(bool AOff);
  void RemoveInserted();
  int64_t RecordCount();
  int64_t ScratchCount();
  // PRAGMA integrity_check; the number of problems it reports (0 for "ok").
  int64_t IntegrityCheck();
  // The main database, for operation groups kept in files of their own.
  sqlite3* Main() const { return FMain; }

 private:
  static sqlite3* OpenDatabase();
  void Exec(sqlite3* ADb, const std::string& ASql);
  void InsertRows(sqlite3* ADb, const std::vector<TBenchRow>& ARows);
  static int64_t CountQuery(sqlite3* ADb, const std::string& ASql);
  // Sums the digests of the rows that ASql (one parameter bound by ABind) finds.
  template <typename TKey, typename TBind>
  TLookupAnswer Lookups(const char* ASql, const std::vector<TKey>& AKeys, TBind ABind);

  const TBenchData& FData;
  sqlite3* FScratch = nullptr;
  sqlite3* FMain = nullptr;
};
