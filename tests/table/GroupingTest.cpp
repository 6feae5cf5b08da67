// Grouping, aggregates, extraction and row export on small tables: the edge cases of
// each operation, its errors, the group index it uses and what it leaves behind.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "table/zylMemTable.h"

using namespace zyl;

namespace {

// Grp string, Val integer, Amt float, Txt string, Day date, Raw bytes.
class GroupingTest : public ::testing::Test {
 protected:
  // The order of these definitions matters to the tests below: FastAppendRecord hands over its
  // values by position, and GetRows is asked for fields 0 and 1, meaning Grp and Val.
  void SetUp() override {
    T.FieldDefs().Add("Grp", ftString, 10);
    T.FieldDefs().Add("Val", ftInteger);
    T.FieldDefs().Add("Amt", ftFloat);
    T.FieldDefs().Add("Txt", ftString, 10);
    T.FieldDefs().Add("Day", ftDate);
    T.FieldDefs().Add("Raw", ftBytes, 4);
    T.Open();
  }

  // Null for an empty text or a NaN number.
  void Add(const std::string& grp, std::optional<int> val, double amt = NAN,
           const std::string& txt = "") {
    // A field that is not set stays null, so this helper cannot store an empty text or a NaN as a
    // value of its own; a test that passes "" gets a null.
    T.Append();
    if (!grp.empty()) T.FieldByName("Grp")->SetAsString(grp);
    if (val) T.FieldByName("Val")->SetAsInteger(*val);
    if (!std::isnan(amt)) T.FieldByName("Amt")->SetAsFloat(amt);
    if (!txt.empty()) T.FieldByName("Txt")->SetAsString(txt);
    T.Post();
  }

  // Walks the whole table and so moves its cursor, leaving it past the last record. Records come
  // in the table's current order, which lets one comparison check both the values and their order.
  static std::vector<std::string> Column(TDataSet& d, const std::string& field) {
    std::vector<std::string> out;
    for (d.First(); !d.Eof(); d.Next())
      out.push_back(d.FieldByName(field)->IsNull() ? "<null>" : d.FieldByName(field)->AsString());
    return out;
  }

