// zyl_bench: the same operations on the same generated rows through zylMemTable and
// through SQLite in-memory, in one process; prints a table of both times and their
// ratio, the memory per record of both, and the compression report.
//
//   zyl_bench [--rows N] [--runs R] [--only 123456789bci] [--no-compression]
// --only runs the listed operation groups (for profiling); the compression report runs
// only without it.
#include <sqlite3.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>
#include <thread>

#include "BenchData.h"
#include "BenchHarness.h"
#include "BinaryBench.h"
#include "CompressionReport.h"
#include "CsvBench.h"
#include "FloorBench.h"
#include "GroupBench.h"
#ifdef ZYL_BENCH_COPY
#include "CopyBench.h"
#endif
#include "SqliteSide.h"
#include "ZylSide.h"
#include "storage/zylRecordPool.h"

namespace {

// The defaults hold for any option missing from the command line; ParseOptions fills the rest and
// checks the two numbers.
struct TOptions {
  int Rows = 1000000;
  int Runs = 5;
  bool Compression = true;
  std::string Only;  // digits of the operation groups to run; empty: all
  // Only is treated as a set of characters: "--only 31" selects groups 1 and 3, and Run still
  // takes them in its own order. A character that no group uses selects nothing.
  bool Runs_(char group) const { return Only.empty() || Only.find(group) != std::string::npos; }
};

// An option with a value matches only while another argument follows it, so a trailing "--rows"
// falls through to the usage text and exit status 2.
TOptions ParseOptions(int argc, char** argv) {
  TOptions o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--rows" && i + 1 < argc)
      o.Rows = std::atoi(argv[++i]);
    else if (a == "--runs" && i + 1 < argc)
      o.Runs = std::atoi(argv[++i]);
    else if (a == "--no-compression")
      o.Compression = false;
    else if (a == "--only" && i + 1 < argc)
      o.Only = argv[++i];
    else {
      std::fprintf(
          stderr,
          "usage: zyl_bench [--rows N] [--runs R] [--only 123456789bci] [--no-compression]\n");
      std::exit(2);
    }
  }
  // std::atoi turns text without a leading number into 0, which is rejected here. IndexBuilds also
  // relies on at least one run, because it is the last run that leaves the index in place.
  if (o.Rows < 1000 || o.Runs < 1) {
    std::fprintf(stderr, "zyl_bench: --rows must be at least 1000 and --runs at least 1\n");
    std::exit(2);
  }
  return o;
}

// Progress goes to stderr, which leaves stdout to the report when the output is redirected.
void Progress(const char* what) {
  std::fprintf(stderr, "  %s\n", what);
  std::fflush(stderr);
}

// Both engines must give the same answer, or the timings compare different work.
void Agree(const char* what, int64_t ours, int64_t theirs) {
  // A mismatch ends the process with status 1 straight away. The lines collected in FLines are
  // lost then, since Run prints them only at its end.
  if (ours != theirs) {
    std::fprintf(stderr, "zyl_bench: %s differs: ours %lld, SQLite %lld\n", what,
                 static_cast<long long>(ours), static_cast<long long>(theirs));
    std::exit(1);
  }
}

// rfind with position 0 matches only at the start of the line. The offset of 2 skips the colon and
// the blank after it, so "model name : X" gives "X". A file that cannot be opened, or that has no
// such line, gives "unknown".
std::string CpuName() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  return "unknown";
}

void PrintMachine() {
  utsname u{};
  uname(&u);
  std::printf("Machine: %s, %u hardware threads, Linux %s; SQLite %s; compiler %s\n",
              CpuName().c_str(), std::thread::hardware_concurrency(), u.release,
              sqlite3_libversion(), __VERSION__);
}

// The heap in use, without the large blocks the engine keeps for reuse.
size_t OwnHeap() {
  return HeapInUse() - TzylBlockCache::CachedBytes();
}

