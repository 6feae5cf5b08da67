/*
 * Draws the whole benchmark data set from one seeded generator, so the order of the draws is part
 * of the result: adding, dropping or moving one changes whatever is drawn after it. The keys are
 * shuffled first, then come the main rows, the extra rows, the lookup keys and the range starts.
 * Main and extra rows share one set of used names, which keeps names unique across both.
 */
#include "BenchData.h"

#include <random>
#include <unordered_set>

namespace {

class TSource {
 public:
  explicit TSource(uint64_t seed) : FEngine(seed) {}
  // 0 .. n - 1; the modulo bias is irrelevant at these ranges.
  uint64_t Below(uint64_t n) { return FEngine() % n; }
  double Unit() { return static_cast<double>(FEngine() >> 11) * 0x1.0p-53; }

 private:
  std::mt19937_64 FEngine;
};

uint64_t Power10(int digits) {
  uint64_t p = 1;
  while (digits-- > 0) p *= 10;
  return p;
}

// "String:" and 5 to 13 digits, never one already handed out.
std::string UniqueName(TSource& rnd, std::unordered_set<std::string>& used) {
  for (;;) {
    int digits = 5 + static_cast<int>(rnd.Below(9));
    uint64_t low = Power10(digits - 1);
    // With 5 digits low is 10000 and the span 90000, so the number runs from 10000 to 99999 and
    // has no leading zero.
    std::string name = "String:" + std::to_string(low + rnd.Below(Power10(digits) - low));
    if (used.insert(name).second) return name;
  }
}

TBenchRow MakeRow(TSource& rnd, int32_t period, std::unordered_set<std::string>& used) {
  TBenchRow r;
  r.Period = period;
  r.Value = static_cast<int32_t>(rnd.Below(1000000));
  r.Name = UniqueName(rnd, used);
  r.Color = static_cast<int32_t>(rnd.Below(1000));
  r.Amount = static_cast<double>(rnd.Below(1000000)) / 100.0;
  return r;
}

}  // namespace

TBenchData GenerateBenchData(int ARows) {
  TSource rnd(kBenchSeed);
  TBenchData d;
  std::vector<int32_t> periods(static_cast<size_t>(ARows));
  for (int i = 0; i < ARows; ++i) periods[static_cast<size_t>(i)] = i + 1;
  // Fisher-Yates from the back: slot i - 1 swaps with one of the slots 0 to i - 1, itself
  // included.
  for (size_t i = periods.size(); i > 1; --i) std::swap(periods[i - 1], periods[rnd.Below(i)]);
  std::unordered_set<std::string> used;
  used.reserve(static_cast<size_t>(ARows + kMaintainedInserts) * 2);
  d.Rows.reserve(periods.size());
  for (int32_t p : periods) d.Rows.push_back(MakeRow(rnd, p, used));
  for (int i = 0; i < kMaintainedInserts; ++i) d.Extra.push_back(MakeRow(rnd, ARows + 1 + i, used));
  for (int i = 0; i < kLookups; ++i) {
    const TBenchRow& r = d.Rows[rnd.Below(d.Rows.size())];
    d.IntKeys.push_back(r.Period);
    d.TextKeys.push_back(d.Rows[rnd.Below(d.Rows.size())].Name);
  }
  // The last start whose full range still fits: 1000 rows give 901, for keys 901 to 1000.
  int32_t lastStart = ARows > kRangeWidth ? ARows - kRangeWidth + 1 : 1;
  for (int i = 0; i < kRanges; ++i)
    d.RangeStarts.push_back(1 + static_cast<int32_t>(rnd.Below(lastStart)));
  d.FilterValue = 500000;
  return d;
}
