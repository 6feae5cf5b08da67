// The generated data both engines work on: one row shape, a fixed seed, and the
// keys of the lookups, ranges and maintained inserts drawn up front.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TBenchRow {
  int32_t Period;    // a permutation of 1..N: a unique integer key in random order
  int32_t Value;     // 0 .. 999 999 at random
  std::string Name;  // "String:" and a number, 12 to 20 characters, unique
  int32_t Color;     // 0 .. 999 at random
  double Amount;     // 0 .. 10 000 at random
};

struct TBenchData {
  std::vector<TBenchRow> Rows;
  // Rows for the maintained insert: Period N+1.., names not among Rows.
  std::vector<TBenchRow> Extra;
  std::vector<int32_t> IntKeys;       // existing Period values to look up
  std::vector<std::string> TextKeys;  // existing names to look up
  std::vector<int32_t> RangeStarts;   // start of each range of 100 periods
  int32_t FilterValue = 0;            // VALUE > FilterValue in the filtered count
};

inline constexpr uint64_t kBenchSeed = 0x5EED2024u;
inline constexpr int kLookups = 100000;
inline constexpr int kRanges = 10000;
inline constexpr int kRangeWidth = 100;
inline constexpr int kMaintainedInserts = 10000;

// The same data for the same row count on every machine (own mapping of the
// 64-bit Mersenne twister, no library distributions).
TBenchData GenerateBenchData(int ARows);