double MiB(size_t bytes) {
  return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

// Runs every operation group on both engines and collects the table lines.
class TBenchRun {
 public:
  TBenchRun(const TOptions& AOptions, const TBenchData& AData)
      : FOpt(AOptions),
        R(AOptions.Runs),
        N(AOptions.Rows),
        FData(AData),
        FOurs(AData),
        FSql(AData) {}

  // Groups 1, 9, b and c need no main table and come first. The others share one main table on
  // each side, so their order matters: build the rows, build the indexes, take the memory figures,
  // then measure.
  void Run() {
    if (FOpt.Runs_('1')) Appends();
    if (FOpt.Runs_('9')) RunCsvBench(FData, R, FLines);
    if (FOpt.Runs_('b')) RunBinaryBench(FData, R, FLines);
#ifdef ZYL_BENCH_COPY
    if (FOpt.Runs_('c')) RunCopyBench(FData, R, FLines);
#endif
    // With "--only 19" no group here is selected and the costly build is skipped; "--only 3" or an
    // empty Only requires it.
    bool needMain = false;
    for (char g : std::string("2345678i")) needMain = needMain || FOpt.Runs_(g);
    if (!needMain) {
      PrintBenchTable(FLines, R);
      return;
    }
    Progress("main table");
    FOurs.BuildMain();
    FSql.BuildMain();
    // Read between the rows and the indexes, so this figure covers the rows without the indexes.
    // The reading after IndexBuilds includes both.
    FSqlRecordsBytes = sqlite3_memory_used();
    Agree("record count", FOurs.RecordCount(), FSql.RecordCount());
    // The call is made even when group 2 is not selected, because the later groups work on the
    // three indexes; the argument only decides whether the builds are timed and reported.
    IndexBuilds(FOpt.Runs_('2'));
    FSqlIndexedBytes = sqlite3_memory_used();
    // Taken before the maintained inserts split sub-lists of the indexes.
    FOursMemory = FOurs.MemoryPerRecord();
    if (FOpt.Runs_('i')) Integrity();
    if (FOpt.Runs_('3')) Lookups();
    if (FOpt.Runs_('4')) Ranges();
    if (FOpt.Runs_('5')) Filter();
    if (FOpt.Runs_('6')) Walk();
    if (FOpt.Runs_('7')) MaintainedInserts();
    if (FOpt.Runs_('8')) {
      Progress("grouping");
      RunGroupBench(FOurs, FSql, N, R, FLines);
    }
    PrintBenchTable(FLines, R);
    PrintMemory();
    if (FOpt.Runs_('3') || FOpt.Runs_('4')) PrintMemoryFloor(N, FOurs.RecordLayoutSize());
  }

 private:
  // The SQLite run is described once and measured again beside each of our three ways of
  // appending, so every line compares two sides measured together.
  void Appends() {
    Progress("append");
    // The count on both sides is checked after every run, before the table is dropped.
    TRun insert{[this] { FSql.NewScratch(); }, [this] { FSql.AppendInsert(); },
                [this] {
                  Agree("SQLite rows after the appends", FSql.ScratchCount(), N);
                  FSql.DropScratch();
                }};
    // Makes a run from a pointer to one of the append methods. The pointer is captured by value
    // because the returned run is used after this lambda's parameter is gone.
    auto ours = [this](void (TZylSide::*op)()) {
      return TRun{[this] { FOurs.NewScratch(); }, [this, op] { (FOurs.*op)(); },
                  [this] {
                    Agree("records after the appends", FOurs.ScratchCount(), N);
                    FOurs.DropScratch();
                  }};
    };
    AddWithFaults("1a append: Append/Post vs INSERT", N, ours(&TZylSide::AppendByPost), insert);
    AddWithFaults("1b append: FastAppendRecord vs INSERT", N, ours(&TZylSide::AppendFast), insert);
    AddWithFaults("1c append: EnableIndexes off + UpdateIndexes vs INSERT", N,
                  ours(&TZylSide::AppendUnindexed), insert);
  }

  // Each run adds the index and drops it again (untimed); the last run keeps it.
  // Without timing, the indexes are only built.
  void IndexBuilds(bool timed) {
    Progress("index builds");
    const char* names[] = {"2a index: integer (Period)", "2b index: text (Name)",
                           "2c index: text case-insensitive (ours locale-aware, SQLite NOCASE)"};
    // The number k picks the title and is cast to both enums, so names and the two TIndexKind
    // enums must keep the same order: 0 is Period, 1 is Name, 2 is Name without case.
    for (int k = 0; k < 3; ++k) {
      auto zk = static_cast<TZylSide::TIndexKind>(k);
      auto sk = static_cast<TSqliteSide::TIndexKind>(k);
      // oursRun and sqlRun count finished runs. With 5 runs, the setup before the fifth sees
      // oursRun at 4 and reads the heap; the step after it raises the count to 5 and keeps the
      // index. This needs MeasurePair to make exactly the requested number of runs.
      int runs = timed ? R : 1, oursRun = 0, sqlRun = 0;
      size_t heapBefore = 0;
      // The heap the kept index takes is read around the last run, outside the timing.
      TRun ours{[&] { heapBefore = oursRun + 1 == runs ? OwnHeap() : 0; },
                [&] { FOurs.AddIndex(zk); },
                [&] {
                  // The growth is added up over the three kinds, so FOursIndexHeap ends as the
                  // total for all the indexes, which PrintMemory divides by the number of records.
                  if (++oursRun < runs)
                    FOurs.DropIndex(zk);
                  else
                    FOursIndexHeap += OwnHeap() - heapBefore;
                }};
      TRun theirs{nullptr, [&] { FSql.AddIndex(sk); },
                  [&] {
                    if (++sqlRun < runs) FSql.DropIndex(sk);
                  }};
      auto [o, s] = MeasurePair(runs, ours, theirs);
      if (timed) Add(names[k], N, o, s);
    }
    if (!timed) return;
    Progress("reference sorts");
    // std::sort leaves its input in order, so without preparing again a later run would time the
    // sorting of sorted data.
    auto prepare = [this] { FOurs.PrepareSortReference(); };
    Add("2d reference: std::sort of (Period, record) pairs", N,
        Measure(
            R, prepare, [this] { FOurs.SortPairs(); }, nullptr),
        std::nullopt, "physical reference for the integer index, no engine operation");
    Add("2e reference: std::sort of records by Period read from the record", N,
        Measure(
            R, prepare, [this] { FOurs.SortPointers(); }, nullptr),
        std::nullopt, "physical reference for the integer index, no engine operation");
  }

  // Both walk every record and every index and check its order and its count.
  void Integrity() {
    Progress("integrity check");
    int64_t ours = 0, theirs = 0;
    AddPair("i integrity check, 3 indexes: CheckIntegrity vs PRAGMA integrity_check", N,
            {nullptr, [&] { ours = FOurs.CheckIntegrity(); }, nullptr},
            {nullptr, [&] { theirs = FSql.IntegrityCheck(); }, nullptr});
    // Each side is compared with 0 and not with the other, as equal counts of problems on both
    // sides would otherwise pass.
    Agree("integrity problems", ours, 0);
    Agree("SQLite integrity problems", theirs, 0);
  }

  void Lookups() {
    Progress("point lookups");
    // Pairs each of our lookups with the SQLite query that answers the same question. FindPeriod
    // and FindName appear twice, once against FindKey and once against Locate.
    struct {
      const char* name;
      TLookupAnswer (TZylSide::*ours)();
      TLookupAnswer (TSqliteSide::*theirs)();
    } ops[] = {{"3a lookup: FindKey integer vs SELECT WHERE Period = ?", &TZylSide::FindKeyPeriod,
                &TSqliteSide::FindPeriod},
               {"3b lookup: FindKey text vs SELECT WHERE Name = ?", &TZylSide::FindKeyName,
                &TSqliteSide::FindName},
               {"3c lookup: Locate integer vs SELECT WHERE Period = ?", &TZylSide::LocatePeriod,
                &TSqliteSide::FindPeriod},
               {"3d lookup: Locate text vs SELECT WHERE Name = ?", &TZylSide::LocateName,
                &TSqliteSide::FindName}};
    // Every run overwrites the answers, so the checks see those of the last one. Found must equal
    // kLookups, meaning that every key is expected to exist; the digest then shows whether both
    // sides found the same records.
    for (const auto& op : ops) {
      TLookupAnswer ours, theirs;
      AddPair(op.name, kLookups, {nullptr, [&] { ours = (FOurs.*op.ours)(); }, nullptr},
              {nullptr, [&] { theirs = (FSql.*op.theirs)(); }, nullptr});
      Agree(op.name, ours.Found, kLookups);
      Agree(op.name, theirs.Found, kLookups);
      Agree("digest of the found records", static_cast<int64_t>(ours.Digest),
            static_cast<int64_t>(theirs.Digest));
    }
  }

  // When a probe shows that 10 000 ranges would take far longer than the budget of
  // one run, ours is measured on fewer ranges (reported per range all the same).
  void Ranges() {
    Progress("range counts");
    int64_t ours = 0, theirs = 0;
    constexpr int kProbe = 20;
    double probeMs = TimeMs([&] { FOurs.RangeCounts(kProbe); });
    int count = kRanges;
    double estimate = probeMs / kProbe * kRanges;
    std::string note;
    // Each run may use an equal share of kRunBudgetMs. If the probe took 40 ms for 20 ranges, one
    // range costs 2 ms and 10 000 would take 20 000 ms; with a share of 4000 ms, count becomes
    // 2000. It never drops below kProbe, however slow a range is.
    if (estimate > kRunBudgetMs / R) {
      count = std::max(kProbe, static_cast<int>(kRunBudgetMs / R / (probeMs / kProbe)));
      note = "ours measured on the first " + std::to_string(count) + " of the " +
             std::to_string(kRanges) + " ranges (a run of all would take about " +
             std::to_string(static_cast<int>(estimate / 1000)) + " s)";
    }
    // The two unit counts are passed separately because our side may have run fewer ranges than
    // SQLite.
    AddPair("4 range count of 100: SetRange/RecordCount/CancelRange vs count(*) BETWEEN", count,
            {nullptr, [&] { ours = FOurs.RangeCounts(count); }, nullptr},
            {nullptr, [&] { theirs = FSql.RangeCounts(); }, nullptr}, note, kRanges);
    // The totals cannot be compared directly once count is reduced, so each is checked against its
    // own expected sum: at 100 records a range, 2000 ranges give 200 000 and 10 000 give 1 000
    // 000.
    Agree("range counts", ours, int64_t{count} * kRangeWidth);
    Agree("SQLite range counts", theirs, int64_t{kRanges} * kRangeWidth);
  }

  void Filter() {
    Progress("filtered count");
    int64_t ours = 0, theirs = 0;
    const char* name = "5 filtered count: Filter/Filtered/RecordCount vs count(*) WHERE";
    TRun sql{nullptr, [&] { theirs = FSql.FilteredCount(); }, nullptr};
    // If our side throws, SQLite is measured alone and the line carries the exception's text. A
    // wrong count is not swallowed by the catch, since Agree exits the process instead of
    // throwing.
    try {
      AddPair(name, N, {nullptr, [&] { ours = FOurs.FilteredCount(); }, nullptr}, sql);
      Agree("filtered count", ours, theirs);
    } catch (const std::exception& e) {
      Add(name, N, std::nullopt, Measure(R, sql.Body),
          std::string("ours not measured: ") + e.what());
    }
  }

  void Walk() {
    Progress("ordered walk");
    int64_t ours = 0, theirs = 0;
    AddPair("6 walk in Name order reading every field: First/Next vs ORDER BY", N,
            {nullptr, [&] { ours = FOurs.WalkByName(); }, nullptr},
            {nullptr, [&] { theirs = FSql.WalkByName(); }, nullptr});
    // The digest depends on the order, so the same records visited in a different order fail here
    // too.
    Agree("walk checksum", ours, theirs);
  }

  // SQLite runs once with its default in-memory rollback journal and once with none, as
  // our post keeps no rollback journal; the counts are checked after each run.
  void MaintainedInserts() {
    Progress("maintained inserts");
    // The expected count is the same after every run, so RemoveInserted has to bring the table
    // back to N records before the next run starts.
    int64_t after = N + kMaintainedInserts;
    TRun ours{nullptr, [this] { FOurs.MaintainedInsert(); },
              [this, after] {
                Agree("records after the maintained inserts", FOurs.RecordCount(), after);
                FOurs.RemoveInserted();
              }};
    TRun theirs{nullptr, [this] { FSql.MaintainedInsert(); },
                [this, after] {
                  Agree("SQLite rows after the maintained inserts", FSql.RecordCount(), after);
                  FSql.RemoveInserted();
                }};
    AddWithFaults("7 insert 10 000 into N records with 3 indexes", kMaintainedInserts, ours,
                  theirs);
    // The journal setting belongs to the shared FSql, so it is switched back after this line;
    // otherwise the grouping that follows would run without a journal as well.
    FSql.SetJournalOff(true);
    AddWithFaults("7b as 7, SQLite with journal_mode=OFF", kMaintainedInserts, ours, theirs);
    FSql.SetJournalOff(false);
  }

  void PrintMemory() {
    double n = static_cast<double>(N);
    const TZylSide::TMemory& m = FOursMemory;
    // The parts come from the engine's own sizes, taken before the maintained inserts. For the
    // bound printed below, a layout of 40 bytes gives 40 + 48 + 8 + 16 = 112.
    double total = m.Record + m.StoreList + m.RowOrder + m.Indexes + m.KeyPrefixes;
    int layout = FOurs.RecordLayoutSize();
    std::printf("\nMemory per record with %lld records and 3 indexes, as built:\n",
                static_cast<long long>(N));
    // Bound: the layout, 16 bytes per sorted-index reference (the reference and its key
    // prefix), 8 per row-order reference, and 16.
    std::printf(
        "- ours: %.1f bytes: record block %.0f (layout %d), store list %.1f, row-order index "
        "%.1f,\n"
        "  3 indexes %.1f and their key prefixes %.1f (bound: at most %d = layout + 3 x 16 + 8 + "
        "16)\n",
        total, m.Record, layout, m.StoreList, m.RowOrder, m.Indexes, m.KeyPrefixes,
        layout + 3 * 16 + 8 + 16);
    // A second, independent measure to set against the sum of Indexes and KeyPrefixes. It stays 0
    // unless IndexBuilds has run.
    std::printf(
        "  (cross-check: the heap grew by %.1f bytes per record while the 3 indexes were added)\n",
        static_cast<double>(FOursIndexHeap) / n);
    std::printf(
        "- SQLite: sqlite3_memory_used %.1f bytes per row for the rows, %.1f with the 3 indexes\n",
        static_cast<double>(FSqlRecordsBytes) / n, static_cast<double>(FSqlIndexedBytes) / n);
    std::printf(
        "- peak resident set of the process %.0f MiB (both engines, all runs); ours keeps %.0f MiB "
        "of\n"
        "  large blocks for reuse\n",
        MiB(PeakResidentBytes()), MiB(TzylBlockCache::CachedBytes()));
  }

  void AddPair(const std::string& name, int64_t units, const TRun& ours, const TRun& theirs,
               const std::string& note = "", int64_t sqliteUnits = 0) {
    auto [o, s] = MeasurePair(R, ours, theirs);
    Add(name, units, o, s, note, sqliteUnits);
  }

  // As AddPair, with the page faults per unit of both sides in the line's note.
  void AddWithFaults(const std::string& name, int64_t units, const TRun& ours, const TRun& theirs) {
    // Each counter takes the faults of all the runs of its side, and the wrapped runs write to it
    // by reference, so both must outlive MeasurePair.
    int64_t oursFaults = 0, theirFaults = 0;
    auto [o, s] =
        MeasurePair(R, CountingFaults(ours, oursFaults), CountingFaults(theirs, theirFaults));
    // Averages over the runs first and then over the units: 2 500 000 faults in 5 runs of 1 000
    // 000 rows are 0.5 per unit.
    auto perUnit = [units](int64_t faults, const TSample& sample) {
      return static_cast<double>(faults) / static_cast<double>(sample.Ms.size()) /
             static_cast<double>(units);
    };
    char note[160];
    std::snprintf(note, sizeof note, "page faults per unit: ours %.3f, SQLite %.3f",
                  perUnit(oursFaults, o), perUnit(theirFaults, s));
    Add(name, units, o, s, note);
  }

  // std::nullopt marks a side that was not measured: SQLite for the reference sorts, ours when
  // filtering throws.
  void Add(const std::string& name, int64_t units, std::optional<TSample> ours,
           std::optional<TSample> theirs, const std::string& note = "", int64_t sqliteUnits = 0) {
    FLines.push_back({name, units, sqliteUnits, std::move(ours), std::move(theirs), note});
  }

  // FOpt and FData are references, so the options and the data must outlive this object; main
  // keeps both as locals.
  const TOptions& FOpt;
  const int R;
  // Held in 64 bits, so sums such as N + kMaintainedInserts are not computed in int.
  const int64_t N;
  const TBenchData& FData;
  TZylSide FOurs;
  TSqliteSide FSql;
  std::vector<TBenchLine> FLines;
  size_t FOursIndexHeap = 0;
  TZylSide::TMemory FOursMemory;
  int64_t FSqlRecordsBytes = 0, FSqlIndexedBytes = 0;
};

}  // namespace

// The try covers the whole body, so an exception derived from std::exception ends with status 1
// and its message on stderr. Bad options leave through std::exit with status 2.
int main(int argc, char** argv) try {
  TOptions opt = ParseOptions(argc, argv);
  std::printf("zyl_bench: %d rows, %d runs per operation, seed 0x%llX\n", opt.Rows, opt.Runs,
              static_cast<unsigned long long>(kBenchSeed));
  PrintMachine();
  // Flushed so that the heading appears before the progress lines when stdout and stderr go to the
  // same place.
  std::fflush(stdout);
  Progress("generating data");
  TBenchData data = GenerateBenchData(opt.Rows);
  // The temporary is destroyed at the end of this statement, so its main tables are gone before
  // the compression report starts.
  TBenchRun(opt, data).Run();
  if (opt.Compression && opt.Only.empty()) {
    Progress("compression");
    PrintCompressionReport(opt.Runs);
  }
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "zyl_bench: %s\n", e.what());
  return 1;
}
