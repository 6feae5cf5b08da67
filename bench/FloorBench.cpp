#include "FloorBench.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "BenchData.h"
#include "BenchHarness.h"
#include "index/zylKeyHeads.h"
#include "storage/zylList.h"
#include "storage/zylRecordPool.h"

namespace {

// Where the passes' results go, so that they are not optimised away.
volatile uint64_t gSink = 0;

// The head of an integer key: ordered as the keys, as the index keeps them.
uint64_t HeadOf(uint64_t AKey) {
  return AKey << 32;
}

template <typename F>
double BestNsPerQuery(int AQueries, F&& APass) {
  double best = 0;
  for (int run = 0; run < 3; ++run) {
    double ns = TimeMs(APass) * 1e6 / AQueries;
    if (run == 0 || ns < best) best = ns;
  }
  return best;
}

}  // namespace

TMemoryFloor MeasureMemoryFloor(int ARows, int ARecordBytes, int AQueries) {
  const auto n = static_cast<size_t>(ARows);
  const auto recordBytes = static_cast<size_t>(ARecordBytes);
  std::mt19937_64 rnd(kBenchSeed);
  // Records in a pool, in append order; the index's references reach them in key order.
  TzylRecordPool pool(recordBytes);
  std::vector<void*> records(n);
  for (void*& r : records) {
    r = pool.Alloc();
    std::memset(r, 0, recordBytes);
  }
  std::shuffle(records.begin(), records.end(), rnd);
  TzylList refs;
  for (void* r : records) refs.Add(r);
  TzylKeyHeads heads;
  heads.Assign(n, [](size_t p) { return HeadOf(p + 1); });
  std::vector<uint64_t> keys(static_cast<size_t>(AQueries));
  for (uint64_t& k : keys) k = 1 + rnd() % (n > kRangeWidth ? n - kRangeWidth : 1);

  std::vector<uint8_t> buffer(recordBytes);
  uint64_t sink = 0;
  // The search notes the block holding its answer, and the references there are requested
  // alongside, as the index's own search does.
  auto search = [&](uint64_t AKey) {
    return heads.BoundNoting(HeadOf(AKey), ~uint64_t{0}, [&](size_t AFirst, size_t ACount) {
      refs.PrefetchSlots(static_cast<int32_t>(AFirst), static_cast<int32_t>(ACount + 1));
    });
  };
  auto fetch = [&](size_t APos) {
    std::memcpy(buffer.data(), refs.GetItem(static_cast<int32_t>(APos)), recordBytes);
    sink += buffer[recordBytes - 1];
  };
  TMemoryFloor floor;
  floor.Search = BestNsPerQuery(AQueries, [&] {
    for (uint64_t k : keys) sink += search(k);
  });
  floor.SearchAndRecord = BestNsPerQuery(AQueries, [&] {
    for (uint64_t k : keys) fetch(search(k));
  });
  floor.RangeEnds = BestNsPerQuery(AQueries, [&] {
    for (uint64_t k : keys) {
      size_t first = search(k);
      sink += heads.Bound(HeadOf(k + kRangeWidth - 1), ~uint64_t{0}, true) - first;
      fetch(first);
    }
  });
  gSink = sink;
  return floor;
}

void PrintMemoryFloor(int ARows, int ARecordBytes) {
  TMemoryFloor f = MeasureMemoryFloor(ARows, ARecordBytes, 500000);
  std::printf(
      "\nMemory floor at %d records of %d bytes, no dataset protocol (best of 3, ns per query):\n"
      "- key-prefix search %.0f; search, reference and record copy %.0f (under 3a-3d);\n"
      "  both ends of a range of %d and its first record %.0f (under 4)\n",
      ARows, ARecordBytes, f.Search, f.SearchAndRecord, kRangeWidth, f.RangeEnds);
}
