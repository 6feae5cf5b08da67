// Locate on the SQLite dataset: on a table it asks SQLite for the matching keys; the same
// search on a SELECT of the same rows compares every cached row, so each case is checked
// against it, over values stored in unusual forms (text as a blob, text longer than its
// column's size, a date as a Julian day number, empty text, non-ASCII case).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sql/zylSqliteDataSet.h"

using namespace zyl;

namespace {
// Gives each test a new database in its own temporary directory, with the same rows opened by
// table name in Table and by query in Scan.
class SqliteLocateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/zyllocXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    FDir = tmpl;
    Db.Open(FDir + "/locate.db");
    // SQLite keeps values in the form they are given, so a TEXT column can hold the blob in row 3
    // and the DATE column the number in row 4. Julian days start at noon, so 2451944.5 is midnight
    // at the start of 4 February 2001.
    Db.ExecSQL(
        "CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT, code CHAR(3), qty INTEGER, "
        "price REAL, born DATE);"
        "INSERT INTO items VALUES (1, 'Bob', 'abc', 5, 2.5, '2001-02-03');"
        "INSERT INTO items VALUES (2, 'bobby', 'abcdef', 7, 1, NULL);"
        "INSERT INTO items VALUES (3, x'626c6f626279', 'xyz', 5, NULL, NULL);"
        "INSERT INTO items VALUES (4, 'École', 'é', 8, 3.0, 2451944.5);"
        "INSERT INTO items VALUES (5, '', NULL, NULL, NULL, NULL);"
        "INSERT INTO items VALUES (6, NULL, 'q', 9, NULL, NULL);"
        "INSERT INTO items VALUES (7, 'Bob', 'abd', 7, 2.5, NULL);"
        "INSERT INTO items VALUES (8, 'straße', 'x''y', 1, NULL, '2001-02-03');");
    Table.SetDatabase(&Db);
    Table.SetTableName("items");
    Table.Open();
    Scan.SetDatabase(&Db);
    // The explicit order matches the table's key order, which is what makes record numbers
    // comparable between the two datasets.
    Scan.SetSQL("SELECT * FROM items ORDER BY id");
    Scan.Open();
  }
  void TearDown() override {
    // Both datasets are closed before the database they read from, and the directory is removed
    // only after the file is closed.
    Table.Close();
    Scan.Close();
    Db.Close();
    std::filesystem::remove_all(FDir);
  }

  std::string FDir;
  TzylSqliteDatabase Db;
  // Declared after Db and therefore destroyed before it, since both hold a pointer to it.
  TzylSqliteDataSet Table, Scan;
};

struct TLocateCase {
  const char* Name;
  const char* Fields;
  // A single value for one field, or an array with one element for each name in the
  // semicolon-separated list.
  Variant Values;
  TLocateOptions Options;
  int ExpectId;  // 0: not found
};

// The expected id is that of the first match in id order. "bo" as a case-sensitive prefix skips
// "Bob" and finds row 2, while "bO" without regard to case already stops at row 1. Null matches
// only a stored NULL, so the search by name passes the empty text in row 5 and finds row 6.
const std::vector<TLocateCase>& Cases() {
  static const std::vector<TLocateCase> cases = {
      {"Text", "name", Variant("Bob"), {}, 1},
      {"TextAsBlob", "name", Variant("blobby"), {}, 3},
      {"CaseInsensitive", "name", Variant("BOBBY"), {loCaseInsensitive}, 2},
      {"Partial", "name", Variant("bo"), {loPartialKey}, 2},
      {"PartialCaseInsensitive", "name", Variant("bO"), {loPartialKey, loCaseInsensitive}, 1},
      {"NonAsciiCase", "name", Variant("école"), {loCaseInsensitive}, 4},
      {"SharpS", "name", Variant("STRASSE"), {loCaseInsensitive}, 8},
      {"PartialOnBlob", "name", Variant("BLOB"), {loPartialKey, loCaseInsensitive}, 3},
      {"CutToColumnSize", "code", Variant("abc"), {}, 1},
      {"QuoteInValue", "code", Variant("x'y"), {}, 8},
      {"Injection", "name", Variant("x' OR '1'='1"), {}, 0},
      {"NullName", "name", Null(), {}, 6},
      {"NullNumber", "qty", Null(), {}, 5},
      {"Integer", "qty", Variant(9), {}, 6},
      {"IntegerAsText", "qty", Variant("8"), {}, 4},
      {"Float", "price", Variant(1.0), {}, 2},
      {"FloatAgainstInteger", "price", Variant(3), {}, 4},
      {"PartialOnNumber", "qty", Variant("9"), {loPartialKey}, 6},
      {"DateAsText", "born", Variant(EncodeDate(2001, 2, 3)), {}, 1},
      {"DateAsJulianDay", "born", Variant(EncodeDate(2001, 2, 4)), {}, 4},
      {"TwoFields", "name;qty", VarArrayOf({Variant("Bob"), Variant(7)}), {}, 7},
      {"TwoFieldsMissing", "name;qty", VarArrayOf({Variant("Bob"), Variant(8)}), {}, 0},
      {"Missing", "name", Variant("nobody"), {}, 0},
      {"MissingCaseInsensitive", "name", Variant("NOBODY"), {loCaseInsensitive}, 0},
  };
  return cases;
}
}  // namespace

