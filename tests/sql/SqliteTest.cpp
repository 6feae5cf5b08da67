// The SQLite dataset against real database files in a temporary folder: types, navigation and
// writes, copies with memory tables in both directions, update by key, quoting, SQLite's
// errors, and a resolve round that either applies everything or nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sql/zylSqliteDataSet.h"
#include "sql/zylSqliteDeltaHandler.h"
#include "table/zylMemTable.h"

using namespace zyl;

namespace {
class SqliteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zylsqlXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    FDir = tmpl;
    Db.Open(FDir + "/test.db");
    Db.ExecSQL(
        "CREATE TABLE people (id INTEGER PRIMARY KEY, name VARCHAR(20) UNIQUE, qty INTEGER, "
        "price REAL, born DATE, notes TEXT, photo BLOB)");
  }
  void TearDown() override {
    Db.Close();
    std::filesystem::remove_all(FDir);
  }

  // Appends rows p1..pN through the dataset (qty = i, price = i / 2, born 2000-01-i).
  void Fill(int rows) {
    TzylSqliteDataSet ds;
    ds.SetDatabase(&Db);
    ds.SetTableName("people");
    ds.Open();
    for (int i = 1; i <= rows; ++i) {
      ds.Append();
      ds.FieldByName("name")->SetAsString("p" + std::to_string(i));
      ds.FieldByName("qty")->SetAsInteger(i);
      ds.FieldByName("price")->SetAsFloat(i / 2.0);
      ds.FieldByName("born")->SetAsDateTime(EncodeDate(2000, 1, i));
      ds.FieldByName("notes")->SetAsString("note " + std::to_string(i));
      ds.FieldByName("photo")->SetAsBytes({uint8_t(i), 0, 255});
      ds.Post();
    }
  }

  // "name:qty:born" of every row of a SELECT, in id order.
  std::vector<std::string> Rows(const std::string& where = "") {
    TzylSqliteDataSet q;
    q.SetDatabase(&Db);
    // The date column as stored (an expression, so read as text).
    q.SetSQL("SELECT name, qty, born || '' FROM people " + where + " ORDER BY id");
    q.Open();
    std::vector<std::string> out;
    for (; !q.Eof(); q.Next())
      out.push_back(q.Fields()[0]->AsString() + ":" + q.Fields()[1]->AsString() + ":" +
                    q.Fields()[2]->AsString());
    return out;
  }

  std::string FDir;
  TzylSqliteDatabase Db;
};
}  // namespace

TEST_F(SqliteTest, DeclaredTypesGiveFieldTypes) {
  Fill(1);
  TzylSqliteDataSet ds;
  ds.SetDatabase(&Db);
  ds.SetTableName("people");
  ds.Open();
  EXPECT_EQ(ds.KeyColumns(), std::vector<std::string>{"id"});
  std::vector<TFieldType> types;
  for (TField* f : ds.Fields()) types.push_back(f->DataType());
  EXPECT_EQ(types, (std::vector<TFieldType>{ftLargeint, ftString, ftLargeint, ftFloat, ftDate,
                                            ftMemo, ftBlob}));
  EXPECT_EQ(ds.FieldByName("name")->Size(), 20);
  EXPECT_EQ(ds.FieldByName("born")->AsDateTime(), EncodeDate(2000, 1, 1));
  EXPECT_EQ(ds.FieldByName("photo")->AsBytes(), (std::vector<uint8_t>{1, 0, 255}));
  // Dates are stored as ISO text.
  TzylSqliteDataSet q;
  q.SetDatabase(&Db);
  q.SetSQL("SELECT born, typeof(born) AS t, julianday(born) AS j FROM people");
  q.Open();
  EXPECT_EQ(q.FieldByName("t")->AsString(), "text");
  EXPECT_EQ(q.FieldByName("j")->DataType(), ftFloat);
}

