// Our side of the benchmark: the operations of the table through its public API.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "BenchData.h"

class TzylMemTable;
class TField;

// A new open table with the benchmark's five fields and no records.
std::unique_ptr<TzylMemTable> NewBenchTable();

struct sqlite3;
// Raises std::runtime_error with SQLite's message unless rc is OK, DONE or ROW.
void CheckSqlite(sqlite3* db, int rc, const char* what);

class TZylSide {
 public:
  explicit TZylSide(const TBenchData& AData);
  ~TZylSide();
  TZylSide(const TZylSide&) = delete;
  TZylSide& operator=(const TZylSide&) = delete;

  // ---- appending into a fresh table (FScratch); DropScratch frees it
  void NewScratch();
  void DropScratch();
  // Append / field writes / Post, indexes enabled, none defined.
  void AppendByPost();
  void AppendFast();
  // Append / Post with EnableIndexes off, then UpdateIndexes.
  void AppendUnindexed();

  // ---- the main table: all rows, then the three indexes
  void BuildMain();
  enum TIndexKind { ikPeriod, ikName, ikNameNoCase };
  void AddIndex(TIndexKind AKind);
  void DropIndex(TIndexKind AKind);
  // Store record size (header and data area), in bytes.
  int RecordLayoutSize() const;
  // Bytes per record of the main table, from the engine's own sizes: the record block
  // in the pool, and the reference lists (sub-list slots and their block headers).
  struct TMemory {
    double Record = 0;       // pool block of one record
    double StoreList = 0;    // the store's record list
    double RowOrder = 0;     // the row-order index
    double Indexes = 0;      // the three indexes' reference lists together
    double KeyPrefixes = 0;  // the key prefixes kept beside their references
  };
  TMemory MemoryPerRecord() const;

  // ---- the rest work on the main table with its three indexes; each returns a
  // count or checksum that SQLite's answer must match
  TLookupAnswer FindKeyPeriod();
  TLookupAnswer FindKeyName();
  TLookupAnswer LocatePeriod();
  TLookupAnswer LocateName();
  // Range counts over the first ACount range starts.
  int64_t RangeCounts(int ACount);
  // Throws when filter expressions are not available.
  int64_t FilteredCount();
  // An order-sensitive digest of every record in Name order.
  int64_t WalkByName();
  void MaintainedInsert();
  void RemoveInserted();
  int64_t RecordCount();
  int64_t ScratchCount();
  // CheckIntegrity over the store and its four indexes; the number of broken invariants.
  int64_t CheckIntegrity();
  // The main table, for operation groups kept in files of their own.
  TzylMemTable& Main() { return *FMain; }

  // ---- the reference sorts over the main table's records: std::sort of (Period,
  // record) pairs, and of record references compared by the Period read from the record
  void PrepareSortReference();
  void SortPairs();
  void SortPointers();

 private:
  std::unique_ptr<TzylMemTable> NewTable() const;
  static void WriteRow(TzylMemTable& ATable, const TBenchRow& ARow);
  void UseIndex(const char* AName);
  // The digest of the main table's current record.
  uint64_t CurrentDigest();

  const TBenchData& FData;
  std::unique_ptr<TzylMemTable> FScratch;
  std::unique_ptr<TzylMemTable> FMain;
  std::string FNameText;  // the found record's Name, read by CurrentDigest
  std::vector<void*> FSortRecords;
  std::vector<std::pair<int32_t, void*>> FPairs;
  std::vector<void*> FPointers;
  int FPeriodOffset = 0;
};
