// CSV save and load, side by side with SQLite (see CsvBench.h). Both sides write the
// same text: every value quoted, quotes doubled, each line ended by a comma and CR LF,
// a header line first; files go to the temporary folder and are removed afterwards.
#include "CsvBench.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "SqliteSide.h"
#include "ZylSide.h"
#include "zylMemTableLib.h"

namespace {
// SQLite's side: a table of the rows, its CSV text from a SELECT, and the parse back.
class TSqliteCsv {
 public:
  // Copies the rows into t inside one transaction; without BEGIN each INSERT would be a
  // transaction of its own. One prepared statement serves all rows and is finalized before COMMIT.
  explicit TSqliteCsv(const TBenchData& AData) {
    FDb = OpenSqlite(":memory:");
    Exec("CREATE TABLE t(Period INTEGER, VALUE INTEGER, Name TEXT, Color INTEGER, Amount REAL)");
    Exec("BEGIN");
    sqlite3_stmt* s = Prepare("INSERT INTO t VALUES (?, ?, ?, ?, ?)");
    for (const TBenchRow& r : AData.Rows) Insert(s, r.Period, r.Value, r.Name, r.Color, r.Amount);
    sqlite3_finalize(s);
    Exec("COMMIT");
  }
  // sqlite3_close refuses a connection that still has live statements, so the methods that prepare
  // one finalize it when they are done.
  ~TSqliteCsv() { sqlite3_close(FDb); }

  void Save(const std::string& AFile) {
    // The deleter closes the file on a throw as well. unique_ptr does not call it for a null
    // handle, so a failed fopen only needs the test below.
    std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(AFile.c_str(), "wb"), std::fclose);
    if (!out) throw std::runtime_error("cannot write " + AFile);
    std::string line = "\"Period\",\"VALUE\",\"Name\",\"Color\",\"Amount\",\r\n";
    std::fwrite(line.data(), 1, line.size(), out.get());
    sqlite3_stmt* s = Prepare("SELECT Period, VALUE, Name, Color, Amount FROM t");
    while (sqlite3_step(s) == SQLITE_ROW) {
      line.clear();
      for (int c = 0; c < 5; ++c) {
        // SQLite converts the integer and real columns to text here. The pointer is good only
        // until the next step, so the characters are copied into line at once.
        const char* v = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
        // A NULL gives no text and becomes a bare comma, which keeps it apart from the empty
        // string, written as two quotes and a comma.
        if (!v) {
          line += ',';
          continue;
        }
        line += '"';
        for (; *v; ++v) {
          if (*v == '"') line += '"';
          line += *v;
        }
        line += "\",";
      }
      line += "\r\n";
      std::fwrite(line.data(), 1, line.size(), out.get());
    }
    sqlite3_finalize(s);
  }

