/*
 * Checks how TzylFieldList turns an index field text into fields and options, writes it back in a
 * normal form, and compares two lists. The fixture opens a fresh four-field memory table for each
 * test, and the tests build their lists against it. One test closes and reopens the table so that
 * an added field definition takes effect before a name has to resolve to it.
 */
#include <gtest/gtest.h>

#include "table/zylMemTable.h"

namespace {
class FieldListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t.FieldDefs().Add("Name", ftString, 20);
    t.FieldDefs().Add("Amount", ftFloat);
    t.FieldDefs().Add("City", ftString, 20);
    t.FieldDefs().Add("Pic", ftGraphic);
    t.Open();
  }
  TzylMemTable t;
};
}  // namespace

TEST_F(FieldListTest, OptionTextRules) {
  struct C {
    const char* text;
    TzylifoOptions expected;
    // DESC is no option word here: its letters are read singly as D, S and C, the E adds nothing,
    // and they are written back as CDS.
    const char* written;
  } cases[] = {
      {"Name:DESC", {mtifoDescending, mtifoIgnoreNonSpace, mtifoCaseInsensitive}, "Name:CDS"},
      {"Name:N", {mtifoExtract, mtifoIgnoreNull}, "Name::N"},
      {"Name::N", {mtifoIgnoreNull}, "Name:N"},
      {"Amount:sum", {mtifoAggregate, mtifoAggSum}, "Amount:SUM"},
      {"Name:date:n", {mtifoExtract, mtifoAsDate, mtifoIgnoreNull}, "Name:DATE:N"},
      {"Name:X:N", {mtifoIgnoreNull}, "Name:N"},
      {"Name:qplkiw",
       {mtifoNullFirst, mtifoPartial, mtifoIgnoreLocale, mtifoIgnoreKanatype, mtifoIgnoreSymbols,
        mtifoIgnoreWidth},
       "Name:QPLKIW"},
      {"  Name  ", {}, "Name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TzylFieldList list;
    list.Build(&t, c.text);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Options(0), c.expected);
    EXPECT_EQ(list.GetAsString(true), c.written);
  }
}

TEST_F(FieldListTest, AggregateNamingAndMapping) {
  t.Close();
  t.FieldDefs().Add("Amount_SUM", ftFloat);
  t.Open();
  TzylFieldList list;
  list.Build(&t, "Amount:sum", true, std::string());
  EXPECT_EQ(list.Fields(0)->FieldName(), "Amount_SUM");
  // The mapping ignores case, so X becomes City and Z becomes Name; Y has no entry and is dropped,
  // leaving two fields.
  list.Build(&t, "X;Y;Z", false, "x=City;z=Name");
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.GetAsString(false), "City;Name");
}

TEST_F(FieldListTest, Errors) {
  TzylFieldList list;
  try {
    list.Build(&t, "Nope");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Field 'Nope' not found");
  }
  EXPECT_THROW(t.AddIndex("ByPic", "Pic", {}), EMemTableError);
  EXPECT_EQ(t.IndexDefs().Count(), 0);
  EXPECT_EQ(t.GetIndexByName("ByPic"), nullptr);
}

TEST_F(FieldListTest, EqualityAndPrefix) {
  TzylFieldList a, b, c;
  a.Build(&t, "Name:C;City");
  b.Build(&t, "Name:C");
  c.Build(&t, "Name");
  EXPECT_TRUE(a.StartsWith(b, true, true));
  EXPECT_FALSE(a.StartsWith(c, true, true));
  EXPECT_TRUE(a.StartsWith(c, false, true));
  EXPECT_FALSE(b.IsEqualTo(a, false, false));
  TzylFieldList empty;
  // An empty argument is a special case with opposite answers: IsEqualTo accepts it, StartsWith
  // refuses it.
  EXPECT_TRUE(a.IsEqualTo(empty, true, true));
  EXPECT_FALSE(a.StartsWith(empty, true, true));
}
