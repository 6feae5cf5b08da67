// Binary save and load, side by side with SQLite's on-disk database (see BinaryBench.h).
// Files go to the temporary folder and are removed afterwards.
#include "BinaryBench.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "SqliteSide.h"
#include "ZylSide.h"
#include "compression/zylCompress.h"
#include "formats/zylMemBinaryStreamFormat.h"
#include "zylMemTableLib.h"

namespace {
// SQLite's side: the rows written to a fresh database file and read back with a SELECT.
class TSqliteFile {
 public:
  explicit TSqliteFile(std::string AFile) : FFile(std::move(AFile)) {}
  // Closes the database also when a failed check throws halfway through Save or Load.
  ~TSqliteFile() { Close(); }

  void Save(const TBenchData& AData) {
    Close();
    // The file of the previous run is still there, and CREATE TABLE would fail on it.
    std::filesystem::remove(FFile);
    FDb = OpenSqlite(FFile.c_str());
    // Both settings are made before BEGIN, because SQLite does not change them inside a
    // transaction.
    Exec("PRAGMA journal_mode=OFF");
    Exec("PRAGMA synchronous=OFF");
    Exec("CREATE TABLE t(Period INTEGER, VALUE INTEGER, Name TEXT, Color INTEGER, Amount REAL)");
    Exec("BEGIN");
    sqlite3_stmt* s = nullptr;
    CheckSqlite(FDb,
                sqlite3_prepare_v2(FDb, "INSERT INTO t VALUES (?, ?, ?, ?, ?)", -1, &s, nullptr),
                "prepare");
    for (const TBenchRow& r : AData.Rows) {
      sqlite3_bind_int(s, 1, r.Period);
      sqlite3_bind_int(s, 2, r.Value);
      // SQLITE_STATIC makes SQLite use the string in place without a copy. That holds here because
      // the row outlives the step, and the next pass binds a new pointer before stepping again.
      sqlite3_bind_text(s, 3, r.Name.data(), static_cast<int>(r.Name.size()), SQLITE_STATIC);
      sqlite3_bind_int(s, 4, r.Color);
      sqlite3_bind_double(s, 5, r.Amount);
      CheckSqlite(FDb, sqlite3_step(s), "insert");
      sqlite3_reset(s);
    }
    // The statement has to go before Close: sqlite3_close refuses to close a connection that still
    // has an unfinalized statement.
    sqlite3_finalize(s);
    Exec("COMMIT");
    Close();
  }

  // Opens the file and reads every row with a SELECT; returns the number of rows.
  int64_t Load() {
    Close();
    FDb = OpenSqlite(FFile.c_str());
    sqlite3_stmt* s = nullptr;
    CheckSqlite(FDb,
                sqlite3_prepare_v2(FDb, "SELECT Period, VALUE, Name, Color, Amount FROM t", -1, &s,
                                   nullptr),
                "prepare");
    int64_t n = 0;
    // Takes in a value from each column, so that a load fetches the data and does not merely count
    // rows. The generated values are never negative, so the sum cannot be -1 and the return below
    // yields n.
    double sink = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
      sink += sqlite3_column_int(s, 0) + sqlite3_column_int(s, 1) + sqlite3_column_int(s, 3) +
              sqlite3_column_double(s, 4) + sqlite3_column_bytes(s, 2);
      (void)sqlite3_column_text(s, 2);
      ++n;
    }
    sqlite3_finalize(s);
    Close();
    return sink == -1 ? 0 : n;
  }

 private:
  // May be called repeatedly: the pointer is cleared, so Save, Load and the destructor can all
  // start with it.
  void Close() {
    if (FDb) sqlite3_close(FDb);
    FDb = nullptr;
  }
  void Exec(const char* ASql) {
    CheckSqlite(FDb, sqlite3_exec(FDb, ASql, nullptr, nullptr, nullptr), ASql);
  }
  std::string FFile;
  sqlite3* FDb = nullptr;
};

// Decimal megabytes, so 5340000 bytes read as 5.3 MB.
std::string Megabytes(const std::string& AFile) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB",
                static_cast<double>(std::filesystem::file_size(AFile)) / 1e6);
  return text;
}
}  // namespace

void RunBinaryBench(const TBenchData& AData, int ARuns, std::vector<TBenchLine>& ALines) {
  std::fprintf(stderr, "  binary save and load\n");
  const auto dir = std::filesystem::temp_directory_path();
  // The process id in the names keeps benchmarks running at the same time off each other's files.
  const std::string tag = std::to_string(::getpid());
  const std::string ourFile = (dir / ("zyl_bench_ours_" + tag + ".bin")).string();
  const std::string lzhFile = ourFile + ".lzh";
  const std::string sqlFile = (dir / ("zyl_bench_sqlite_" + tag + ".db")).string();
  auto table = NewBenchTable();
  // The table is filled before any timing starts, so the save figure covers writing alone.
  for (const TBenchRow& r : AData.Rows)
    table->FastAppendRecord({r.Period, r.Value, r.Name, r.Color, r.Amount});
  TSqliteFile sql(sqlFile);
  TzylBinaryStreamFormat format;
  const int64_t n = static_cast<int64_t>(AData.Rows.size());

  // The files of the last run stay on disk: the size report and the load measurement below both
  // read them.
  auto [saveOurs, saveSql] =
      MeasurePair(ARuns, {nullptr, [&] { table->SaveToFileViaFormat(ourFile, &format); }, nullptr},
                  {nullptr, [&] { sql.Save(AData); }, nullptr});
  {
    // The inner block destroys both streams before Megabytes asks for the file sizes. This
    // compression is not timed.
    TFileStream in(ourFile, fmOpenRead);
    TFileStream out(lzhFile, fmCreate);
    CompressStreamWithCRC(in, out);
  }
  const std::string sizes = "files: ours " + Megabytes(ourFile) + ", ours LZH " +
                            Megabytes(lzhFile) + ", SQLite " + Megabytes(sqlFile);
  ALines.push_back({"ba binary save: SaveToFile vs INSERTs into a database file", n, 0, saveOurs,
                    saveSql, sizes});

  // Lives outside the lambdas because setup creates the table, the body fills it and teardown
  // checks and frees it. Creation and destruction thus stay out of the timing.
  std::unique_ptr<TzylMemTable> loaded;
  auto [loadOurs, loadSql] = MeasurePair(
      ARuns,
      {[&] { loaded = NewBenchTable(); }, [&] { loaded->LoadFromFileViaFormat(ourFile, &format); },
       [&] {
         if (loaded->RecordCount() != n) throw std::runtime_error("binary load lost records");
         loaded.reset();
       }},
      {nullptr,
       [&] {
         // Load returns its count, so the check sits in the timed body; next to reading the rows,
         // one comparison costs nothing noticeable.
         if (sql.Load() != n) throw std::runtime_error("SQLite load lost records");
       },
       nullptr});
  ALines.push_back({"bb binary load: LoadFromFile into an empty table vs SELECT of the file", n, 0,
                    loadOurs, loadSql, ""});
  std::filesystem::remove(ourFile);
  std::filesystem::remove(lzhFile);
  std::filesystem::remove(sqlFile);
}
