#include <gtest/gtest.h>

#include "table/zylMemTable.h"

using Names = std::vector<std::string>;

namespace {
class IndexManagement : public ::testing::Test {
 protected:
  void SetUp() override {
    t.FieldDefs().Add("A", ftInteger);
    t.FieldDefs().Add("B", ftString, 10);
    t.Open();
    int a[] = {2, 1, 2, 1, 3};
    const char* b[] = {"x", "z", "y", "w", "v"};
    for (int i = 0; i < 5; ++i) t.AppendRecord({a[i], b[i]});
  }
  Names Walk() {
    Names out;
    t.First();
    while (!t.Eof()) {
      out.push_back(t.FieldByName("A")->AsString() + t.FieldByName("B")->AsString());
      t.Next();
    }
    return out;
  }
  TzylMemTable t;
};
}  // namespace

TEST_F(IndexManagement, DefaultIndexesChainAndUnwind) {
  t.SetIndexFieldNames("B");
  EXPECT_EQ(Walk(), (Names{"3v", "1w", "2x", "2y", "1z"}));
  t.SetIndexFieldNames("A");
  // Equal A values keep the order of the index on B underneath.
  EXPECT_EQ(Walk(), (Names{"1w", "1z", "2x", "2y", "3v"}));
  t.SetIndexFieldNames("");
  EXPECT_EQ(t.IndexFieldNames(), "B");
  EXPECT_EQ(Walk(), (Names{"3v", "1w", "2x", "2y", "1z"}));
  t.SetIndexFieldNames("");
  EXPECT_EQ(t.IndexFieldNames(), "");
  EXPECT_EQ(Walk(), (Names{"2x", "1z", "2y", "1w", "3v"}));
}

TEST_F(IndexManagement, UserIndexesAndTheirNames) {
  t.AddIndex("ByB", "B", {ixDescending});
  t.SetIndexFieldNames("B");  // the field text of the user index: no default index
  EXPECT_EQ(t.CurIndex()->Name(), "ByB");
  EXPECT_EQ(Walk(), (Names{"1z", "2y", "2x", "1w", "3v"}));
  t.SetIndexFieldNames(" B");  // differs in blanks: a default index
  EXPECT_EQ(t.CurIndex()->Name(), "__MT__DEFAULT_");
  t.UpdateIndexes();
  EXPECT_EQ(t.IndexFieldNames(), "");
  t.SetIndexName("byb");
  EXPECT_EQ(t.CurIndex()->Name(), "ByB");
  t.DeleteIndex("ByB");
  EXPECT_EQ(t.GetIndexByName("ByB"), nullptr);
  EXPECT_TRUE(t.CurIndex()->IsRowOrder());
}

TEST_F(IndexManagement, UniqueIndexRefusesDuplicates) {
  EXPECT_THROW(t.AddIndex("UA", "A", {ixUnique}), EMemTableDupKey);
  EXPECT_EQ(t.IndexDefs().Count(), 0);
  t.AddIndex("UB", "B", {ixUnique});
  t.Append();
  t.FieldByName("B")->SetAsString("x");
  try {
    t.Post();
    FAIL();
  } catch (const EMemTableDupKey& e) {
    EXPECT_EQ(e.Message(), "UB : Duplicate index value. Operation aborted.");
  }
  EXPECT_EQ(t.State(), dsInsert);
  t.FieldByName("B")->SetAsString("new");
  t.Post();
  EXPECT_EQ(t.RecordCount(), 6);
  // Editing a record without changing its key is no duplicate of itself.
  t.First();
  t.Edit();
  t.FieldByName("A")->SetAsInteger(9);
  t.Post();
}

TEST_F(IndexManagement, EditsAndDeletesReachEveryIndex) {
  t.AddIndex("ByA", "A", {});
  t.SetIndexFieldNames("B");
  t.First();  // 3v
  t.Edit();
  t.FieldByName("B")->SetAsString("zz");
  t.FieldByName("A")->SetAsInteger(0);
  t.Post();
  EXPECT_EQ(Walk(), (Names{"1w", "2x", "2y", "1z", "0zz"}));
  t.SetIndexName("ByA");
  EXPECT_EQ(Walk().front(), "0zz");
  t.First();
  t.Delete();
  t.SetIndexFieldNames("");
  EXPECT_EQ(Walk(), (Names{"2x", "1z", "2y", "1w"}));
}

