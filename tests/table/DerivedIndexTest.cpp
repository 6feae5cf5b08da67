// Indexes built on a filtered index, and searches that go through an index other than the
// current one: each shows and finds exactly the records of the view it stands for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Integrity.h"
#include "table/zylMemTable.h"

namespace {

// Owner, Key, Name; records of owners 1 and 2; a filtered index "Mine" (owner 1).
class DerivedIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t.FieldDefs().Add("Owner", ftInteger);
    t.FieldDefs().Add("Key", ftInteger);
    t.FieldDefs().Add("Name", ftString, 20);
    t.Open();
    for (int k = 1; k <= 8; ++k) t.AppendRecord({k % 2 + 1, k, std::string(1, 'a' + k)});
    t.AddFilteredIndex("Mine", "Owner", {}, "Owner = 1", {}, nullptr);
  }
  std::vector<int> Keys() {
    std::vector<int> out;
    for (t.First(); !t.Eof(); t.Next()) out.push_back(t.FieldByName("Key")->AsInteger());
    return out;
  }

  TzylMemTable t;
};

}  // namespace

TEST_F(DerivedIndexTest, KeepsToTheRecordsOfItsFilteredBaseThroughPosts) {
  t.SetIndexName("Mine");
  t.SetIndexFieldNames("Key:D");  // built on "Mine"
  EXPECT_EQ(Keys(), (std::vector<int>{8, 6, 4, 2}));
  t.AppendRecord({2, 20, "x"});  // not owner 1: not in "Mine", so not in the view
  t.AppendRecord({1, 10, "y"});
  EXPECT_TRUE(IsIntact(t));
  EXPECT_EQ(Keys(), (std::vector<int>{10, 8, 6, 4, 2}));
  // An edit that keeps the view's key but leaves the filtered base leaves the view too.
  ASSERT_TRUE(t.Locate("Key", 6, {}));
  t.Edit();
  t.FieldByName("Owner")->SetAsInteger(2);
  t.Post();
  EXPECT_TRUE(IsIntact(t));
  EXPECT_EQ(Keys(), (std::vector<int>{10, 8, 4, 2}));
}

TEST_F(DerivedIndexTest, ASearchThroughANarrowerIndexFindsEveryRecordOfTheView) {
  // A key index built on "Mine" stays in the collection when another index becomes current.
  t.AddIndex("ByName", "Name", {});
  t.SetIndexName("Mine");
  t.SetIndexFieldNames("Key");
  t.SetIndexName("ByName");
  ASSERT_EQ(t.RecordCount(), 8);
  for (int k = 1; k <= 8; ++k) {
    SCOPED_TRACE(k);
    ASSERT_TRUE(t.Locate("Key", k, {}));  // owner 2 too, and beyond the narrower index's count
    EXPECT_EQ(t.FieldByName("Key")->AsInteger(), k);
  }
}

TEST_F(DerivedIndexTest, ASearchInAFilteredViewFindsOnlyItsRecords) {
  t.AddIndex("ByKey", "Key", {});
  t.SetIndexName("Mine");
  EXPECT_TRUE(t.Locate("Key", 8, {}));
  EXPECT_FALSE(t.Locate("Key", 7, {}));
}
