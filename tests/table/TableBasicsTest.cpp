/*
 * Takes a memory table through its basic cycle: opening, browsing, inserting, editing, deleting,
 * and the errors that refuse a step. Each test builds its own table, mostly through OpenTable,
 * whose rows give Name, Qty and Amount; tests that need settings or fields of their own prepare
 * the table before calling Open. Changes go through Append, Insert or Edit, then field writes, and
 * end in Post or Cancel. Walk then gives the names in cursor order, which is compared with the
 * expected rows.
 */
#include "TableFixture.h"

using namespace zyl;

using Names = std::vector<std::string>;

TEST_F(TableTest, OpensAppendsAndBrowsesInRowOrder) {
  auto t = OpenTable({{"Carol", 3, 1.5}, {"alice", 1, 2.5}, {"Bob", 2, 0.5}});
  EXPECT_EQ(t->RecordCount(), 3);
  EXPECT_EQ(Walk(*t), (Names{"Carol", "alice", "Bob"}));
  t->Last();
  EXPECT_EQ(t->FieldByName("Name")->AsString(), "Bob");
  EXPECT_EQ(t->RecNo(), 3);
  t->Prior();
  EXPECT_EQ(t->RecNo(), 2);
  t->SetRecNo(1);
  // Record numbers start at 1, so this is Carol, the first row appended.
  EXPECT_EQ(t->FieldByName("Qty")->AsInteger(), 3);
}

TEST_F(TableTest, EmptyTableNavigation) {
  auto t = OpenTable();
  EXPECT_EQ(t->RecordCount(), 0);
  EXPECT_TRUE(t->Bof());
  EXPECT_TRUE(t->Eof());
  // With no current record the number is -1, and both Bof and Eof hold at once.
  EXPECT_EQ(t->RecNo(), -1);
  t->Next();
  EXPECT_TRUE(t->Eof());
}

TEST_F(TableTest, InsertAtRecordNumberThreeLandsAtThree) {
  auto t = OpenTable({{"a", 1, 0}, {"b", 2, 0}, {"c", 3, 0}, {"d", 4, 0}});
  t->SetRecNo(3);
  // Insert places the new row before the current one: it becomes row 3 and "c" moves to row 4.
  t->Insert();
  t->FieldByName("Name")->SetAsString("new");
  t->Post();
  EXPECT_EQ(Walk(*t), (Names{"a", "b", "new", "c", "d"}));
  t->SetRecNo(3);
  EXPECT_EQ(t->FieldByName("Name")->AsString(), "new");
}

TEST_F(TableTest, EditCancelAndDelete) {
  auto t = OpenTable({{"a", 1, 0}, {"b", 2, 0}, {"c", 3, 0}});
  t->SetRecNo(2);
  t->Edit();
  t->FieldByName("Name")->SetAsString("B");
  t->Cancel();
  EXPECT_TRUE(IsIntact(*t));
  // Cancel drops the edited value, so the field reads the stored "b" again.
  EXPECT_EQ(t->FieldByName("Name")->AsString(), "b");
  t->Edit();
  t->FieldByName("Name")->SetAsString("B");
  t->Post();
  EXPECT_TRUE(IsIntact(*t));
  EXPECT_EQ(Walk(*t), (Names{"a", "B", "c"}));
  t->SetRecNo(2);
  t->Delete();
  EXPECT_TRUE(IsIntact(*t));
  EXPECT_EQ(Walk(*t), (Names{"a", "c"}));
  EXPECT_EQ(t->RecordCount(), 2);
}