TEST_F(SqliteTest, NavigatesEditsAndDeletesThroughTheKey) {
  Fill(5);
  TzylSqliteDataSet ds;
  ds.SetDatabase(&Db);
  ds.SetTableName("people");
  ds.Open();
  EXPECT_EQ(ds.RecordCount(), 5);
  ds.Last();
  EXPECT_EQ(ds.FieldByName("name")->AsString(), "p5");
  TBookmark mark = ds.GetBookmark();
  ASSERT_TRUE(ds.Locate("name", Variant("p2"), {}));
  ds.Edit();
  ds.FieldByName("qty")->SetAsInteger(20);
  ds.Post();
  ASSERT_TRUE(ds.Locate("name", Variant("P3"), {loCaseInsensitive}));
  ds.Delete();
  ds.GotoBookmark(mark);
  EXPECT_EQ(ds.FieldByName("name")->AsString(), "p5");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"p1:1:2000-01-01", "p2:20:2000-01-02",
                                              "p4:4:2000-01-04", "p5:5:2000-01-05"}));
}

TEST_F(SqliteTest, ATableWithoutPrimaryKeyIsWrittenByRowid) {
  Db.ExecSQL("CREATE TABLE plain (a TEXT, b INTEGER)");
  TzylSqliteDataSet ds;
  ds.SetDatabase(&Db);
  ds.SetTableName("plain");
  ds.Open();
  EXPECT_EQ(ds.KeyColumns(), std::vector<std::string>{"rowid"});
  ds.AppendRecord({Variant("x"), Variant(1)});
  ds.AppendRecord({Variant("x"), Variant(2)});
  ds.First();
  ds.Edit();
  ds.FieldByName("b")->SetAsInteger(10);
  ds.Post();
  ds.Close();
  ds.Open();
  EXPECT_EQ(ds.FieldByName("b")->AsInteger(), 10);
  ds.Next();
  EXPECT_EQ(ds.FieldByName("b")->AsInteger(), 2);
}

TEST_F(SqliteTest, NamesAreQuotedAndValuesBound) {
  const std::string name = "we\"ird; DROP TABLE people; --";
  Db.ExecSQL("CREATE TABLE \"we\"\"ird; DROP TABLE people; --\" (\"it's\" TEXT)");
  TzylSqliteDataSet ds;
  ds.SetDatabase(&Db);
  ds.SetTableName(name);
  ds.Open();
  const std::string value = "'); DELETE FROM people; --";
  ds.AppendRecord({Variant(value)});
  ds.Close();
  ds.Open();
  EXPECT_EQ(ds.FieldByName("it's")->AsString(), value);
  Fill(1);
  EXPECT_EQ(Rows().size(), 1u);
}

TEST_F(SqliteTest, SqliteErrorsArriveWithSqlitesMessage) {
  Fill(1);
  TzylSqliteDataSet ds;
  ds.SetDatabase(&Db);
  ds.SetSQL("SELEC nonsense");
  try {
    ds.Open();
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("syntax error"), std::string::npos) << e.what();
  }
  ds.SetTableName("people");
  ds.Open();
  ds.Append();
  ds.FieldByName("name")->SetAsString("p1");
  try {
    ds.Post();
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("UNIQUE constraint failed"), std::string::npos);
  }
  ds.Cancel();
  EXPECT_EQ(ds.RecordCount(), 1);
  TzylSqliteDataSet missing;
  missing.SetDatabase(&Db);
  missing.SetTableName("nope");
  EXPECT_THROW(missing.Open(), EDatabaseError);
}

