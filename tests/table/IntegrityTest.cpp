// The integrity check names each kind of damage: every row breaks one invariant of a sound
// table by hand, expects the sentence that reports it, and repairs the damage again.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/Integrity.h"
#include "table/zylMemTable.h"

namespace {

// ID, Name; five records; a sorted index "ByName" and a filtered index "Big" (ID > 2).
class IntegrityTest : public ::testing::Test {
 protected:
  // The names run against the ids: ID 1 gets "e" and ID 5 gets "a". "ByName" therefore lists the
  // stored records 4, 3, 2, 1, 0, and "Big" holds the three at positions 2, 3 and 4. The cases
  // below count on these positions.
  void SetUp() override {
    t.FieldDefs().Add("ID", ftInteger);
    t.FieldDefs().Add("Name", ftString, 20);
    t.Open();
    for (int i = 1; i <= 5; ++i) t.AppendRecord({i, std::string(1, static_cast<char>('f' - i))});
    t.AddIndex("ByName", "Name", {});
    t.AddFilteredIndex("Big", "ID", {}, "ID > 2", {}, nullptr);
  }
  // Hands out the index's own list, so a change made through it goes past the upkeep the table
  // does when records change.
  TzylList& Refs(const char* index) { return t.GetIndexByName(index)->References(); }
  // Doing the same swap twice restores the order, which is why one case uses it both to break and
  // to repair.
  void Swap(const char* index, int32_t a, int32_t b) {
    void* first = Refs(index).GetItem(a);
    Refs(index).SetItem(a, Refs(index).GetItem(b));
    Refs(index).SetItem(b, first);
  }
  PzylRecord Stored(int i) { return t.Common()->RecordAt(i); }

  TzylMemTable t;
};

// Repair must undo Break exactly, because all cases run on the same table and the next one starts
// from what this one leaves.
struct TDamage {
  const char* What;
  std::function<void()> Break;
  std::function<void()> Repair;
  const char* Reported;  // a part of the sentence that must be reported
};

}  // namespace

TEST_F(IntegrityTest, EachBrokenInvariantIsNamed) {
  ASSERT_TRUE(IsIntact(t));
  // These carry what a Break takes out or overwrites to the Repair of the same case. Both lambdas
  // hold them by reference, so they must outlive the loop.
  void* saved = nullptr;
  intptr_t savedID = 0;
  const TDamage cases[] = {
      {"a record missing from an index",
       [&] {
         // The first entry of "ByName" is the record named "a", stored at position 4, which is the
         // number the expected sentence gives. It has to go back to position 0 to keep the index
         // sorted.
         saved = Refs("ByName").GetItem(0);
         Refs("ByName").Delete(0);
       },
       [&] { Refs("ByName").Insert(0, saved); }, "Index 'ByName' of table '' misses record 4."},
      {"a record listed twice", [&] { Refs("ByName").Add(Stored(0)); },
       [&] { Refs("ByName").Delete(5); }, "lists record 0 twice"},
      {"an index out of order", [&] { Swap("ByName", 1, 3); }, [&] { Swap("ByName", 1, 3); },
       "Index 'ByName' of table '' is out of order at position"},
      {"a filtered index holding a record its filter refuses", [&] { Refs("Big").Add(Stored(0)); },
       [&] { Refs("Big").Delete(3); },
       "Index 'Big' of table '' holds record 0, which its range, filter or status set refuses."},
      {"a count that disagrees", [&] { Refs("Big").Add(Stored(0)); },
       [&] { Refs("Big").Delete(3); }, "holds 4 records where 3 belong"},
      {"a reference to no stored record", [&] { Refs("Big").Add(&savedID); },
       [&] { Refs("Big").Delete(3); },
       "Index 'Big' of table '' refers at position 3 to no stored record."},
      {"a record at the wrong position", [&] { savedID = std::exchange(Stored(2)->RecordID, 7); },
       [&] { Stored(2)->RecordID = savedID; }, "The record at position 2 says its record id is 7."},
      {"a unique id given twice",
       [&] { savedID = std::exchange(Stored(2)->UniqueRecordID, Stored(1)->UniqueRecordID); },
       [&] { Stored(2)->UniqueRecordID = savedID; }, "Unique id 1 is given to two records."},
      {"a version chain that loops into the store",
       [&] { Stored(1)->PrevRecordVersion = Stored(1); },
       [&] { Stored(1)->PrevRecordVersion = nullptr; },
       "The version chain of record 1 reaches a stored record."},
  };
  // One damage can break several rules: adding record 0 to "Big" violates both its filter and its
  // count. So the expected text may be in any of the reported sentences.
  for (const TDamage& c : cases) {
    SCOPED_TRACE(c.What);
    c.Break();
    // The findings are collected before the repair and judged after it, so a missing sentence does
    // not leave the damage in place for the next case.
    const std::vector<std::string> broken = t.CheckIntegrity();
    c.Repair();
    bool named = false;
    for (const std::string& line : broken)
      named = named || line.find(c.Reported) != std::string::npos;
    EXPECT_TRUE(named) << ::testing::PrintToString(broken);
    // This check ends the test when a repair fails, since later cases would then report damage
    // that is not their own.
    ASSERT_TRUE(IsIntact(t));
  }
}

TEST(Integrity, SeesEveryTableOfTheStore) {
  TzylMemTable t;
  TzylMemTable other;
  t.FieldDefs().Add("ID", ftInteger);
  t.FieldDefs().Add("Name", ftString, 20);
  // A new table allows one table on its store, so the limit is raised to make room for the second.
  t.SetAttachMaxCount(2);
  t.Open();
  for (int i = 1; i <= 3; ++i) t.AppendRecord({i, "x"});
  other.SetName("Other");
  other.SetAttachedTo(&t);
  other.Open();
  // All names are equal, so ID decides the order and the entry at position 1 is the record stored
  // at position 1. That is the number expected in the sentence.
  other.SetIndexFieldNames("Name;ID");
  ASSERT_TRUE(IsIntact(other));
  void* gone = other.CurIndex()->References().GetItem(1);
  other.CurIndex()->References().Delete(1);
  // The damage is in the index of the attached table, but the question goes to the table that owns
  // the store; the sentence must name the other table.
  const std::vector<std::string> broken = t.CheckIntegrity();
  other.CurIndex()->References().Insert(1, gone);
  ASSERT_FALSE(broken.empty());
  EXPECT_EQ(broken[0], "Index '__MT__DEFAULT_' of table 'Other' misses record 1.");
  EXPECT_TRUE(t.CheckStoreIntegrity().empty());
  EXPECT_TRUE(IsIntact(t));
}
