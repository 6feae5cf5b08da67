// The versioning steps of posts and deletes, transactions and checkpoints.
#include "TableFixture.h"

namespace {
class VersionTest : public TableTest {
 protected:
  std::unique_ptr<TzylMemTable> Versioned(TzylVersioningMode mode) {
    auto t = OpenTable({{"a", 1, 0}, {"b", 2, 0}});
    t->SetVersioningMode(mode);
    t->SetEnableVersioning(true);
    t->CheckPoint();
    return t;
  }
  void EditQty(TzylMemTable& t, int qty) {
    t.Edit();
    t.FieldByName("Qty")->SetAsInteger(qty);
    t.Post();
    EXPECT_TRUE(IsIntact(t));
  }
};
}  // namespace

TEST_F(VersionTest, VersionsKeptByMode) {
  auto one = Versioned(mtvm1SinceCheckPoint);
  one->First();
  for (int q : {10, 11, 12}) EditQty(*one, q);
  EXPECT_EQ(one->GetVersionCount(), 2);
  EXPECT_EQ(one->GetVersionFieldData(one->FieldByName("Qty"), 1).AsInteger(), 1);
  EXPECT_EQ(one->FieldByName("Qty")->OldValue().AsInteger(), 1);
  EXPECT_EQ(one->UpdateStatus(), usModified);

  auto all = Versioned(mtvmAllSinceCheckPoint);
  all->First();
  for (int q : {10, 11, 12}) EditQty(*all, q);
  EXPECT_EQ(all->GetVersionCount(), 4);
  EXPECT_EQ(all->GetVersionFieldData(all->FieldByName("Qty"), 2).AsInteger(), 10);
  // Beyond the oldest version: the oldest one.
  EXPECT_EQ(all->GetVersionFieldData(all->FieldByName("Qty"), 9).AsInteger(), 1);
  EXPECT_EQ(all->GetVersionStatus(9), usUnmodified);
}

TEST_F(VersionTest, InsertedRecordsStayInsertedUntilANewLevel) {
  auto t = Versioned(mtvmAllSinceCheckPoint);
  AddRow(*t, "new", 5, 0);
  EditQty(*t, 6);
  EXPECT_EQ(t->UpdateStatus(), usInserted);
  t->StartTransaction();
  EditQty(*t, 7);
  EXPECT_EQ(t->UpdateStatus(), usModified);
  t->Rollback();
  EXPECT_TRUE(IsIntact(*t));
  t->Last();
  EXPECT_EQ(t->FieldByName("Qty")->AsInteger(), 6);
  EXPECT_EQ(t->UpdateStatus(), usInserted);
}

TEST_F(VersionTest, DeletesAreKeptUntilACheckpoint) {
  auto t = Versioned(mtvm1SinceCheckPoint);
  t->First();
  t->Delete();
  EXPECT_TRUE(IsIntact(*t));
  EXPECT_EQ(t->RecordCount(), 1);
  EXPECT_EQ(t->Common()->DeletedCount(), 1);
  EXPECT_EQ(t->Common()->RecordAt(0)->UpdateStatus, usDeleted);
  t->SetStatusFilter({usDeleted});
  EXPECT_EQ(t->RecordCount(), 0);  // the current index does not hold deleted records
  t->SetStatusFilter({});
  t->CheckPoint();
  EXPECT_TRUE(IsIntact(*t));
  EXPECT_EQ(t->Common()->RecordAt(0), nullptr);
  EXPECT_EQ(t->Common()->DeletedCount(), 0);
  EXPECT_TRUE(t->IsDataModified());  // a deleted record was purged
  t->CheckPoint();
  EXPECT_FALSE(t->IsDataModified());
  t->CheckPoint(false, true);
  EXPECT_TRUE(IsIntact(*t));
  t->First();
  EXPECT_EQ(t->UpdateStatus(), usInserted);
  EXPECT_TRUE(t->IsDataModified());
}

