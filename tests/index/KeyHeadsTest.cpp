// The chunked key prefixes against a plain vector: random insertions and deletions at
// every kind of place (front, back, chunk edges), through splits and emptied chunks.
#include <gtest/gtest.h>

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
    heads.Reset(c.Start);
    std::vector<uint64_t> model(c.Start);
    for (size_t p = 0; p < c.Start; ++p) heads.At(p) = model[p] = p * 3;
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
