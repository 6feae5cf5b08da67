/*
 * Checks separate TRandomSource objects, each with its own seed, and the process-wide generator
 * behind RandSeed, Random and Randomize. Covered are repeatability, ranges, even spread and calls
 * from several threads at once.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "rtl/Random.h"

using namespace zyl;

TEST(Random, SameSeedSameSequence) {
  TRandomSource a(42), b(42), c(43);
  std::vector<int64_t> sa, sb, sc;
  for (int i = 0; i < 100; ++i) {
    sa.push_back(a.Next(1000000));
    sb.push_back(b.Next(1000000));
    sc.push_back(c.Next(1000000));
  }
  EXPECT_EQ(sa, sb);
  EXPECT_NE(sa, sc);
  // A hundred draws from a million values rarely repeat, so more than 90 distinct ones rules out a
  // generator stuck in a short cycle.
  EXPECT_GT(std::set<int64_t>(sa.begin(), sa.end()).size(), 90u);
}

TEST(Random, RangesAndDistribution) {
  TRandomSource r(7);
  // A range of zero or below yields 0 instead of an error.
  EXPECT_EQ(r.Next(0), 0);
  EXPECT_EQ(r.Next(-5), 0);
  EXPECT_EQ(r.Next(1), 0);
  int counts[10] = {};
  for (int i = 0; i < 100000; ++i) {
    const int64_t v = r.Next(10);
    ASSERT_TRUE(v >= 0 && v < 10);
    ++counts[v];
  }
  for (int c : counts) EXPECT_NEAR(c, 10000, 600);  // about 6 standard deviations
  for (int i = 0; i < 1000; ++i) {
    const double d = r.NextDouble();
    ASSERT_TRUE(d >= 0 && d < 1);
    ASSERT_LT(r.Next(INT64_MAX), INT64_MAX);
  }
}

TEST(Random, ProcessWideGenerator) {
  RandSeed(99);
  const int64_t first = Random(1 << 30);
  RandSeed(99);
  EXPECT_EQ(Random(1 << 30), first);
  Randomize();
  std::vector<std::thread> threads;
  threads.reserve(4);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 10000; ++i) ASSERT_LT(Random(5), 5);
    });
  for (auto& t : threads) t.join();
  const double d = Random();
  EXPECT_TRUE(d >= 0 && d < 1);
}