TEST_F(SqliteTest, CopiesBothWaysWithMappingsAndLimits) {
  Fill(6);
  TzylSqliteDataSet ds;
  ds.SetDatabase(&Db);
  ds.SetTableName("people");
  TzylMemTable mem;
  mem.SetLoadLimit(4);
  mem.LoadFromDataSet(&ds, {mtcpoStructure}, "id=id;name=FullName;qty=qty;born=born;photo=photo");
  EXPECT_FALSE(ds.Active());
  EXPECT_EQ(mem.LoadCount(), 4);
  EXPECT_FALSE(mem.LoadedCompletely());
  mem.Last();
  EXPECT_EQ(mem.FieldByName("FullName")->AsString(), "p4");
  EXPECT_EQ(mem.FieldByName("born")->AsDateTime(), EncodeDate(2000, 1, 4));
  EXPECT_EQ(mem.FieldByName("photo")->AsBytes(), (std::vector<uint8_t>{4, 0, 255}));

  // Back into an empty table: the memory table's names mapped onto the columns.
  Db.ExecSQL("DELETE FROM people");
  mem.SaveToDataSet(&ds, {}, "FullName=name;qty=qty;born=born");
  EXPECT_EQ(mem.SaveCount(), 4);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"p1:1:2000-01-01", "p2:2:2000-01-02",
                                              "p3:3:2000-01-03", "p4:4:2000-01-04"}));
}

TEST_F(SqliteTest, UpdateByKeyEditsAndAppends) {
  Fill(3);
  TzylMemTable mem;
  mem.FieldDefs().Add("name", ftString, 20);
  mem.FieldDefs().Add("qty", ftInteger);
  mem.Open();
  mem.AppendRecord({Variant("p2"), Variant(200)});
  mem.AppendRecord({Variant("p9"), Variant(900)});
  TzylSqliteDataSet ds;
  ds.SetDatabase(&Db);
  ds.SetTableName("people");
  mem.UpdateToDataSet(&ds, "name", {mtufEdit});
  EXPECT_EQ(Rows(),
            (std::vector<std::string>{"p1:1:2000-01-01", "p2:200:2000-01-02", "p3:3:2000-01-03"}));
  mem.UpdateToDataSet(&ds, "name", {mtufAppend});
  EXPECT_EQ(Rows().back(), "p9:900:");
}

TEST_F(SqliteTest, ResolveAppliesAllChangesOrNone) {
  Fill(4);
  TzylSqliteDataSet ds;
  ds.SetDatabase(&Db);
  ds.SetTableName("people");
  TzylMemTable mem;
  mem.LoadFromDataSet(&ds, {mtcpoStructure});
  mem.SetEnableVersioning(true);
  mem.CheckPoint();
  ASSERT_TRUE(mem.Locate("name", Variant("p2"), {}));
  mem.Edit();
  mem.FieldByName("name")->SetAsString("p2x");  // the key's old value finds the row
  mem.FieldByName("qty")->SetAsInteger(22);
  mem.Post();
  ASSERT_TRUE(mem.Locate("name", Variant("p3"), {}));
  mem.Delete();
  mem.AppendRecord({Variant(10), Variant("p10"), Variant(10)});
  TzylSqliteDeltaHandler h;
  h.SetTarget(&ds);
  h.SetKeyFields("id");
  mem.SetDeltaHandler(&h);
  h.Resolve();
  EXPECT_EQ(h.AppliedCount(), 3);
  mem.CheckPoint();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"p1:1:2000-01-01", "p2x:22:2000-01-02",
                                              "p4:4:2000-01-04", "p10:10:"}));

  // A second round whose insert breaks the unique name: nothing of it stays.
  ASSERT_TRUE(mem.Locate("name", Variant("p1"), {}));
  mem.Edit();
  mem.FieldByName("qty")->SetAsInteger(111);
  mem.Post();
  ASSERT_TRUE(mem.Locate("name", Variant("p4"), {}));
  mem.Delete();
  mem.AppendRecord({Variant(11), Variant("p1"), Variant(1)});
  try {
    h.Resolve();
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("UNIQUE"), std::string::npos);
  }
  EXPECT_EQ(h.FailedStatus(), usInserted);
  EXPECT_EQ(h.AppliedCount(), 0);
  EXPECT_FALSE(Db.InTransaction());
  EXPECT_EQ(Rows(), (std::vector<std::string>{"p1:1:2000-01-01", "p2x:22:2000-01-02",
                                              "p4:4:2000-01-04", "p10:10:"}));
  EXPECT_EQ(ds.RecordCount(), 4);
}

