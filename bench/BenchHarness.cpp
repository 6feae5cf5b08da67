/*
 * Times callables, turns the samples into a Markdown table on standard output, and reads memory
 * and page fault counters from the system. Measure and MeasurePair collect one wall time per run
 * into a TSample, whose statistics are computed only when asked for. PrintBenchTable takes
 * finished lines, so measuring and printing stay separate. The counters cover the whole process,
 * and a single step is measured by the difference of two readings.
 */
#include "BenchHarness.h"

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

// Sorts a copy, so Ms keeps the order of the runs. An even count averages the middle two. At least
// one sample is required, as for Min and Max; PrintBenchTable asks Empty first.
double TSample::Median() const {
  std::vector<double> v = Ms;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}
double TSample::Min() const {
  return *std::min_element(Ms.begin(), Ms.end());
}
double TSample::Max() const {
  return *std::max_element(Ms.begin(), Ms.end());
}

TSample Measure(int ARuns, const std::function<void()>& ASetup, const std::function<void()>& ABody,
                const std::function<void()>& ATeardown) {
  TSample s;
  double spent = 0;
  // The budget is checked before a run, never during it: runs of 30 s each stop after the second,
  // at 60 s.
  for (int i = 0; i < ARuns && (i == 0 || spent < kRunBudgetMs); ++i) {
    if (ASetup) ASetup();
    s.Ms.push_back(TimeMs(ABody));
    spent += s.Ms.back();
    if (ATeardown) ATeardown();
  }
  return s;
}

// Each side has its own budget, so a slow side drops out while the other goes on, and the two
// samples can differ in length.
std::pair<TSample, TSample> MeasurePair(int ARuns, const TRun& AOurs, const TRun& ATheirs) {
  TSample ours, theirs;
  double spentOurs = 0, spentTheirs = 0;
  auto once = [](const TRun& run, TSample& sample, double& spent) {
    if (run.Setup) run.Setup();
    sample.Ms.push_back(TimeMs(run.Body));
    spent += sample.Ms.back();
    if (run.Teardown) run.Teardown();
  };
  for (int i = 0; i < ARuns; ++i) {
    if (i == 0 || spentTheirs < kRunBudgetMs) once(ATheirs, theirs, spentTheirs);
    if (i == 0 || spentOurs < kRunBudgetMs) once(AOurs, ours, spentOurs);
  }
  return {ours, theirs};
}

TRun CountingFaults(const TRun& ARun, int64_t& AFaults) {
  TRun r = ARun;
  // The body is copied but AFaults is held by reference, so the counter must outlive the returned
  // run. It gathers the total over the runs, not a mean.
  r.Body = [body = ARun.Body, &AFaults] {
    int64_t before = PageFaults();
    body();
    AFaults += PageFaults() - before;
  };
  return r;
}

namespace {

std::string Fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// Three significant digits at most, without exponent notation.
std::string Short(double v) {
  if (v >= 100) return Fixed(v, 0);
  if (v >= 10) return Fixed(v, 1);
  if (v >= 1) return Fixed(v, 2);
  return Fixed(v, 3);
}

// A millisecond is 1e6 ns: 5 ms over 100000 units gives 50.0.
std::string NsPerUnit(double ms, int64_t units) {
  return Short(ms * 1e6 / static_cast<double>(units));
}

void PrintRow(const std::vector<std::string>& cells) {
  std::string line = "|";
  for (const auto& c : cells) line += " " + c + " |";
  std::puts(line.c_str());
}

}  // namespace

void PrintBenchTable(const std::vector<TBenchLine>& ALines, int ARuns) {
  std::printf(
      "\nMedian of %d runs; ns/unit = time per record or per query; ratio = SQLite/ours "
      "(above 1: ours faster), of medians and of minimums.\n\n",
      ARuns);
  PrintRow({"Operation", "units", "ours ms", "ours ns/unit", "ours min ns", "SQLite ms",
            "SQLite ns/unit", "SQLite min ns", "ratio med", "ratio min", "ours min-max ms",
            "SQLite min-max ms"});
  PrintRow({"---", "---:", "---:", "---:", "---:", "---:", "---:", "---:", "---:", "---:", "---:",
            "---:"});
  std::vector<std::string> notes;
  for (const TBenchLine& l : ALines) {
    int64_t sqlUnits = l.SqliteUnits ? l.SqliteUnits : l.Units;
    std::vector<std::string> c{l.Operation, std::to_string(l.Units)};
    auto side = [&](const std::optional<TSample>& s, int64_t units, const char* who) {
      if (!s || s->Empty()) {
        // Three placeholders stand in for the three cells of a side, which keeps the row at twelve
        // columns.
        c.insert(c.end(), {"n/a", "n/a", "n/a"});
        return;
      }
      c.push_back(Short(s->Median()));
      c.push_back(NsPerUnit(s->Median(), units));
      c.push_back(NsPerUnit(s->Min(), units));
      // Kept back until the table is finished, because a line of text between the rows would end a
      // Markdown table.
      if (static_cast<int>(s->Ms.size()) < ARuns)
        notes.push_back(l.Operation + ": " + who + " ran " + std::to_string(s->Ms.size()) +
                        " time(s) only, over the time budget");
    };
    side(l.Ours, l.Units, "ours");
    side(l.Sqlite, sqlUnits, "SQLite");
    bool both = l.Ours && l.Sqlite && !l.Ours->Empty() && !l.Sqlite->Empty();
    // Corrects the ratio for unequal unit counts. Ours at 10 ms for 1000 units and SQLite at 5 ms
    // for 100 give 5 / 10 * 10 = 5.00.
    double perUnit = static_cast<double>(l.Units) / static_cast<double>(sqlUnits);
    c.push_back(both ? Fixed(l.Sqlite->Median() / l.Ours->Median() * perUnit, 2) : "-");
    c.push_back(both ? Fixed(l.Sqlite->Min() / l.Ours->Min() * perUnit, 2) : "-");
    auto spread = [](const std::optional<TSample>& s) {
      return s && !s->Empty() ? Short(s->Min()) + "-" + Short(s->Max()) : std::string("-");
    };
    c.push_back(spread(l.Ours));
    c.push_back(spread(l.Sqlite));
    PrintRow(c);
  }
  for (const TBenchLine& l : ALines)
    if (!l.Note.empty()) std::printf("- %s: %s\n", l.Operation.c_str(), l.Note.c_str());
  for (const std::string& n : notes) std::printf("- %s\n", n.c_str());
}

size_t HeapInUse() {
  struct mallinfo2 mi = mallinfo2();
  // Large blocks that malloc gets by mmap are counted only in hblkhd, so both fields are needed.
  return mi.uordblks + mi.hblkhd;
}

namespace {
// Finds the line that starts with key, colon included, and converts its kB figure to bytes.
// Returns 0 if the file or the line is missing.
size_t StatusKiB(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) {
      std::istringstream s(line.substr(std::string(key).size()));
      size_t kib = 0;
      s >> kib;
      return kib * 1024;
    }
  return 0;
}
}  // namespace

size_t ResidentBytes() {
  return StatusKiB("VmRSS:");
}
size_t PeakResidentBytes() {
  return StatusKiB("VmHWM:");
}

int64_t PageFaults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<int64_t>(u.ru_minflt) + static_cast<int64_t>(u.ru_majflt);
}