TEST_F(TableTest, AutoIncrementFromMinimumAndTypedValues) {
  auto t = std::make_unique<TzylMemTable>();
  DefineFields(*t);
  // Set before Open so that the first generated ID is the minimum itself.
  t->SetAutoIncMinValue(100);
  t->Open();
  AddRow(*t, "a", 1, 0);
  EXPECT_EQ(t->FieldByName("ID")->AsInteger(), 100);
  AddRow(*t, "b", 1, 0);
  EXPECT_EQ(t->FieldByName("ID")->AsInteger(), 101);
  t->Append();
  t->FieldByName("ID")->SetAsInteger(500);
  t->Post();
  AddRow(*t, "c", 1, 0);
  // An explicit value above the counter pushes it up: after 500 the next generated ID is 501, not
  // 102.
  EXPECT_EQ(t->FieldByName("ID")->AsInteger(), 501);
  t->SetIgnoreAutoIncPopulation(true);
  AddRow(*t, "d", 1, 0);
  // With population ignored, an ID that is not assigned stays null.
  EXPECT_TRUE(t->FieldByName("ID")->IsNull());
}

TEST_F(TableTest, FieldValuesRoundTrip) {
  auto t = OpenTable();
  t->Append();
  t->FieldByName("Name")->SetAsString("Zoë");
  t->FieldByName("Qty")->SetAsInteger(-7);
  t->FieldByName("Amount")->SetAsFloat(3.25);
  t->FieldByName("Born")->SetAsDateTime(EncodeDate(1999, 12, 31));
  t->FieldByName("Flag")->SetAsBoolean(true);
  t->FieldByName("Notes")->SetAsString(std::string(5000, 'x'));
  // Written and compared as a scaled integer, which keeps floating-point rounding out of the
  // check.
  t->FieldByName("Price")->SetAsCurrency(Currency::FromScaled(123456));
  t->Post();
  t->First();
  EXPECT_EQ(t->FieldByName("Name")->AsString(), "Zoë");
  EXPECT_EQ(t->FieldByName("Qty")->AsInteger(), -7);
  EXPECT_DOUBLE_EQ(t->FieldByName("Amount")->AsFloat(), 3.25);
  EXPECT_EQ(t->FieldByName("Born")->AsDateTime(), EncodeDate(1999, 12, 31));
  EXPECT_TRUE(t->FieldByName("Flag")->AsBoolean());
  EXPECT_EQ(t->FieldByName("Notes")->AsString(), std::string(5000, 'x'));
  EXPECT_EQ(t->FieldByName("Price")->AsCurrency().Scaled(), 123456);
  t->Edit();
  // Clears a memo and a plain numeric field in one edit; both must read as null once posted.
  t->FieldByName("Notes")->Clear();
  t->FieldByName("Amount")->Clear();
  t->Post();
  EXPECT_TRUE(t->FieldByName("Notes")->IsNull());
  EXPECT_TRUE(t->FieldByName("Amount")->IsNull());
}

TEST_F(TableTest, WriteOutsideEditModeAndReadOnlyFields) {
  auto t = OpenTable({{"a", 1, 0}});
  try {
    t->FieldByName("Name")->SetAsString("x");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Dataset is not in edit mode.");
  }
  t->FieldByName("Qty")->SetReadOnly(true);
  // Edit mode comes first, otherwise the write would fail for the state and not for the read-only
  // field.
  t->Edit();
  try {
    t->FieldByName("Qty")->SetAsInteger(3);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Field Qty is read only");
  }
  t->Cancel();
}

TEST_F(TableTest, RequiredFieldRefusesPost) {
  auto t = std::make_unique<TzylMemTable>();
  // The last argument marks the field as required.
  t->FieldDefs().Add("Name", ftString, 10, true);
  t->Open();
  t->Append();
  try {
    t->Post();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Field 'Name' must have a value");
  }
  // A refused Post keeps the table in insert mode, so the caller can fill in the value or give up.
  // Cancel then leaves no record behind.
  EXPECT_EQ(t->State(), dsInsert);
  t->Cancel();
  EXPECT_EQ(t->RecordCount(), 0);
}

TEST_F(TableTest, OpeningWithoutFieldsFails) {
  TzylMemTable t;
  try {
    t.Open();
    FAIL();
  } catch (const EMemTableError& e) {
    EXPECT_EQ(e.Message(), "There must be at least one field");
  }
  // A failed Open must leave the table closed, not half open.
  EXPECT_FALSE(t.Active());
}
