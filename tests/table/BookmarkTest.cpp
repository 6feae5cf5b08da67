/*
 * Checks how a memory table remembers, moves and shares record positions. The bookmark tests take
 * a bookmark on the current record, change the table, then ask BookmarkValid and CompareBookmarks
 * about it. The last two tests work by row: MoveRecord and CopyRecord rearrange the stored rows,
 * and GotoCurrent finds one table's record in another that is attached to it and sorted
 * differently.
 */
#include "TableFixture.h"

using Names = std::vector<std::string>;

TEST_F(TableTest, BookmarksReturnToTheirRecord) {
  auto t = OpenTable({{"a", 1, 0}, {"b", 2, 0}, {"c", 3, 0}});
  t->SetRecNo(2);
  TBookmark b = t->GetBookmark();
  ASSERT_EQ(b.size(), 24u);
  EXPECT_TRUE(t->BookmarkValid(b));
  t->First();
  t->GotoBookmark(b);
  EXPECT_EQ(t->FieldByName("Name")->AsString(), "b");
  TBookmark first;
  t->First();
  first = t->GetBookmark();
  EXPECT_EQ(t->CompareBookmarks(first, b), -1);
  EXPECT_EQ(t->CompareBookmarks(b, first), 1);
  EXPECT_EQ(t->CompareBookmarks(b, b), 0);
}

TEST_F(TableTest, BookmarkInvalidAfterEmptyingOrDeleting) {
  auto t = OpenTable({{"a", 1, 0}, {"b", 2, 0}});
  t->SetRecNo(2);
  TBookmark b = t->GetBookmark();
  t->Delete();
  EXPECT_FALSE(t->BookmarkValid(b));
  // A bookmark to a deleted record has no order: even against itself it gives 2, not 0.
  EXPECT_EQ(t->CompareBookmarks(b, b), 2);
  t->First();
  TBookmark a = t->GetBookmark();
  t->EmptyTable();
  AddRow(*t, "again", 1, 0);
  EXPECT_FALSE(t->BookmarkValid(a));
}

TEST_F(TableTest, BookmarkToVersionedDeleteIsInvalid) {
  auto t = OpenTable({{"a", 1, 0}, {"b", 2, 0}});
  t->SetEnableVersioning(true);
  t->First();
  TBookmark b = t->GetBookmark();
  t->Delete();
  EXPECT_FALSE(t->BookmarkValid(b));
  EXPECT_EQ(t->RecordCount(), 1);
}

TEST_F(TableTest, MoveAndCopyRecordsInRowOrder) {
  auto t = OpenTable({{"1", 1, 0}, {"2", 2, 0}, {"3", 3, 0}});
  EXPECT_TRUE(t->MoveRecord(1, 3));
  t->Refresh();
  EXPECT_EQ(Walk(*t), (Names{"2", "3", "1"}));
  EXPECT_FALSE(t->MoveRecord(1, 1));
  EXPECT_FALSE(t->MoveRecord(0, 2));
  // The rows now stand as 2, 3, 1, so row 2 is "3"; the target -1 puts its copy at the end.
  EXPECT_TRUE(t->CopyRecord(2, -1));
  t->Refresh();
  EXPECT_EQ(Walk(*t), (Names{"2", "3", "1", "3"}));
  t->Last();
  EXPECT_EQ(t->FieldByName("ID")->AsInteger(), 3);
  t->SetIndexFieldNames("Name");
  EXPECT_FALSE(t->MoveRecord(1, 2));
}

TEST_F(TableTest, GotoCurrentFollowsAnotherTableOfTheStore) {
  TzylMemTable t, other;
  DefineFields(t);
  other.SetAttachedTo(&t);
  t.Open();
  for (const char* n : {"c", "a", "b"}) AddRow(t, n, 1, 0);
  other.Open();
  other.SetIndexFieldNames("Name");
  t.First();
  other.GotoCurrent(&t);
  EXPECT_EQ(other.FieldByName("Name")->AsString(), "c");
  t.SetRecNo(2);
  other.GotoCurrent(&t);
  EXPECT_EQ(other.FieldByName("Name")->AsString(), "a");
  // Record 2 of the stored order c, a, b is "a", which comes first by Name.
  EXPECT_EQ(other.RecNo(), 1);
}
