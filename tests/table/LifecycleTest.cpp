/*
 * Checks a table's settings and its passage through opening, emptying, resetting, packing and
 * locking. Most tests take an open table from the fixture, change one setting or call one
 * operation, and then read back records, counters or definitions. Event handlers count into local
 * variables, which shows whether a notification came through. Some steps depend on order:
 * Standalone can change only while the table is closed, and calls that suppress events need as
 * many calls to allow them again.
 */
#include "TableFixture.h"

TEST_F(TableTest, DefaultsOfANewTable) {
  TzylMemTable t;
  EXPECT_TRUE(t.DesignActivation());
  EXPECT_TRUE(t.AttachedAutoRefresh());
  EXPECT_EQ(t.AttachMaxCount(), 1);
  EXPECT_EQ(t.AutoIncMinValue(), 0);
  EXPECT_TRUE(t.EnableIndexes());
  EXPECT_FALSE(t.AutoAddIndexes());
  EXPECT_FALSE(t.AutoReposition());
  EXPECT_FALSE(t.RecalcOnIndex());
  EXPECT_TRUE(t.RecalcOnFetch());
  EXPECT_EQ(t.Performance(), mtpfFast);
  EXPECT_FALSE(t.Standalone());
  EXPECT_EQ(t.ProgressFlags(), (TzylProgressCodes{mtpcLoad, mtpcSave, mtpcCopy}));
  EXPECT_EQ(t.VersioningMode(), mtvm1SinceCheckPoint);
  EXPECT_FALSE(t.EnableVersioning());
  EXPECT_EQ(t.LocaleID(), 1024);
  EXPECT_EQ(t.TableState(), mtstBrowse);
  EXPECT_EQ(t.Indexes()->Count(), 1);
  EXPECT_EQ(t.CurIndex()->Name(), "__MT__ROWORDER_");
  EXPECT_EQ(t.Version().rfind("7.95.00 ", 0), 0u);
}

TEST_F(TableTest, ProgressFollowsTheFlags) {
  std::vector<std::pair<int, TzylProgressCode>> seen;  // outlives the table
  auto t = OpenTable({{"a", 1, 0}});
  t->SetOnProgress(
      [&](TDataSet*, int pct, TzylProgressCode code) { seen.emplace_back(pct, code); });
  t->SetProgressFlags({});
  t->EmptyTable();
  EXPECT_TRUE(seen.empty());
  // The table was emptied above, so it gets a record again before the second run. With the flag
  // set, emptying reports exactly its start at 0 and its end at 100.
  AddRow(*t, "a", 1, 0);
  t->SetProgressFlags({mtpcEmpty});
  t->EmptyTable();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], std::make_pair(0, mtpcEmpty));
  EXPECT_EQ(seen[1], std::make_pair(100, mtpcEmpty));
}

TEST_F(TableTest, EventsCanBeSuppressedAndNest) {
  int beforePost = 0, newRecord = 0;
  auto t = OpenTable();
  t->SetBeforePost([&](TDataSet*) { ++beforePost; });
  t->SetOnNewRecord([&](TDataSet*) { ++newRecord; });
  // Two calls need two releases, so the row added after the first EnableEvents must still raise
  // nothing.
  t->DisableEvents();
  t->DisableEvents();
  AddRow(*t, "quiet", 1, 0);
  t->EnableEvents();
  AddRow(*t, "still quiet", 1, 0);
  EXPECT_EQ(beforePost, 0);
  // The counter starts at 0, so the second quiet row has ID 1: numbers are given even while events
  // are off.
  EXPECT_EQ(t->FieldByName("ID")->AsInteger(), 1);  // the counter still runs
  t->EnableEvents();
  // If the surplus call were counted, the nesting would be out of step; the single event for the
  // next row shows that it has no effect.
  t->EnableEvents();  // never below zero
  AddRow(*t, "loud", 1, 0);
  EXPECT_EQ(beforePost, 1);
  EXPECT_EQ(newRecord, 1);
}

TEST_F(TableTest, ResetClearsStructure) {
  auto t = OpenTable({{"a", 1, 0}});
  t->AddIndex("ByName", "Name", {});
  t->SetIndexFieldNames("Qty");
  t->Reset();
  EXPECT_FALSE(t->Active());
  EXPECT_EQ(t->FieldCount(), 0);
  EXPECT_EQ(t->FieldDefs().Count(), 0);
  EXPECT_EQ(t->IndexDefs().Count(), 0);
  EXPECT_EQ(t->IndexFieldNames(), "");
}

TEST_F(TableTest, CreateTableFromPersistentFields) {
  TzylMemTable t;
  auto* name = new TStringField(&t);
  name->SetFieldName("Name");
  name->SetSize(10);
  name->SetDataSet(&t);
  auto* doubled = new TIntegerField(&t);
  // A calculated field is not stored, so CreateTable makes no definition for it and Qty moves up
  // to position 1.
  doubled->SetFieldName("Twice");
  doubled->SetFieldKind(fkCalculated);
  doubled->SetDataSet(&t);
  auto* qty = new TIntegerField(&t);
  qty->SetFieldName("Qty");
  qty->SetDataSet(&t);
  t.CreateTable();
  ASSERT_EQ(t.FieldDefs().Count(), 2);
  EXPECT_EQ(t.FieldDefs()[0]->Name(), "Name");
  EXPECT_EQ(t.FieldDefs()[1]->Name(), "Qty");
}

TEST_F(TableTest, StandaloneRules) {
  auto t = OpenTable();
  EXPECT_THROW(t->SetStandalone(true), EMemTableError);
  t->Close();
  t->SetStandalone(true);
  EXPECT_TRUE(t->Standalone());
  t->Open();
  AddRow(*t, "a", 1, 0);
  EXPECT_EQ(t->RecordCount(), 1);
}

TEST_F(TableTest, PackTableKeepsRecords) {
  auto t = OpenTable({{"a", 1, 0}, {"b", 2, 0}, {"c", 3, 0}});
  // Record numbers start at 1, so this deletes "b". Packing then has one deleted record to drop
  // and must keep the order of the others.
  t->SetRecNo(2);
  t->Delete();
  t->PackTable();
  EXPECT_EQ(Walk(*t), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(t->DeletedRecordsCount(), 0);
  AddRow(*t, "d", 4, 0);
  EXPECT_EQ(t->RecordCount(), 3);
}

TEST_F(TableTest, LockKeepsControlsQuietButFieldChangesCount) {
  TDataSource ds;
  auto t = OpenTable({{"a", 1, 0}});
  ds.SetDataSet(t.get());
  int notifications = 0;
  ds.SetOnDataChange([&](TDataSource*, TField*) { ++notifications; });
  t->Lock();
  t->Edit();
  // The field change still does its own work (the record is modified) while no
  // control hears of it.
  t->FieldByName("Qty")->SetAsInteger(5);
  EXPECT_TRUE(t->Modified());
  t->Post();
  EXPECT_EQ(notifications, 0);
  t->Unlock();
  EXPECT_EQ(t->FieldByName("Qty")->AsInteger(), 5);
  // A refresh after unlocking must reach the data source again. How many notifications it sends is
  // left open.
  t->Refresh();
  EXPECT_GT(notifications, 0);
}