  // Parses the file written by Save into a fresh table t2, in one transaction.
  void Load(const std::string& AFile) {
    // Load runs once per measured run, so the table of the previous run goes first; otherwise
    // Count would add up the rows of several runs.
    Exec("DROP TABLE IF EXISTS t2");
    Exec("CREATE TABLE t2(Period INTEGER, VALUE INTEGER, Name TEXT, Color INTEGER, Amount REAL)");
    std::unique_ptr<FILE, int (*)(FILE*)> in(std::fopen(AFile.c_str(), "rb"), std::fclose);
    if (!in) throw std::runtime_error("cannot read " + AFile);
    Exec("BEGIN");
    sqlite3_stmt* s = Prepare("INSERT INTO t2 VALUES (?, ?, ?, ?, ?)");
    // A chunk may end in the middle of a line; the unfinished part stays in line and the next
    // chunk carries on from it.
    std::vector<char> buf(1 << 16);
    std::string line;
    bool header = true;
    std::string values[5];
    // Splits line into five values while tracking whether it is inside quotes. From "7","a""b", it
    // takes 7 for values[0] and a"b for values[1]. The strings are shared between lines to reuse
    // their buffers, so each one is cleared as its column begins.
    auto parseLine = [&] {
      int col = 0;
      bool quoted = false;
      values[0].clear();
      for (size_t i = 0; i < line.size() && col < 5; ++i) {
        char c = line[i];
        if (c == '"') {
          // Inside quotes, a quote followed by another stands for one literal quote; a lone one
          // ends the quoted part, after which commas separate again.
          if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
            values[col] += '"';
            ++i;
          } else {
            quoted = !quoted;
          }
        } else if (c == ',' && !quoted) {
          // The comma that ends the fifth value takes col to 5, which stops the loop before
          // anything could be written past values[4].
          if (++col < 5) values[col].clear();
        } else {
          values[col] += c;
        }
      }
      Insert(s, std::atoi(values[0].c_str()), std::atoi(values[1].c_str()), values[2],
             std::atoi(values[3].c_str()), std::strtod(values[4].c_str(), nullptr));
    };
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), in.get())) > 0) {
      for (size_t i = 0; i < n; ++i) {
        char c = buf[i];
        if (c == '\n') {
          if (!header) parseLine();
          header = false;
          line.clear();
        } else if (c != '\r') {
          line += c;
        }
      }
    }
    sqlite3_finalize(s);
    Exec("COMMIT");
  }

  int64_t Count(const char* ATable) {
    sqlite3_stmt* s = Prepare(std::string("SELECT count(*) FROM ") + ATable);
    sqlite3_step(s);
    int64_t n = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    return n;
  }

 private:
  void Exec(const std::string& ASql) {
    CheckSqlite(FDb, sqlite3_exec(FDb, ASql.c_str(), nullptr, nullptr, nullptr), ASql.c_str());
  }
  sqlite3_stmt* Prepare(const std::string& ASql) {
    sqlite3_stmt* s = nullptr;
    CheckSqlite(FDb, sqlite3_prepare_v2(FDb, ASql.c_str(), -1, &s, nullptr), ASql.c_str());
    return s;
  }
  // Binds one row, with parameters counted from 1, and runs it. The reset makes the statement
  // ready for the next row's values.
  void Insert(sqlite3_stmt* s, int a, int b, const std::string& name, int c, double d) {
    sqlite3_bind_int(s, 1, a);
    sqlite3_bind_int(s, 2, b);
    sqlite3_bind_text(s, 3, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(s, 4, c);
    sqlite3_bind_double(s, 5, d);
    CheckSqlite(FDb, sqlite3_step(s), "insert");
    sqlite3_reset(s);
  }
  sqlite3* FDb = nullptr;
};
}  // namespace

void RunCsvBench(const TBenchData& AData, int ARuns, std::vector<TBenchLine>& ALines) {
  std::fprintf(stderr, "  CSV save and load\n");
  const auto dir = std::filesystem::temp_directory_path();
  // The process id keeps two benchmarks running at once from writing the same files.
  const std::string tag = std::to_string(::getpid());
  const std::string ourFile = (dir / ("zyl_bench_ours_" + tag + ".csv")).string();
  const std::string sqlFile = (dir / ("zyl_bench_sqlite_" + tag + ".csv")).string();
  auto table = NewBenchTable();
  for (const TBenchRow& r : AData.Rows)
    table->FastAppendRecord({r.Period, r.Value, r.Name, r.Color, r.Amount});
  TSqliteCsv sql(AData);
  TzylCSVStreamFormat format;
  format.SetsfDef({});
  const int64_t n = static_cast<int64_t>(AData.Rows.size());

  // The saves come first because the load measurements below read the files they leave behind.
  auto [saveOurs, saveSql] =
      MeasurePair(ARuns, {nullptr, [&] { table->SaveToFileViaFormat(ourFile, &format); }, nullptr},
                  {nullptr, [&] { sql.Save(sqlFile); }, nullptr});
  ALines.push_back(
      {"9a CSV save: SaveToFile vs SELECT formatted as CSV", n, 0, saveOurs, saveSql, ""});

  // Created afresh before each load and dropped after the count check, so each run fills an empty
  // table.
  std::unique_ptr<TzylMemTable> loaded;
  auto [loadOurs, loadSql] = MeasurePair(
      ARuns,
      {[&] { loaded = NewBenchTable(); }, [&] { loaded->LoadFromFileViaFormat(ourFile, &format); },
       [&] {
         if (loaded->RecordCount() != n) throw std::runtime_error("CSV load lost records");
         loaded.reset();
       }},
      {nullptr, [&] { sql.Load(sqlFile); },
       [&] {
         if (sql.Count("t2") != n) throw std::runtime_error("SQLite CSV load lost records");
       }});
  ALines.push_back({"9b CSV load: LoadFromFile into an empty table vs INSERTs from the parse", n, 0,
                    loadOurs, loadSql, ""});
  std::filesystem::remove(ourFile);
  std::filesystem::remove(sqlFile);
}
