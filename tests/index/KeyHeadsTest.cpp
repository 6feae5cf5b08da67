// The chunked key prefixes against a plain vector: random insertions and deletions at
// every kind of place (front, back, chunk edges), through splits and emptied chunks; and
// the fence search for a key's place against the vector's bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "index/zylKeyHeads.h"

TEST(KeyHeads, InsertionsAndDeletionsMatchAVector) {
  struct TCase {
    size_t Start;       // heads made by Reset
    int Steps;          // random changes after it
    int InsertPercent;  // share of insertions among them
  };
  const TCase cases[] = {{0, 6000, 70}, {5000, 6000, 60}, {4096, 9000, 30}, {100, 3000, 50}};
  std::mt19937 rnd(7);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Start);
    TzylKeyHeads heads;
    std::vector<uint64_t> model(c.Start);
    for (size_t p = 0; p < c.Start; ++p) model[p] = p * 3;
    heads.Assign(c.Start, [&](size_t p) { return model[p]; });
    for (int s = 0; s < c.Steps; ++s) {
      bool insert = model.empty() || static_cast<int>(rnd() % 100) < c.InsertPercent;
      // A third of the changes hit an end, the rest anywhere.
      size_t bound = model.size() + (insert ? 1 : 0);
      size_t p = rnd() % 3 == 0 ? (rnd() % 2 ? 0 : bound - 1) : rnd() % bound;
      if (insert) {
        uint64_t h = rnd();
        heads.Insert(p, h);
        model.insert(model.begin() + static_cast<ptrdiff_t>(p), h);
      } else {
        heads.Erase(p);
        model.erase(model.begin() + static_cast<ptrdiff_t>(p));
      }
      ASSERT_EQ(heads.Size(), model.size());
      if (s % 97 == 0 || model.size() < 3) {
        for (size_t k = 0; k < model.size(); ++k) ASSERT_EQ(heads[k], model[k]) << "at " << k;
      }
    }
    for (size_t k = 0; k < model.size(); ++k) ASSERT_EQ(heads[k], model[k]) << "at " << k;
    // Growth by insertions stays within the slots a split leaves spare.
    if (c.InsertPercent >= 60) {
      EXPECT_LE(heads.Bytes(), model.size() * 8 * 2 + 4096);
    }
    while (!model.empty()) {
      heads.Erase(0);
      model.erase(model.begin());
    }
    EXPECT_EQ(heads.Size(), 0u);
  }
}

// Ordered heads with many duplicates, searched under full and partial masks after a build
// and through sorted insertions (front, back, splits) and deletions (emptied chunks).
TEST(KeyHeads, BoundsMatchAVectorAcrossChanges) {
  struct TCase {
    size_t Start;       // heads made by Assign
    uint64_t Spread;    // values are below Spread << 48, few distinct ones
    int Steps;          // random changes after it
    int InsertPercent;  // share of insertions among them
  };
  const TCase cases[] = {
      {0, 50, 9000, 75}, {10000, 300, 8000, 40}, {4096, 3, 6000, 55}, {2049, 4000, 5000, 20}};
  const uint64_t masks[] = {~uint64_t{0}, ~(~uint64_t{0} >> 16), ~(~uint64_t{0} >> 8)};
  std::mt19937_64 rnd(11);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Start);
    auto value = [&] { return (rnd() % c.Spread) << 48 | (rnd() % 3) << 40 | (rnd() & 0xFF); };
    std::vector<uint64_t> model(c.Start);
    for (uint64_t& v : model) v = value();
    std::sort(model.begin(), model.end());
    TzylKeyHeads heads;
    heads.Assign(model.size(), [&](size_t p) { return model[p]; });
    auto check = [&] {
      ASSERT_EQ(heads.Size(), model.size());
      for (int probe = 0; probe < 40; ++probe) {
        // Present values, values between them and values beyond both ends.
        uint64_t word = !model.empty() && probe % 2 ? model[rnd() % model.size()] : value();
        if (probe == 0) word = 0;
        if (probe == 1) word = ~uint64_t{0};
        for (uint64_t mask : masks) {
          uint64_t w = word & mask;
          auto below = [&](uint64_t h) { return (h & mask) < w; };
          auto atOrBelow = [&](uint64_t h) { return (h & mask) <= w; };
          auto lower = std::partition_point(model.begin(), model.end(), below) - model.begin();
          auto upper = std::partition_point(model.begin(), model.end(), atOrBelow) - model.begin();
          ASSERT_EQ(heads.Bound(w, mask, false), static_cast<size_t>(lower)) << std::hex << w;
          ASSERT_EQ(heads.Bound(w, mask, true), static_cast<size_t>(upper)) << std::hex << w;
        }
      }
    };
    check();
    for (int s = 0; s < c.Steps; ++s) {
      if (model.empty() || static_cast<int>(rnd() % 100) < c.InsertPercent) {
        // A new head goes first, last or anywhere among its equals.
        uint64_t h = value();
        auto lo = std::lower_bound(model.begin(), model.end(), h) - model.begin();
        auto hi = std::upper_bound(model.begin(), model.end(), h) - model.begin();
        size_t p = static_cast<size_t>(lo + static_cast<ptrdiff_t>(rnd() % (hi - lo + 1)));
        heads.Insert(p, h);
        model.insert(model.begin() + static_cast<ptrdiff_t>(p), h);
      } else {
        size_t p = rnd() % 4 == 0 ? 0 : rnd() % model.size();
        heads.Erase(p);
        model.erase(model.begin() + static_cast<ptrdiff_t>(p));
      }
      if (s % 61 == 0) check();
    }
    check();
    for (size_t k = 0; k < model.size(); ++k) ASSERT_EQ(heads[k], model[k]) << "at " << k;
  }
}