TEST_F(IndexManagement, DisabledMaintenanceMarksDirty) {
  TzylIndex* byA = t.AddIndex("ByA", "A", {});
  t.SetEnableIndexes(false);
  t.AppendRecord({0, "a"});
  EXPECT_TRUE(byA->IsDirty());
  t.SetEnableIndexes(true);
  t.SetIndexName("ByA");
  EXPECT_EQ(Walk().front(), "0a");
}

TEST_F(IndexManagement, SortAndUpdateIndexes) {
  t.SetSortFields("B:D");
  t.SortDefault();
  EXPECT_EQ(Walk().front(), "1z");
  t.UpdateIndexes();
  EXPECT_EQ(t.CurIndex()->Name(), "__MT__DEFSORT_");
  t.SortOn("A;B", {});
  EXPECT_EQ(Walk(), (Names{"1w", "1z", "2x", "2y", "3v"}));
}

TEST(AttachedTables, SeeEveryChange) {
  TzylMemTable owner, other;
  owner.FieldDefs().Add("A", ftInteger);
  owner.FieldDefs().Add("B", ftString, 10);
  other.SetAttachedTo(&owner);  // while the owner is closed: the table list grows
  owner.Open();
  for (int i = 0; i < 5; ++i) owner.AppendRecord({i, std::string(1, static_cast<char>('e' - i))});
  other.Open();
  other.SetIndexFieldNames("B");
  owner.AppendRecord({5, "a"});
  other.First();
  EXPECT_EQ(other.FieldByName("B")->AsString(), "a");
  EXPECT_EQ(other.RecordCount(), 6);
  other.Edit();
  other.FieldByName("A")->SetAsInteger(50);
  other.Post();
  owner.Last();
  EXPECT_EQ(owner.FieldByName("A")->AsInteger(), 50);
  EXPECT_THROW(other.SetAttachedTo(&other), EMemTableError);
  TzylMemTable third;
  EXPECT_THROW(third.SetAttachedTo(&other), EMemTableError);
  // A third table cannot join while the store's tables are open and no slot is free.
  TzylMemTable late;
  EXPECT_THROW(late.SetAttachedTo(&owner), EMemTableError);
  // Closing the attached table keeps the records; closing the owner closes both.
  other.Close();
  EXPECT_EQ(owner.RecordCount(), 6);
  other.Open();
  owner.Close();
  EXPECT_FALSE(other.Active());
  // Detaching leaves the table closed with an empty store of its own.
  other.SetAttachedTo(nullptr);
  EXPECT_EQ(other.AttachedTo(), nullptr);
  EXPECT_NE(other.Common(), owner.Common());
}

// Clearing the index name or field names leaves a user's index in place: it still guards
// its unique keys and can be selected again by name.
TEST_F(IndexManagement, ClearingTheIndexNameKeepsUserIndexes) {
  t.AddIndex("UniqueB", "B", {ixUnique});
  t.IndexDefs().Add("ByA", "A", {});
  t.UpdateIndexes();
  using Clear = void (TzylMemTable::*)(const std::string&);
  for (auto [name, clear] : {std::pair<std::string, Clear>{"UniqueB", &TzylMemTable::SetIndexName},
                             {"UniqueB", &TzylMemTable::SetIndexFieldNames},
                             {"ByA", &TzylMemTable::SetIndexName}}) {
    SCOPED_TRACE(name);
    t.SetIndexName(name);
    EXPECT_EQ(t.CurIndex()->Name(), name);
    (t.*clear)("");
    EXPECT_TRUE(t.CurIndex()->IsRowOrder());
    EXPECT_EQ(t.IndexName(), "");
    ASSERT_NE(t.GetIndexByName(name), nullptr);
    t.SetIndexName(name);
    EXPECT_EQ(t.IndexName(), name);
    EXPECT_EQ(t.CurIndex()->Name(), name);
    EXPECT_EQ(t.CurIndex()->Count(), 5);
    t.SetIndexName("");
  }
  EXPECT_THROW(t.AppendRecord({9, "x"}), EMemTableDupKey);
  EXPECT_EQ(t.RecordCount(), 5);
}