  TzylMemTable T;
};

// The deviation divides by the count less one. For 1, 2, 3 the mean is 2 and the squares add up to
// 2, so 2 / 2 gives 1; dividing by 3 would give about 0.816. A group with a single value, like
// "b", yields 0 instead of dividing by zero.
TEST_F(GroupingTest, AverageAndStandardDeviationOfSmallGroups) {
  Add("a", 1);
  Add("a", 2);
  Add("a", 3);
  Add("b", 5);
  auto r = T.GroupBy("Grp", "Grp;Val:AVG;Val:STDDEV;Val:COUNT");
  ASSERT_EQ(r->RecordCount(), 2);
  // A result field is named after its source field and function, and stands at the position of its
  // entry in the list. An average of integers becomes a float field, while a count stays an
  // integer.
  EXPECT_EQ(r->Fields()[1]->FieldName(), "Val_AVG");
  EXPECT_EQ(r->Fields()[2]->FieldName(), "Val_STDDEV");
  EXPECT_EQ(r->Fields()[1]->DataType(), ftFloat);
  EXPECT_EQ(r->Fields()[3]->DataType(), ftInteger);
  r->First();
  EXPECT_DOUBLE_EQ(r->FieldByName("Val_AVG")->AsFloat(), 2.0);
  EXPECT_DOUBLE_EQ(r->FieldByName("Val_STDDEV")->AsFloat(), 1.0);
  r->Next();
  EXPECT_DOUBLE_EQ(r->FieldByName("Val_STDDEV")->AsFloat(), 0.0);
  EXPECT_EQ(r->FieldByName("Val_COUNT")->AsInteger(), 1);
}

// Values near 1e9 that differ by units: a sum of squares in doubles loses them all.
TEST_F(GroupingTest, StandardDeviationKeepsPrecisionOnLargeValues) {
  // The offsets have mean 10 and deviations -6, -3, 3 and 6, whose squares add up to 90; 90 / 3
  // gives the expected 30 under the root. The squares of the stored values are near 1e18, where
  // neighbouring doubles lie 128 apart.
  for (double d : {4.0, 7.0, 13.0, 16.0}) Add("a", std::nullopt, 1e9 + d);
  auto r = T.GroupBy("Grp", "Grp;Amt:STDDEV;Amt:AVG");
  r->First();
  EXPECT_NEAR(r->FieldByName("Amt_STDDEV")->AsFloat(), std::sqrt(30.0), 1e-6);
  // All records share one group, so the aggregate over the whole table must agree with the grouped
  // one.
  EXPECT_NEAR(T.Aggregate("Amt:STDDEV").AsDouble(), std::sqrt(30.0), 1e-6);
  EXPECT_DOUBLE_EQ(r->FieldByName("Amt_AVG")->AsFloat(), 1e9 + 10);
}

// Group "a" holds one integer and two texts among its three records, because the empty text is
// stored as null. The counts therefore come to 1 and 2, not 3.
TEST_F(GroupingTest, NullRulesCountAndTextMinimumMaximum) {
  Add("a", std::nullopt, NAN, "a");
  Add("a", 4, NAN, "B");
  Add("a", std::nullopt, NAN, "");
  Add("b", std::nullopt, NAN, "");
  auto r = T.GroupBy("Grp", "Grp;Val:COUNT;Val:SUM;Val:MIN;Amt:AVG;Txt:MIN;Txt:MAX;Txt:COUNT");
  r->First();
  EXPECT_EQ(r->FieldByName("Val_COUNT")->AsInteger(), 1);
  EXPECT_EQ(r->FieldByName("Val_SUM")->AsInteger(), 4);
  EXPECT_TRUE(r->FieldByName("Amt_AVG")->IsNull());
  // Code unit order: a capital B is smaller than a small a.
  EXPECT_EQ(r->FieldByName("Txt_MIN")->AsString(), "B");
  EXPECT_EQ(r->FieldByName("Txt_MAX")->AsString(), "a");
  // A count on a text field is stored as text.
  EXPECT_EQ(r->FieldByName("Txt_COUNT")->DataType(), ftString);
  EXPECT_EQ(r->FieldByName("Txt_COUNT")->AsString(), "2");
  r->Next();  // a group without any value
  // A count over nothing but nulls is 0, whereas the other functions give null, so a reader can
  // tell a missing value from a sum that happens to be zero.
  EXPECT_EQ(r->FieldByName("Val_COUNT")->AsInteger(), 0);
  for (const char* f : {"Val_SUM", "Val_MIN", "Amt_AVG", "Txt_MIN", "Txt_MAX"})
    EXPECT_TRUE(r->FieldByName(f)->IsNull()) << f;
}

// Five records hold three different pairs: (a,2), (b,1) and (b,2). They come out sorted by both
// fields, not in the order they were added, so the two columns checked below line up pair by pair.
TEST_F(GroupingTest, DistinctOverTwoFieldsInGroupIndexOrder) {
  Add("b", 2);
  Add("a", 2);
  Add("b", 1);
  Add("a", 2);
  Add("b", 2);
  TzylMemTable dest;
  T.Distinct(&dest, "Grp;Val");
  EXPECT_EQ(Column(dest, "Grp"), (std::vector<std::string>{"a", "b", "b"}));
  EXPECT_EQ(Column(dest, "Val"), (std::vector<std::string>{"2", "1", "2"}));
  EXPECT_EQ(T.Distinct("Val")->RecordCount(), 2);
}

TEST_F(GroupingTest, ReusesAnExistingIndexAndFreesAnOwnedOne) {
  Add("a", 1);
  Add("b", 2);
  Add("a", 3);
  // The descending order is the visible proof of reuse: the groups come out as b, a, while a
  // freshly made ascending index would give a, b.
  T.AddIndex("ByGrpD", "Grp", {ixDescending});
  TzylIndex* existing = T.Indexes()->Get("ByGrpD");
  std::vector<TzylIndex*> seen;
  std::string seenName;
  TzylMemTable dest;
  // The handler is set on the destination, and GroupBy calls it from there. The accumulator
  // arrives as NaN for the first value of a group, so group "a" goes from NaN to 1 and then to 1 +
  // 3 = 4. The name is copied because a temporary index is gone once the grouping ends.
  dest.SetOnUserAggregate([&](TDataSet*, int, int, double v, double& acc) {
    seen.push_back(T.GroupIndex());
    seenName = T.GroupIndex()->Name();
    acc = std::isnan(acc) ? v : acc + v;
  });
  T.GroupBy(&dest, "Grp", "Grp;Val:USR1");
  EXPECT_EQ(Column(dest, "Grp"), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(Column(dest, "Val_USR1"), (std::vector<std::string>{"2", "4"}));
  ASSERT_FALSE(seen.empty());
  // While records are being grouped, GroupIndex gives the very index that was found. It belongs to
  // the table's user, so it must still be there afterwards.
  EXPECT_EQ(seen.front(), existing);
  EXPECT_NE(T.Indexes()->Get("ByGrpD"), nullptr);

  // No index covers Val, so the grouping makes one under a reserved name and frees it at the end.
  // The user aggregate makes even these integer groups walk an index. Afterwards GroupIndex must
  // be null, or it would point to a freed index.
  seen.clear();
  T.GroupBy(&dest, "Val", "Val;Val:USR1");
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seenName, "__MT__GROUP_");
  EXPECT_EQ(T.Indexes()->Get("__MT__GROUP_"), nullptr);
  EXPECT_EQ(T.GroupIndex(), nullptr);
}

// More groups than the hashing road keeps: the grouping walks a group index instead.
TEST_F(GroupingTest, ManyIntegerGroupsGiveTheSameResult) {
  constexpr int kGroups = 70000;
  // Records go in from the highest value to the lowest, so finding 1 in the first group shows that
  // the result was sorted. Each group has a single record; the last one sums to 0.5 * 70000 =
  // 35000.
  for (int i = kGroups; i > 0; --i)
    T.FastAppendRecord({Variant("g"), Variant(i), Variant(0.5 * i)});
  auto r = T.GroupBy("Val", "Val;Amt:SUM;Val:COUNT");
  ASSERT_EQ(r->RecordCount(), kGroups);
  r->First();
  EXPECT_EQ(r->FieldByName("Val")->AsInteger(), 1);
  r->Last();
  EXPECT_EQ(r->FieldByName("Val")->AsInteger(), kGroups);
  EXPECT_DOUBLE_EQ(r->FieldByName("Amt_SUM")->AsFloat(), 0.5 * kGroups);
  EXPECT_EQ(T.Indexes()->Get("__MT__GROUP_"), nullptr);
}

// The handler fails on the value 3, which is the only record of the third group. By then "a" and
// "b" are posted and stay in the destination, while the row for "c" is dropped and the destination
// returns to browsing. The source keeps its three records.
TEST_F(GroupingTest, FailureFreesTheGroupIndexAndKeepsPostedRows) {
  Add("a", 1);
  Add("b", 2);
  Add("c", 3);
  TzylMemTable dest;
  dest.SetOnUserAggregate([](TDataSet*, int, int, double v, double& acc) {
    if (v == 3) throw EMemTableError("stop");
    acc = v;
  });
  EXPECT_THROW(T.GroupBy(&dest, "Grp", "Grp;Val:USR2"), EMemTableError);
  EXPECT_EQ(T.Indexes()->Get("__MT__GROUP_"), nullptr);
  EXPECT_TRUE(dest.Active());
  EXPECT_EQ(dest.State(), dsBrowse);
  EXPECT_EQ(Column(dest, "Grp"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(T.RecordCount(), 3);
}

// A master link narrows the records both roads of GroupBy and Aggregate see.
TEST_F(GroupingTest, MasterLinkNarrowsGroupsAndAggregates) {
  Add("a", 1, 1.0, "x");
  Add("b", 2, 2.0, "y");
  Add("a", 1, 3.0, "z");
  Add("a", 4, 5.0, "z");
  TzylMemTable master;
  master.FieldDefs().Add("Key", ftString, 10);
  master.Open();
  // The master's cursor ends on the record appended last, "a", so the link shows three of the four
  // detail records.
  master.AppendRecord({Variant("b")});
  master.AppendRecord({Variant("a")});
  TDataSource source;
  source.SetDataSet(&master);
  T.SetMasterFields("Key");
  T.SetDetailFields("Grp");
  T.SetMasterSource(&source);
  ASSERT_EQ(T.RecordCount(), 3);
  // Within "a", the value 1 occurs with the amounts 1 and 3, which makes 4; the value 4 has only
  // the amount 5. The value 2 belongs to "b" and must not appear as a group.
  auto byVal = T.GroupBy("Val", "Val;Amt:SUM");  // integer groups: hashing
  EXPECT_EQ(Column(*byVal, "Val"), (std::vector<std::string>{"1", "4"}));
  EXPECT_EQ(Column(*byVal, "Amt_SUM"), (std::vector<std::string>{"4", "5"}));
  auto byTxt = T.GroupBy("Txt", "Txt;Amt:MAX");  // text groups: a group index
  EXPECT_EQ(Column(*byTxt, "Txt"), (std::vector<std::string>{"x", "z"}));
  EXPECT_EQ(T.Aggregate("Amt:COUNT").AsInteger(), 3);
  // Moving the master to "b" is enough: the next aggregate sees only that record, whose amount is
  // 2.
  master.First();
  EXPECT_EQ(T.Aggregate("Amt:SUM").AsDouble(), 2.0);
  // The source and the master are locals that are destroyed before the fixture's table, so the
  // link is cut while both still exist.
  T.SetMasterSource(nullptr);
}

// The count passed in is the number of values already taken, so 0 marks the first and lets the
// handler set its start value. Null values are skipped and not counted: 2, 3 and 4 arrive with
// counts 0, 1, 2 and multiply to 24. The digit in USR3 arrives as the function number.
TEST_F(GroupingTest, UserAggregateReceivesCountAndValue) {
  Add("a", 2);
  Add("a", std::nullopt);
  Add("a", 3);
  Add("a", 4);
  std::vector<int> counts;
  T.SetOnUserAggregate([&](TDataSet* ds, int fn, int count, double v, double& acc) {
    EXPECT_EQ(ds, &T);
    EXPECT_EQ(fn, 3);
    counts.push_back(count);
    acc = count == 0 ? v : acc * v;
  });
  EXPECT_DOUBLE_EQ(T.Aggregate("Val:USR3").AsDouble(), 24.0);
  EXPECT_EQ(counts, (std::vector<int>{0, 1, 2}));
}

TEST_F(GroupingTest, ErrorsOfGroupBy) {
  Add("a", 1);
  TzylMemTable dest;
  // EDatabaseError must be caught before its base class Exception; the other way round, the check
  // for the wrong class could not be reached.
  try {
    T.GroupBy(&dest, "Grp", "Grp;Val");
    FAIL() << "a plain entry outside the group list was accepted";
  } catch (const EDatabaseError&) {
    FAIL() << "wrong class";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(),
              "Field must be listed as group field or be covered by aggregate function.");
  }
  // Different mistakes raise different classes: an unknown field, a destination that is the source
  // itself or null, and an empty list. None of them may leave a group index behind or touch the
  // source.
  EXPECT_THROW(T.GroupBy(&dest, "Nope", "Nope;Val:SUM"), EDatabaseError);
  EXPECT_THROW(T.GroupBy(&T, "Grp", "Grp"), ERangeError);
  EXPECT_THROW(T.GroupBy(nullptr, "Grp", "Grp"), ERangeError);
  EXPECT_THROW(T.GroupBy(&dest, "Grp", ""), EMemTableError);
  EXPECT_EQ(T.Indexes()->Get("__MT__GROUP_"), nullptr);
  EXPECT_EQ(T.RecordCount(), 1);
}

// With no records there are no groups, yet the destination is still opened. Aggregate follows the
// rule for a group of nulls: COUNT gives 0 and SUM gives null.
TEST_F(GroupingTest, EmptyTableGivesAnOpenEmptyResult) {
  TzylMemTable dest;
  T.GroupBy(&dest, "Grp", "Grp;Val:SUM");
  EXPECT_TRUE(dest.Active());
  EXPECT_EQ(dest.RecordCount(), 0);
  EXPECT_EQ(T.Aggregate("Val:COUNT").AsInteger(), 0);
  EXPECT_TRUE(VarIsNull(T.Aggregate("Val:SUM")));
}

TEST_F(GroupingTest, AggregateResultShapes) {
  Add("a", 1);
  Add("b", 5);
  // The shape depends on the number of entries: none gives null, one gives a plain value, and
  // several give a zero-based array with one element per entry. A plain entry such as the last
  // "Grp" gives a null element, so the other results keep their positions.
  EXPECT_TRUE(VarIsNull(T.Aggregate("")));
  Variant one = T.Aggregate("Val:MAX");
  EXPECT_FALSE(VarIsArray(one));
  EXPECT_DOUBLE_EQ(one.AsDouble(), 5.0);
  Variant two = T.Aggregate("Val:MIN;Grp:MAX;Grp");
  ASSERT_TRUE(VarIsArray(two));
  EXPECT_EQ(VarArrayLowBound(two, 1), 0);
  EXPECT_EQ(VarArrayHighBound(two, 1), 2);
  EXPECT_DOUBLE_EQ(two.Get(0).AsDouble(), 1.0);
  EXPECT_EQ(two.Get(1).AsString(), "b");
  EXPECT_TRUE(VarIsNull(two.Get(2)));
  // The filter does not apply to aggregates.
  T.SetFilterText("Val > 3");
  T.SetFiltered(true);
  EXPECT_EQ(T.Aggregate("Val:COUNT").AsInteger(), 2);
}

// Extract returns the number of lines and replaces what the list held. Without a format the values
// are joined by a space, and a null adds an empty text, hence "b " with its trailing space.
TEST_F(GroupingTest, ExtractWithAndWithoutFormat) {
  Add("a", 1, 1.5);
  Add("b", std::nullopt, 2.25);
  Add("c", 3, NAN);
  TStringList lines;
  EXPECT_EQ(T.Extract("Grp;Val", &lines, "", false), 3);
  EXPECT_EQ(lines.Strings(0), "a 1");
  EXPECT_EQ(lines.Strings(1), "b ");
  EXPECT_EQ(T.Extract("Grp;Val:N", &lines, "", false), 3);  // no format: the option is inert
  // With a format, N drops each record whose field is null, so "b" goes. Amt has no such option:
  // its null in record "c" is formatted as NAN and the line stays.
  EXPECT_EQ(T.Extract("Grp;Val:N;Amt", &lines, "%s=%d/%.2f", false), 2);
  EXPECT_EQ(lines.Strings(0), "a=1/1.50");
  EXPECT_EQ(lines.Strings(1), "c=3/NAN");
  // Filtered records are left out.
  T.SetFilterText("Grp <> 'a'");
  T.SetFiltered(true);
  EXPECT_EQ(T.Extract("Grp", &lines, "[%s]", false), 2);
  EXPECT_EQ(lines.Strings(0), "[b]");
}

TEST_F(GroupingTest, ExtractDatesObjectsAndUnsupportedTypes) {
  T.Append();
  T.FieldByName("Grp")->SetAsString("x");
  T.FieldByName("Day")->SetAsDateTime(EncodeDate(2024, 2, 29));
  T.Post();
  // With the last argument true, the first field does not go into the line but into an object
  // attached to it. The format therefore has one placeholder for two fields.
  std::unique_ptr<TStringList> lines = T.Extract("Grp;Day:DATE", "%s", true);
  ASSERT_EQ(lines->Count(), 1);
  EXPECT_EQ(lines->Strings(0), DateToStr(EncodeDate(2024, 2, 29), T.FormatSettings()));
  auto* object = static_cast<TzylVariantObject*>(lines->Objects(0));
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->FValue.AsString(), "x");

  TStringList plain;
  // Only Val is left for the line, and it is null, which gives an empty line.
  T.Extract("Grp;Val", &plain, "", true);
  EXPECT_EQ(plain.Strings(0), "");
  // Releases the attached objects and clears their slots, so the list keeps no pointer to a freed
  // object.
  FreeVariantObjects(plain);
  EXPECT_EQ(plain.Objects(0), nullptr);

  try {
    T.Extract("Raw", &plain, "%s", false);
    FAIL() << "bytes were formatted";
  } catch (const EMemTableError& e) {
    EXPECT_EQ(e.Message(), "Unsupported field type in Extract: " + std::to_string(ftBytes));
  }
  // The list held a line before the call, so it is emptied even when the extraction fails.
  EXPECT_EQ(plain.Count(), 0);
  // A closed table is no error here: nothing is extracted and the result is 0.
  T.Close();
  EXPECT_EQ(T.Extract("Grp", &plain, "", false), 0);
}

TEST_F(GroupingTest, GetRowsForms) {
  Add("a", 1);
  Add("b", std::nullopt);
  Add("c", 3);
  // In the result the first dimension runs over the fields and the second over the records, both
  // from 0. So (0, 2) is Grp of the third record and (1, 1) is the null Val of the second.
  Variant all = T.GetRows();
  EXPECT_EQ(VarArrayDimCount(all), 2);
  EXPECT_EQ(VarArrayHighBound(all, 1), T.Fields().Count() - 1);
  EXPECT_EQ(VarArrayHighBound(all, 2), 2);
  EXPECT_EQ(all.Get(0, 2).AsString(), "c");
  EXPECT_TRUE(VarIsNull(all.Get(1, 1)));

  // As a start, 2 means the last record and 1 the first; they are not positions. Only "c" is read
  // here, although the largest possible number of rows is asked for, and the call below reads "a"
  // and "b" from start 1.
  Variant last = T.GetRows(0xFFFFFFFFu, Variant(2), Variant("Grp"));
  EXPECT_EQ(VarArrayHighBound(last, 1), 0);
  ASSERT_EQ(VarArrayHighBound(last, 2), 0);
  EXPECT_EQ(last.Get(0, 0).AsString(), "c");

  // The order of the names sets the first dimension, so Val is at 0 and Grp at 1, the reverse of
  // their order in the table.
  Variant names = T.GetRows(2, Variant(1), VarArrayOf({"Val", "Grp"}));
  ASSERT_EQ(VarArrayHighBound(names, 2), 1);
  EXPECT_EQ(names.Get(1, 1).AsString(), "b");
  EXPECT_EQ(names.Get(0, 0).AsInteger(), 1);

  T.First();
  T.Next();
  // A bookmark can be the start too. It marks "b", and ten rows are asked for where two remain, so
  // the array's upper bound is 1.
  Variant mark = Variant::FromBytes(T.GetBookmark());
  Variant fromMark = T.GetRows(10, mark, VarArrayOf({0, 1}));
  ASSERT_EQ(VarArrayHighBound(fromMark, 2), 1);  // cut to the rows read
  EXPECT_EQ(fromMark.Get(0, 0).AsString(), "b");
  EXPECT_THROW(T.GetRows(1, Variant(1), Variant(99)), EDatabaseError);
  EXPECT_THROW(T.GetRows(1, Variant(1), Variant("Nope")), EDatabaseError);
}

}  // namespace