TEST_F(VersionTest, NestedTransactions) {
  auto t = Versioned(mtvmAllSinceCheckPoint);
  t->First();
  t->StartTransaction();
  EditQty(*t, 100);
  t->StartTransaction();
  EditQty(*t, 200);
  AddRow(*t, "inner", 9, 0);
  EXPECT_EQ(t->TransactionLevel(), 2);
  t->Commit();  // the inner changes become changes of the outer transaction
  EXPECT_TRUE(IsIntact(*t));
  EXPECT_EQ(t->TransactionLevel(), 1);
  EXPECT_EQ(t->RecordCount(), 3);
  t->Rollback();  // undoes both
  EXPECT_TRUE(IsIntact(*t));
  EXPECT_EQ(t->TransactionLevel(), 0);
  EXPECT_EQ(Walk(*t), (std::vector<std::string>{"a", "b"}));
  t->First();
  EXPECT_EQ(t->FieldByName("Qty")->AsInteger(), 1);
  // The slot of the rolled-back insert is reused by the next append.
  AddRow(*t, "again", 1, 0);
  EXPECT_EQ(t->RecordID(), 2);
}

TEST_F(VersionTest, TransactionsNeedMultiversionVersioning) {
  auto t = Versioned(mtvm1SinceCheckPoint);
  try {
    t->StartTransaction();
    FAIL();
  } catch (const EMemTableError& e) {
    EXPECT_EQ(e.Message(), "Transactioning requires multiversion versioning.");
  }
  t->Commit();  // nothing to commit: no error
  t->Rollback();
}

TEST_F(VersionTest, UndoOneRecord) {
  auto t = Versioned(mtvm1SinceCheckPoint);
  t->First();
  EditQty(*t, 42);
  t->Undo();
  EXPECT_TRUE(IsIntact(*t));
  // The older version takes the record's place in the store and is put into every
  // index again (in row order: at the end).
  ASSERT_TRUE(t->Locate("Name", "a", {}));
  EXPECT_EQ(t->FieldByName("Qty")->AsInteger(), 1);
  EXPECT_EQ(t->UpdateStatus(), usUnmodified);
  EXPECT_EQ(t->GetVersionCount(), 1);
}

TEST_F(VersionTest, VersionCountAndStatusEdits) {
  auto t = Versioned(mtvm1SinceCheckPoint);
  t->First();
  // Versions are added to the stored record; the buffer sees them once refetched.
  t->SetVersionCount(3, true);
  EXPECT_TRUE(IsIntact(*t));
  t->Refresh();
  EXPECT_EQ(t->GetVersionCount(), 3);
  t->SetVersionCount(2, true);  // never shortens
  t->Refresh();
  EXPECT_EQ(t->GetVersionCount(), 3);
  EXPECT_EQ(t->SetVersionStatus(1, usModified), usUnmodified);
  t->Refresh();
  EXPECT_EQ(t->GetVersionStatus(1), usModified);
  t->Close();
  EXPECT_THROW(t->GetVersionCount(), EMemTableError);
}

TEST_F(VersionTest, EditOfAnotherTableSurvivesACheckpoint) {
  TzylMemTable owner, other;
  DefineFields(owner);
  other.SetAttachedTo(&owner);
  owner.Open();
  AddRow(owner, "a", 1, 0);
  owner.SetVersioningMode(mtvmAllSinceCheckPoint);
  owner.SetEnableVersioning(true);
  owner.First();
  EditQty(owner, 2);  // the record now has an older version
  other.Open();
  other.First();
  other.Edit();        // its buffer names that version
  owner.CheckPoint();  // which the checkpoint frees
  other.FieldByName("Qty")->SetAsInteger(3);
  other.Post();
  EXPECT_TRUE(IsIntact(owner));
  other.First();
  EXPECT_EQ(other.FieldByName("Qty")->AsInteger(), 3);
  EXPECT_EQ(other.GetVersionCount(), 2);
}
