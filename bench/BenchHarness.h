// Timing and reporting: each operation runs several times, the median, minimum and
// maximum are kept, and one table row sets our engine beside SQLite.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Milliseconds of the runs of one operation on one engine.
struct TSample {
  std::vector<double> Ms;
  double Median() const;
  double Min() const;
  double Max() const;
  bool Empty() const { return Ms.empty(); }
};

// Times ABody ARuns times; ASetup and ATeardown run around each timed body, untimed.
// Stops early, after at least one run, once the timed runs took more than kRunBudgetMs
// together, so that a pathologically slow operation cannot stall the whole benchmark.
inline constexpr double kRunBudgetMs = 45000;
TSample Measure(int ARuns, const std::function<void()>& ASetup, const std::function<void()>& ABody,
                const std::function<void()>& ATeardown);
inline TSample Measure(int ARuns, const std::function<void()>& ABody) {
  return Measure(ARuns, nullptr, ABody, nullptr);
}

// One side of a paired measurement: an untimed setup and teardown around a timed body.
struct TRun {
  std::function<void()> Setup, Body, Teardown;
};

// The same run, adding the page faults (minor and major) of each timed body to AFaults.
TRun CountingFaults(const TRun& ARun, int64_t& AFaults);

// Times both sides ARuns times, alternating SQLite's run and ours, so that a slow spell
// of a shared machine falls on both sides alike; first ours, then SQLite's sample.
std::pair<TSample, TSample> MeasurePair(int ARuns, const TRun& AOurs, const TRun& ATheirs);

// Wall time of a callable, in milliseconds.
template <typename F>
double TimeMs(F&& AFunc) {
  auto t0 = std::chrono::steady_clock::now();
  AFunc();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

struct TBenchLine {
  std::string Operation;
  int64_t Units = 1;        // records or queries of a run of ours
  int64_t SqliteUnits = 0;  // of a run of SQLite; 0: the same as ours
  std::optional<TSample> Ours;
  std::optional<TSample> Sqlite;
  std::string Note;  // why a side is missing, or what the reference is
};

// Prints the table: median ms and ns per unit of both sides, minimum ns per unit,
// the ratios SQLite/ours of medians and of minimums (per unit), and the min-max spreads.
void PrintBenchTable(const std::vector<TBenchLine>& ALines, int ARuns);

// Bytes the C heap has handed out and not taken back (mallinfo2).
size_t HeapInUse();
// Resident set size and its peak, in bytes (/proc/self/status).
size_t ResidentBytes();
size_t PeakResidentBytes();
// Page faults of the process so far, minor and major (getrusage).
int64_t PageFaults();
