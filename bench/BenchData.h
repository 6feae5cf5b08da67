// The generated data both engines work on: one row shape, a fixed seed, and the
// keys of the lookups, ranges and maintained inserts drawn up front.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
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

// A 64-bit digest of one row's five values, the same on both engines: lookups sum it
// over the records they find, the ordered walk chains it so that order counts.
inline uint64_t RowDigest(int64_t APeriod, int64_t AValue, std::string_view AName, int64_t AColor,
                          double AAmount) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a over the name, then the numbers mixed in
  for (unsigned char c : AName) h = (h ^ c) * 1099511628211ull;
  for (int64_t v : {APeriod, AValue, AColor, static_cast<int64_t>(std::llround(AAmount * 100))})
    h = (h ^ static_cast<uint64_t>(v)) * 0x9E3779B97F4A7C15ull + (h >> 29);
  return h;
}
inline uint64_t ChainDigest(uint64_t AChain, uint64_t ARow) {
  return (AChain ^ ARow) * 0x100000001B3ull + (AChain >> 31);
}

// What a run of lookups found: how many keys, and the sum of the found rows' digests.
struct TLookupAnswer {
  int64_t Found = 0;
  uint64_t Digest = 0;
};