// Copies may leave rows out of a dataset's cache only while they alone can see it: a dataset
// they open reads forward or appends without keeping rows; an open one, or one with handlers
// that look at its rows, keeps every row as before.
TEST_F(SqliteTest, CopiesLeaveOutRowsOnlyWhereNoneSeesThem) {
  Fill(7);
  const std::vector<std::string> names{"p1", "p2", "p3", "p4", "p5", "p6", "p7"};
  auto namesOf = [](TDataSet& d) {
    std::vector<std::string> out;
    for (d.First(); !d.Eof(); d.Next()) out.push_back(d.FieldByName("name")->AsString());
    return out;
  };
  TzylSqliteDataSet ds;
  ds.SetDatabase(&Db);
  ds.SetTableName("people");
  TzylMemTable mem;
  mem.LoadFromDataSet(&ds, {mtcpoStructure});  // closed source: read forward
  EXPECT_FALSE(ds.Active());
  EXPECT_EQ(namesOf(mem), names);

  ds.Open();  // open source: its position and rows stay
  ds.MoveBy(2);
  mem.LoadFromDataSet(&ds, {});
  EXPECT_EQ(namesOf(mem), names);
  EXPECT_EQ(ds.FieldByName("name")->AsString(), "p3");
  ds.Prior();
  EXPECT_EQ(ds.FieldByName("name")->AsString(), "p2");

  // Read forward by hand, then ended: the rows are all there again, in order.
  ds.Close();
  ds.Open();
  ds.BeginCopyUse(TzylCopyUse::ReadForward);
  while (!ds.Eof()) ds.Next();
  ds.MoveBy(-6);  // the rows behind are left out for now: the way back ends soon
  EXPECT_TRUE(ds.Bof());
  ds.EndCopyUse();
  EXPECT_EQ(namesOf(ds), names);
  EXPECT_EQ(ds.RecordCount(), 7);
  ds.Close();

  for (bool open : {false, true}) {
    SCOPED_TRACE(open ? "open destination" : "closed destination");
    Db.ExecSQL("DELETE FROM people");
    std::vector<std::string> posted;
    TzylSqliteDataSet target;
    target.SetDatabase(&Db);
    target.SetTableName("people");
    if (open) target.Open();
    target.SetAfterPost([&](TDataSet* d) {
      if (posted.size() < 2) posted.push_back(d->FieldByName("name")->AsString());
    });
    mem.SaveToDataSet(&target, {});
    EXPECT_EQ(target.Active(), open);
    EXPECT_EQ(posted, (std::vector<std::string>{"p1", "p2"}));
    if (open) {
      EXPECT_EQ(target.RecordCount(), 7);
    }
    target.SetAfterPost({});
    target.Close();
    Db.ExecSQL("DELETE FROM people");
    mem.SaveToDataSet(&target, {});  // no handler: a closed destination keeps no rows
    EXPECT_FALSE(Db.InTransaction());
    target.Open();
    EXPECT_EQ(namesOf(target), names);
  }

  // A row SQLite refuses ends the copy with its error; the rows before it stay stored, and no
  // transaction is left open.
  Db.ExecSQL("DELETE FROM people WHERE name <> 'p5'");
  TzylSqliteDataSet target;
  target.SetDatabase(&Db);
  target.SetTableName("people");
  EXPECT_THROW(mem.SaveToDataSet(&target, {}), EDatabaseError);
  EXPECT_FALSE(Db.InTransaction());
  EXPECT_FALSE(target.Active());
  EXPECT_EQ(Rows().size(), 5u);
}