TEST_F(SqliteLocateTest, FindsWhatAComparisonOfEveryRowFinds) {
  for (const TLocateCase& c : Cases()) {
    SCOPED_TRACE(c.Name);
    // Both searches run before anything is checked, so the two cursors can be compared afterwards.
    bool inScan = Scan.Locate(c.Fields, c.Values, c.Options);
    bool inTable = Table.Locate(c.Fields, c.Values, c.Options);
    EXPECT_EQ(inTable, c.ExpectId != 0);
    EXPECT_EQ(inScan, inTable);
    // The position is compared only after a hit, because a failed search leaves each cursor
    // wherever the previous case put it.
    if (c.ExpectId && inTable) {
      EXPECT_EQ(Table.FieldByName("id")->AsInteger(), c.ExpectId);
      EXPECT_EQ(Scan.FieldByName("id")->AsInteger(), c.ExpectId);
      EXPECT_EQ(Table.RecNo(), Scan.RecNo());
    }
  }
}

TEST_F(SqliteLocateTest, FindsTheFirstMatchInTheDataSetsOrderAndFollowsItsWrites) {
  // A record inserted at the cursor comes before older rows with the same name.
  Table.First();
  // The cursor is now on the second record, so the inserted one takes position 2 although its id
  // is 100.
  Table.Next();
  Table.Insert();
  Table.FieldByName("id")->SetAsInteger(100);
  Table.FieldByName("name")->SetAsString("Bob");
  Table.Post();
  // Moves the cursor past the matches, so the next search succeeds only if it starts from the
  // first record and not from the current one.
  Table.Last();
  ASSERT_TRUE(Table.Locate("name", Variant("Bob"), {}));
  EXPECT_EQ(Table.FieldByName("id")->AsInteger(), 1);
  ASSERT_TRUE(Table.Locate("name;id", VarArrayOf({Variant("Bob"), Variant(100)}), {}));
  EXPECT_EQ(Table.RecNo(), 2);
  // An edit and a delete are found as they now stand.
  Table.Edit();
  Table.FieldByName("name")->SetAsString("Robert");
  Table.Post();
  EXPECT_TRUE(Table.Locate("name", Variant("ROBERT"), {loCaseInsensitive}));
  EXPECT_EQ(Table.FieldByName("id")->AsInteger(), 100);
  // Removes the record that the search above made current, the one with id 100.
  Table.Delete();
  EXPECT_FALSE(Table.Locate("name", Variant("Robert"), {}));
  // Not found leaves the cursor where it was.
  ASSERT_TRUE(Table.Locate("qty", Variant(9), {}));
  // The failed search must not move the cursor away from row 6, which the search for 9 had found.
  EXPECT_FALSE(Table.Locate("qty", Variant(99), {}));
  EXPECT_EQ(Table.FieldByName("id")->AsInteger(), 6);
}

TEST_F(SqliteLocateTest, ATableWithoutPrimaryKeyIsSearchedByRowid) {
  // No key column is declared, so SQLite's implicit rowid has to identify the rows. Two rows share
  // the name 'a' and differ only in qty.
  Db.ExecSQL(
      "CREATE TABLE plain (name TEXT, qty INTEGER);"
      "INSERT INTO plain VALUES ('a', 1), ('b', 2), ('a', 3);");
  TzylSqliteDataSet ds;
  ds.SetDatabase(&Db);
  ds.SetTableName("plain");
  ds.Open();
  // Both values must match in the same record: the first row has the right name but a qty of 1, so
  // the third is found.
  ASSERT_TRUE(ds.Locate("name;qty", VarArrayOf({Variant("a"), Variant(3)}), {}));
  EXPECT_EQ(ds.RecNo(), 3);
  EXPECT_FALSE(ds.Locate("name", Variant("c"), {}));
  // An unknown field name is an error, not a search without a result.
  EXPECT_THROW(ds.Locate("nope", Variant(1), {}), EDatabaseError);
}
