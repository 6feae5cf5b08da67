// Reading any shown row for a view without moving the cursor, and jumping to a row.
#include "TableFixture.h"

namespace {
// The Qty of the row's record, read under the override as a view does.
int ViewQty(TzylMemTable& t, intptr_t row) {
  PzylRecord rec = t.ViewRecord(row);
  if (!rec) return -1;
  TzylOverrideRecordScope scope(t, rec);
  return t.FieldByName("Qty")->AsInteger();
}
}  // namespace

TEST_F(TableTest, ViewRecordReadsRowsWithoutMovingTheCursor) {
  TzylMemTable t;
  DefineFields(t);
  auto* twice = new TIntegerField(&t);
  twice->SetFieldName("Twice");
  twice->SetFieldKind(fkCalculated);
  t.CreateTable();
  twice->SetDataSet(&t);
  t.SetOnCalcFields([&](TDataSet*) { twice->SetAsInteger(t.FieldByName("Qty")->AsInteger() * 2); });
  t.Open();
  for (int i = 1; i <= 20; ++i) AddRow(t, "n" + std::to_string(i), i, i);
  t.SetRecNo(3);
  EXPECT_EQ(ViewQty(t, 0), 1);
  EXPECT_EQ(ViewQty(t, 19), 20);
  {
    TzylOverrideRecordScope scope(t, t.ViewRecord(11));
    EXPECT_EQ(twice->AsInteger(), 24);  // calculated for the row read
  }
  EXPECT_EQ(ViewQty(t, 20), -1);
  EXPECT_EQ(ViewQty(t, -1), -1);
  EXPECT_EQ(t.RecNo(), 3);
  EXPECT_EQ(t.FieldByName("Qty")->AsInteger(), 3);
  EXPECT_EQ(twice->AsInteger(), 6);
  EXPECT_EQ(t.CursorRow(), 2);
}

TEST_F(TableTest, ViewRowsOfAFilteredTableFollowChanges) {
  auto t = OpenTable();
  for (int i = 1; i <= 30; ++i) AddRow(*t, "n" + std::to_string(i), i, i);
  t->SetFilter("Qty > 10 and Qty <= 20");
  t->SetFiltered(true);
  int scrolls = 0;
  t->SetAfterScroll([&](TDataSet*) { ++scrolls; });
  // Rows read out of order and again give the same records.
  for (intptr_t row : {9, 0, 4, 5, 4, 9}) EXPECT_EQ(ViewQty(*t, row), 11 + row);
  EXPECT_EQ(ViewQty(*t, 10), -1);
  ASSERT_TRUE(t->GotoRow(6));
  EXPECT_EQ(scrolls, 1);
  EXPECT_EQ(t->FieldByName("Qty")->AsInteger(), 17);
  EXPECT_EQ(t->CursorRow(), 6);
  t->Next();
  EXPECT_EQ(t->CursorRow(), 7);
  EXPECT_FALSE(t->GotoRow(10));
  EXPECT_EQ(t->FieldByName("Qty")->AsInteger(), 18);
  // A delete shifts the rows after it; the view's walk must not keep stale positions.
  EXPECT_EQ(ViewQty(*t, 8), 19);
  t->GotoRow(1);
  t->Delete();
  EXPECT_EQ(ViewQty(*t, 8), 20);
  EXPECT_EQ(ViewQty(*t, 1), 13);
}

TEST_F(TableTest, GotoRowPostsAPendingEdit) {
  auto t = OpenTable({{"a", 1, 1}, {"b", 2, 2}, {"c", 3, 3}});
  t->First();
  t->Edit();
  t->FieldByName("Name")->SetAsString("A");
  ASSERT_TRUE(t->GotoRow(2));
  EXPECT_EQ(t->State(), dsBrowse);
  EXPECT_EQ(t->FieldByName("Name")->AsString(), "c");
  t->First();
  EXPECT_EQ(t->FieldByName("Name")->AsString(), "A");
}
