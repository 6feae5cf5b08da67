/*
 * Checks TzylList, a list of opaque pointers kept in sub-lists, both for its contents and for the
 * exact way it spreads them over those sub-lists. Lists are built with Filled, changed by one
 * operation under test, then compared through ShapeOf for structure and ToVector for order. Bulk
 * operations are held to the result of their item-by-item equivalents, so a faster path may not
 * leave a different layout. The last test runs a long random sequence against a std::vector that
 * receives the same changes, which exposes errors that depend on earlier operations.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <random>
#include <utility>
#include <vector>

#include "storage/zylList.h"

namespace {

using Shape = std::vector<std::pair<int, int>>;  // (count, capacity) per sub-list

// Distinct opaque references; the list never dereferences its items.
void* Item(int i) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  return reinterpret_cast<void*>(static_cast<uintptr_t>(i) + 1);
}

std::vector<void*> Items(int from, int to) {
  std::vector<void*> v;
  for (int i = from; i < to; ++i) v.push_back(Item(i));
  return v;
}

// Comparing whole shapes pins down growth steps and split points, which a comparison of the items
// alone would not notice.
Shape ShapeOf(const TzylList& l) {
  Shape s;
  for (int i = 0; i < l.ListCount(); ++i) s.emplace_back(l.SubListCount(i), l.SubListCapacity(i));
  return s;
}

// Every sub-list holds an item and no more than its capacity; the counts add up to Count.
void ExpectSound(const TzylList& l) {
  // An empty list passes, since it has no sub-lists and the sum stays 0. A sub-list with no items
  // fails, because emptied ones must be released.
  int sum = 0;
  for (auto [count, capacity] : ShapeOf(l)) {
    EXPECT_GE(count, 1);
    EXPECT_LE(count, capacity);
    sum += count;
  }
  EXPECT_EQ(sum, l.Count());
}

// Item(i) ends up at position i, so later checks can work out the expected item from a position
// alone. The list grows through Add and so has the ordinary shape, e.g. 2500 gives {2000, 2000},
// {500, 500}.
TzylList Filled(int n) {
  TzylList l;
  for (int i = 0; i < n; ++i) l.Add(Item(i));
  return l;
}

TEST(TzylList, AddGrowsInStepsAndStartsANewSubListAtTwoThousand) {
  struct Case {
    int n;
    Shape shape;
  };
  // The counts sit on both sides of each change of rule: 100 fills the first step and 101 adds
  // another 100, 1000 is the last small step and 1001 jumps to 2000, and 2001 opens a second
  // sub-list with capacity 100.
  const Case cases[] = {
      {0, {}},
      {1, {{1, 100}}},
      {100, {{100, 100}}},
      {101, {{101, 200}}},
      {1000, {{1000, 1000}}},
      {1001, {{1001, 2000}}},
      {2000, {{2000, 2000}}},
      {2001, {{2000, 2000}, {1, 100}}},
      {4500, {{2000, 2000}, {2000, 2000}, {500, 500}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    TzylList l;
    // Add returns the position of the new item, which is the count before the call.
    for (int i = 0; i < c.n; ++i) ASSERT_EQ(l.Add(Item(i)), i);
    EXPECT_EQ(ShapeOf(l), c.shape);
    EXPECT_EQ(l.ToVector(), Items(0, c.n));

    TzylList bulk;
    std::vector<void*> items = Items(0, c.n);
    bulk.AddMany(items);
    EXPECT_EQ(ShapeOf(bulk), c.shape);
    EXPECT_EQ(bulk.ToVector(), items);
  }

  TzylList l;
  std::vector<int> capacities;
  for (int i = 0; i < 2000; ++i) {
    l.Add(Item(i));
    // Records a capacity only when it changes, so 2000 adds reduce to the list of growth steps.
    // Index 0 is enough because 2000 items still fit in one sub-list.
    if (capacities.empty() || capacities.back() != l.SubListCapacity(0))
      capacities.push_back(l.SubListCapacity(0));
  }
  EXPECT_EQ(capacities,
            (std::vector<int>{100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 2000}));
}

TEST(TzylList, InsertIntoAFullSubListSplitsIt) {
  TzylList l = Filled(2000);
  // Item(-1) wraps round to a null pointer, since the largest uintptr_t plus 1 is 0, so null is
  // stored here as an ordinary item.
  l.Insert(0, Item(-1));
  // The new item stays in the old sub-list, which keeps its capacity of 2000, and the 2000 items
  // behind the insertion point move to a new one.
  EXPECT_EQ(ShapeOf(l), (Shape{{1, 2000}, {2000, 2000}}));
  std::vector<void*> model = Items(0, 2000);
  model.insert(model.begin(), Item(-1));
  EXPECT_EQ(l.ToVector(), model);

  // A split in the middle leaves a new sub-list of exactly the moved items, which then grows
  // by the ordinary steps.
  TzylList m = Filled(2000);
  m.Insert(700, Item(-1));
  EXPECT_EQ(ShapeOf(m), (Shape{{701, 2000}, {1300, 1300}}));
  m.Insert(701, Item(-2));
  // Position 701 is the start of the second sub-list, which is full at 1300 and grows by 1000 to
  // 2300. The 1299 free slots in the first sub-list are not used.
  EXPECT_EQ(ShapeOf(m), (Shape{{701, 2000}, {1301, 2300}}));
  model = Items(0, 2000);
  model.insert(model.begin() + 700, Item(-1));
  model.insert(model.begin() + 701, Item(-2));
  EXPECT_EQ(m.ToVector(), model);
  for (int i = 0; i < m.Count(); ++i) ASSERT_EQ(m.GetItem(i), model[i]) << i;

  // A position on a sub-list boundary belongs to the later sub-list.
  TzylList b = Filled(2001);
  b.Insert(2000, Item(-1));
  // The item joins the short second sub-list, so the full first one is not split.
  EXPECT_EQ(ShapeOf(b), (Shape{{2000, 2000}, {2, 100}}));
  EXPECT_EQ(b.GetItem(2000), Item(-1));
  EXPECT_EQ(b.GetItem(2001), Item(2000));
}

TEST(TzylList, InsertClampsItsPosition) {
  const std::pair<int, std::vector<int>> cases[] = {
      {-5, {9, 0, 1, 2}}, {0, {9, 0, 1, 2}},  {1, {0, 9, 1, 2}},
      {3, {0, 1, 2, 9}},  {10, {0, 1, 2, 9}}, {INT_MIN, {9, 0, 1, 2}},
  };
  for (const auto& [at, order] : cases) {
    SCOPED_TRACE(at);
    TzylList l = Filled(3);
    // Positions below 0 insert at the front and positions past the end append: with three items,
    // -5 acts as 0 and 10 acts as 3.
    l.Insert(at, Item(9));
    std::vector<void*> expected;
    for (int i : order) expected.push_back(Item(i));
    EXPECT_EQ(l.ToVector(), expected);
  }
  for (int at : {-5, 0, 7}) {
    TzylList empty;
    empty.Insert(at, Item(1));
    EXPECT_EQ(ShapeOf(empty), (Shape{{1, 100}}));
    EXPECT_EQ(empty.GetItem(0), Item(1));
  }
}

TEST(TzylList, DeleteReleasesEmptySubListsAndIgnoresBadPositions) {
  TzylList one = Filled(1);
  one.Delete(0);
  EXPECT_EQ(one.Count(), 0);
  EXPECT_EQ(one.ListCount(), 0);
  EXPECT_EQ(one.GetItem(0), nullptr);
  // After its last sub-list is released the list starts afresh, with position 0 and a first
  // capacity of 100.
  EXPECT_EQ(one.Add(Item(5)), 0);
  EXPECT_EQ(ShapeOf(one), (Shape{{1, 100}}));

  // [1][2000][2000][1]: deleting the lone first item removes its sub-list.
  TzylList l = Filled(4001);
  l.Insert(0, Item(-1));
  ASSERT_EQ(ShapeOf(l), (Shape{{1, 2000}, {2000, 2000}, {2000, 2000}, {1, 100}}));
  l.Delete(0);
  EXPECT_EQ(ShapeOf(l), (Shape{{2000, 2000}, {2000, 2000}, {1, 100}}));
  EXPECT_EQ(l.ToVector(), Items(0, 4001));

  // Capacities never shrink.
  for (int i = 0; i < 10; ++i) l.Delete(2000);
  EXPECT_EQ(ShapeOf(l), (Shape{{2000, 2000}, {1990, 2000}, {1, 100}}));
  // Ten deletes at one position remove Items 2000 to 2009, because the later items move down each
  // time, so Item(2010) is now at 2000.
  EXPECT_EQ(l.GetItem(2000), Item(2010));

  const Shape before = ShapeOf(l);
  const std::vector<void*> items = l.ToVector();
  // Count itself is the first invalid position. The extreme integers check that the range test
  // holds without overflow.
  for (int at : {-1, l.Count(), INT_MIN, INT_MAX}) {
    l.Delete(at);
    l.SetItem(at, Item(-7));
    EXPECT_EQ(l.GetItem(at), nullptr);
  }
  EXPECT_EQ(ShapeOf(l), before);
  EXPECT_EQ(l.ToVector(), items);
}

TEST(TzylList, ItemsIndexOfPackAndCapacity) {
  TzylList l = Filled(4100);
  l.SetItem(10, nullptr);
  l.SetItems(3000, Item(7));
  EXPECT_EQ(l.Items(3000), Item(7));
  EXPECT_EQ(l.IndexOf(Item(7)), 7);  // the first of two
  l.SetItem(7, Item(-3));
  EXPECT_EQ(l.IndexOf(Item(7)), 3000);
  EXPECT_EQ(l.IndexOf(nullptr), 10);
  EXPECT_EQ(l.IndexOf(Item(-99)), -1);
  EXPECT_EQ(l.ItemAs<char>(4099), static_cast<char*>(Item(4099)));

  const std::vector<void*> items = l.ToVector();
  // Pack keeps null items: the one at position 10 remains and no later item changes position.
  l.Pack();
  EXPECT_EQ(l.ToVector(), items);
  EXPECT_EQ(l.GetItem(10), nullptr);

  TzylList c = Filled(50);
  EXPECT_EQ(TzylList().Capacity(), 0);
  c.SetCapacity(10);
  // Capacity does not report less than the count, so a hint of 10 on 50 items gives 50. It is
  // separate from the sub-list's real capacity, which is 100 here.
  EXPECT_EQ(c.Capacity(), 50);
  c.SetCapacity(100000);
  EXPECT_EQ(c.Capacity(), 100000);
  EXPECT_EQ(ShapeOf(c), (Shape{{50, 100}}));  // the hint allocates nothing
}

TEST(TzylList, MoveLeavesTheSourceEmptyAndUsable) {
  TzylList a = Filled(2500);
  a.SetCapacity(3000);
  a.GetItem(2200);  // warm the position cache, which must travel with the items
  TzylList b(std::move(a));
  EXPECT_EQ(b.Count(), 2500);
  EXPECT_EQ(b.Capacity(), 3000);
  EXPECT_EQ(b.GetItem(2200), Item(2200));
  EXPECT_EQ(a.Count(), 0);  // NOLINT(bugprone-use-after-move)
  // The cached position must be dropped from the source, or this read could still reach an item
  // that now belongs to b.
  EXPECT_EQ(a.GetItem(2200), nullptr);
  EXPECT_EQ(a.Add(Item(1)), 0);

  TzylList c = Filled(10);
  // The ten items c held before are replaced, not merged with the incoming ones.
  c = std::move(b);
  EXPECT_EQ(c.ToVector(), Items(0, 2500));
  EXPECT_EQ(b.ListCount(), 0);  // NOLINT(bugprone-use-after-move)
}

// The bulk paths leave exactly what the item-by-item operations leave, from any starting
// shape: full, partly full, split (odd capacities), or thinned by deletes.
TEST(TzylList, BulkPathsMatchItemByItemOperations) {
  auto split = [] {
    TzylList l = Filled(2000);
    l.Insert(700, Item(-1));
    return l;
  };
  // Leaves {2000, 2000}, {450, 600}, so a bulk append must first use the 150 free slots at the
  // end.
  auto thinned = [] {
    TzylList l = Filled(2600);
    for (int i = 0; i < 150; ++i) l.Delete(2100);
    return l;
  };
  const std::vector<std::function<TzylList()>> starts = {
      [] { return TzylList(); }, [] { return Filled(50); }, [] { return Filled(2001); }, split,
      thinned};
  for (size_t s = 0; s < starts.size(); ++s) {
    for (int n : {0, 1, 99, 1000, 2500, 5000}) {
      SCOPED_TRACE(testing::Message() << "start " << s << ", n " << n);
      // Each start is a factory, so both lists begin with the same shape yet share nothing.
      TzylList one = starts[s]();
      TzylList bulk = starts[s]();
      std::vector<void*> items = Items(100000, 100000 + n);
      for (void* p : items) one.Add(p);
      bulk.AddMany(items);
      EXPECT_EQ(ShapeOf(bulk), ShapeOf(one));
      EXPECT_EQ(bulk.ToVector(), one.ToVector());
      std::vector<void*> walked;
      bulk.ForEach([&](void* p) { walked.push_back(p); });
      EXPECT_EQ(walked, one.ToVector());
    }
  }

  // Assign of the same count rewrites in place: same shape, new items, hint kept.
  TzylList l = split();
  l.SetCapacity(9000);
  std::vector<void*> items = l.ToVector();
  std::reverse(items.begin(), items.end());
  const Shape shape = ShapeOf(l);
  // Places the cached position in the second sub-list (701 to 2000), so the read after Assign
  // shows that it does not return an old item.
  l.GetItem(1500);
  l.Assign(items);
  EXPECT_EQ(ShapeOf(l), shape);
  EXPECT_EQ(l.ToVector(), items);
  EXPECT_EQ(l.GetItem(1500), items[1500]);

  // Assign of another count rebuilds as Clear and AddMany would.
  std::vector<void*> more = Items(0, 4100);
  l.Assign(more);
  EXPECT_EQ(ShapeOf(l), ShapeOf(Filled(4100)));
  EXPECT_EQ(l.ToVector(), more);
  EXPECT_EQ(l.Capacity(), 9000);
  l.Assign({});
  EXPECT_EQ(l.ListCount(), 0);
}

// A run of another list's items, within one of its sub-lists or across several (a split
// list's uneven ones too), is appended as AddMany of the same items would append it.
TEST(TzylList, AddRangeOfMatchesAddManyOfTheSameItems) {
  // After the insert the sub-lists hold 701, 1300, 2000 and 1000 items. The run {650, 100}
  // therefore crosses the boundary at 701, {0, 2001} ends exactly on one, and {4950, 51} reaches
  // the last of the 5001 items.
  TzylList split = Filled(5000);
  split.Insert(700, Item(-1));
  struct Case {
    int from, count;
  };
  for (Case c : std::initializer_list<Case>{
           {0, 0}, {0, 1}, {650, 100}, {1990, 30}, {0, 2001}, {1500, 3000}, {4950, 51}}) {
    SCOPED_TRACE(testing::Message() << "from " << c.from << ", count " << c.count);
    std::vector<void*> all = split.ToVector();
    std::vector<void*> run(all.begin() + c.from, all.begin() + c.from + c.count);
    for (int before : {0, 30}) {
      TzylList ranged = Filled(before);
      TzylList bulk = Filled(before);
      ranged.AddRangeOf(split, c.from, c.count);
      bulk.AddMany(run);
      EXPECT_EQ(ShapeOf(ranged), ShapeOf(bulk));
      EXPECT_EQ(ranged.ToVector(), bulk.ToVector());
      ExpectSound(ranged);
    }
  }
}

// Random operations against a std::vector model, concentrated around sub-list boundaries
// and mixed with sequential walks, so splits, growth past 2000, released sub-lists and the
// position cache are all exercised.
TEST(TzylList, MatchesAVectorModelUnderRandomOperations) {
  // The fixed seed makes the generator produce the same numbers on every run, so a reported step
  // can be reproduced.
  std::mt19937 rng(20240607);
  // n must be positive, as the remainder by zero is undefined. Callers add 1 to sizes that may be
  // 0 or run only when n is at least 100.
  auto below = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  TzylList l;
  std::vector<void*> model;
  int next = 0;

  auto boundaryPosition = [&] {
    // Sums the counts before a randomly picked boundary, then shifts by -2 to 2. With sub-lists of
    // 2000 and 500, picking the first boundary gives 1998 to 2002.
    int b = 0, pick = below(l.ListCount() + 1);
    for (int i = 0; i < pick && i < l.ListCount(); ++i) b += l.SubListCount(i);
    return std::clamp(b + below(5) - 2, 0, static_cast<int>(model.size()));
  };
  auto randomPosition = [&] {
    return below(3) == 0 ? boundaryPosition() : below(static_cast<int>(model.size()) + 1);
  };

  for (int step = 0; step < 60000; ++step) {
    const int op = below(100);
    const int n = static_cast<int>(model.size());
    // Short lists always take this branch, so the branches below can rely on at least 100 items.
    if (op < 30 || n < 100) {
      int at = randomPosition();
      if (below(20) == 0) at = below(2) ? -1 - below(5) : n + below(5);
      l.Insert(at, Item(next));
      // The model clamps as Insert does, because a vector iterator outside its range would be
      // undefined.
      model.insert(model.begin() + std::clamp(at, 0, n), Item(next));
      ++next;
    } else if (op < 50) {
      // randomPosition may return n, which is valid for an insert but not for a delete.
      int at = std::min(randomPosition(), n - 1);
      l.Delete(at);
      model.erase(model.begin() + at);
    } else if (op < 52) {
      // A run of deletes at one place empties whole sub-lists.
      int at = below(n), run = std::min(n - at, below(2600));
      for (int i = 0; i < run; ++i) l.Delete(at);
      model.erase(model.begin() + at, model.begin() + at + run);
    } else if (op < 54) {
      // Both positions are invalid, so the model stays unchanged and the count check after the
      // branches must still agree.
      l.Delete(below(2) ? -1 : n);
    } else if (op < 70) {
      int at = below(n);
      ASSERT_EQ(l.GetItem(at), model[at]) << "step " << step;
    } else if (op < 80) {
      int at = below(n);
      l.SetItem(at, Item(next));
      model[at] = Item(next++);
    } else if (op < 95) {
      // A cursor walk: forward or backward across a boundary.
      int at = boundaryPosition(), len = below(40), dir = below(2) ? 1 : -1;
      for (int i = 0; i < len && at >= 0 && at < n; ++i, at += dir)
        ASSERT_EQ(l.GetItem(at), model[at]) << "step " << step;
    } else if (op < 97) {
      int at = below(n);
      l.Insert(at, Item(next));
      model.insert(model.begin() + at, Item(next++));
      ASSERT_EQ(l.GetItem(at), model[at]);
      // n is the count before the insert, so at + 1 is at most n and still valid. Reading both
      // neighbours checks that lookup follows the shifted items.
      ASSERT_EQ(l.GetItem(at + 1), model[at + 1]);
    } else if (op < 98) {
      std::vector<void*> batch = Items(next, next + below(3000));
      next += static_cast<int>(batch.size());
      l.AddMany(batch);
      model.insert(model.end(), batch.begin(), batch.end());
    } else if (op < 99) {
      std::shuffle(model.begin(), model.end(), rng);
      // The shuffled model has the same count as the list, so this takes the path that rewrites in
      // place and keeps whatever uneven shape has built up.
      l.Assign(model);
    } else if (n > 12000) {
      l.Clear();
      model.clear();
    }
    ASSERT_EQ(l.Count(), static_cast<int>(model.size()));
    // The full comparison costs time proportional to the list, so it runs every 500 steps, while
    // the count is checked at each one.
    if (step % 500 == 0) {
      ExpectSound(l);
      ASSERT_EQ(l.ToVector(), model) << "step " << step;
      for (int i = 0; i < l.Count(); i += 997)
        ASSERT_EQ(
            l.IndexOf(model[i]),
            static_cast<int>(std::find(model.begin(), model.end(), model[i]) - model.begin()));
    }
  }
  ExpectSound(l);
  for (int i = 0; i < l.Count(); ++i) ASSERT_EQ(l.GetItem(i), model[i]) << i;
  // Walking backwards enters each sub-list from its end, which the forward walk does not cover.
  for (int i = l.Count() - 1; i >= 0; --i) ASSERT_EQ(l.GetItem(i), model[i]) << i;
}

}  // namespace
