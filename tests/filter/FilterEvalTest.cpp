// What filter texts accept over the fixed table, and the errors of evaluation.
#include <chrono>
#include <thread>

#include "FilterFixture.h"

using namespace zyl;

namespace {

struct TCase {
  const char* Filter;
  TFilterOptions Options;
  Ids Expected;
};

class FilterEvalTest : public ::testing::Test {
 protected:
  std::unique_ptr<TzylMemTable> t = MakeFilterTable();
};

const TFilterOptions CI{foCaseInsensitive};
const TFilterOptions NP{foNoPartialCompare};

TEST_F(FilterEvalTest, AcceptedRecords) {
  const TCase cases[] = {
      // comparisons, sides swapped, Boolean connectives
      {"Qty = 5", {}, {1, 7}},
      {"5 = Qty", {}, {1, 7}},
      {"5 < Qty", {}, {3, 5}},
      {"Qty >= 5 AND Amount < 2", {}, {1, 3}},
      {"Qty > 5 OR Name = 'Jones'", {}, {3, 4, 5}},
      {"NOT Qty = 5", {}, {2, 3, 4, 5, 6, 8}},
      {"qty = 5 and not flag", {}, {7}},
      {"[Qty] /* a comment */ = 5", {}, {1, 7}},
      // blank tests and the null rules
      {"Qty = NULL", {}, {4}},
      {"Qty <> NULL", {}, {1, 2, 3, 5, 6, 7, 8}},
      {"NULL = Qty", {}, {4}},
      {"Qty IS NULL OR Name IS NULL", {}, {4, 6}},
      {"Born IS NOT NULL AND Stamp IS NULL", {}, {4, 5, 6, 7, 8}},
      {"Qty = 99 OR Name = 'Jones'", {}, {4}},            // the null side alone is false
      {"Qty OR Name = 'Jones'", {}, {1, 2, 3, 5, 7, 8}},  // a null operand makes OR false
      {"Name = 'Jones' OR Qty", {}, {1, 2, 3, 5, 7, 8}},
      // partial text and case
      {"Name = 'Sm*'", {}, {1, 3}},
      {"Name = 'Sm*'", NP, {3}},
      {"Name = 'smith'", CI, {1, 2, 5}},
      {"Name = 'sm*'", CI, {1, 2, 3, 5}},
      {"Name <> 'Sm*'", {}, {2, 4, 5, 7, 8}},
      {"Name = '*'", {}, {}},
      {"WName = 'Größe'", {}, {8}},
      {"WName = 'sm*'", CI, {1, 2, 3, 5}},
      // masks
      {"Name LIKE 'Sm*'", {}, {1, 2, 3, 5}},
      {"Name LIKE 'Sm*'", NP, {1, 2, 3, 5}},
      {"Name LIKE '%off'", {}, {}},
      {"Name LIKE '*%*'", {}, {7}},
      {"Name LIKE '?mith'", {}, {1, 2, 5}},
      {"Name LIKE '[a-s]mith'", {}, {1, 2, 5}},
      // IN lists
      {"Qty IN (5)", {}, {1, 7}},
      {"Qty IN (2, 7, 10)", {}, {2, 3, 5}},
      {"Name IN ('Jones', 'SMITH')", {}, {4, 5}},
      {"Qty IN (ID + 4, 100)", {}, {1, 3}},
      {"Qty IN (NULL, 5)", {}, {}},  // the scan stops at the first empty item
      {"Qty IN (5, NULL, 7)", {}, {1, 7}},
      // arithmetic, signs and number literals
      {"Qty * 2 = 10", {}, {1, 7}},
      {"Amount + Qty > 10", {}, {7}},
      {"Qty / 2 = 2.5", {}, {1, 7}},
      {"-Qty = -5", {}, {1, 7}},
      {"Qty-3 = 2", {}, {1, 7}},
      {"Qty > 2.5", {}, {1, 3, 5, 7, 8}},
      {"Qty < 2.5", {}, {2, 6}},
      {"Amount = 1E6", {}, {7}},
      {"Qty < 10000000000", {}, {1, 2, 3, 5, 6, 7, 8}},
      {"ID - 4", {}, {1, 2, 3, 5, 6, 7, 8}},  // a number: true when nonzero
      // currency, dates, Booleans
      {"Price = 20.5", {}, {2}},
      {"Price * 2 = 41", {}, {2}},
      {"Price > '10'", {}, {2, 7}},
      {"Born = '1/15/1980'", {}, {1, 6}},
      {"Born > '12/31/1999'", {}, {4, 7}},
      {"Flag", {}, {1, 4, 6}},
      {"NOT Flag", {}, {2, 3, 5, 7, 8}},
      {"Flag AND Qty > 4", {}, {1}},
      {"Flag = 'True'", {}, {1, 4, 6}},
      // functions
      {"UPPER(Name) = 'SMITH'", {}, {1, 2, 5}},
      {"LOWER(Name) = 'smith'", {}, {1, 2, 5}},
      {"TRIM(Name) = 'Brown'", {}, {8}},
      {"TRIMLEFT(Name) = 'Brown '", {}, {8}},
      {"TRIMRIGHT(Name) = ' Brown'", {}, {8}},
      {"SUBSTRING(Name, 2) = 'mith'", {}, {1, 2}},
      {"SUBSTRING(Name, 2, 3) = 'mit'", {}, {1, 2}},
      {"SUBSTRING(Name, 0, 2) = 'Sm'", {}, {1, 3}},
      {"SUBSTRING(Name, 9, 2) = ''", {}, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"YEAR(Born) = 1980", {}, {1, 6}},
      {"YEAR(Born) > 0", {}, {1, 2, 4, 5, 6, 7, 8}},  // null for a null date
      {"MONTH(Born) = 2 AND DAY(Born) = 29", {}, {4}},
      {"HOUR(Stamp) = 10", {}, {1}},
      {"MINUTE(Stamp) = 59 AND SECOND(Stamp) = 59", {}, {2}},
      {"DATE('29.02.2000', 'dd.mm.yyyy') = Born", {}, {4}},
      // the working settings keep the format for the rest of the evaluation
      {"DATE('29.02.2000', 'dd.mm.yyyy') = Born AND Born = TRIM('29.02.2000')", {}, {4}},
      {"GETDATE() > Born", {}, {1, 2, 4, 5, 6, 7, 8}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Filter);
    EXPECT_EQ(Accepted(*t, c.Filter, c.Options), c.Expected);
  }
  EXPECT_EQ(t->FormatSettings().ShortDateFormat, "M/d/yyyy");
}

// "Qty IN (100, 101, ..., 100 + n - 2, 5)": n items, the last one 5.
std::string InList(int n) {
  std::string s = "Qty IN (";
  for (int i = 0; i < n - 1; ++i) s += std::to_string(100 + i) + ", ";
  return s + "5)";
}

TEST_F(FilterEvalTest, InListHoldsAtMost51Items) {
  EXPECT_EQ(Accepted(*t, InList(51)), (Ids{1, 7}));
  ExpectError<EVariantBadIndexError>([&] { Accepted(*t, InList(52)); },
                                     "Variant or safe array index out of bounds");
  // An empty item does not shorten the list that is built behind it.
  EXPECT_THROW(Accepted(*t, "Qty IN (100, NULL, " + InList(60).substr(8)), EVariantBadIndexError);
}

TEST_F(FilterEvalTest, EvaluationErrors) {
  ExpectError<EMemTableFilterError>([&] { Accepted(*t, "SUBSTRING(Name) = 'x'"); },
                                    "Invalid or missing parameter for function SUBSTRING");
  ExpectError<EMemTableFilterError>([&] { Accepted(*t, "sum(Qty) = 1"); },
                                    "Invalid function name sum");
  // A null whole value, and DATE of a null date, cannot convert.
  ExpectError<EVariantTypeCastError>(
      [&] { Accepted(*t, "Qty + 1"); },
      "Could not convert variant of type (Null) into type (Boolean)");
  ExpectError<EVariantTypeCastError>([&] { Accepted(*t, "DATE(Born) = 1"); },
                                     "Could not convert variant of type (Null) into type (Date)");
  EXPECT_THROW(Accepted(*t, "Name LIKE '[*'"), EMaskException);
  EXPECT_THROW(Accepted(*t, "Born = TRIM('29.02.2000')"), EConvertError);
  // The table stays usable after an error.
  EXPECT_EQ(Accepted(*t, "Qty = 7"), Ids{3});
}

TEST_F(FilterEvalTest, SingleRecordForms) {
  // SUBSTRING of a null name without a count is null, not an error.
  t->Locate("ID", 6, {});
  EXPECT_FALSE(t->TestFilter("SUBSTRING(Name) = 'x'", {}));
  EXPECT_TRUE(t->TestFilter("SUBSTRING(Name) IS NULL", {}));
  t->First();
  EXPECT_TRUE(t->TestFilter("DATE(Stamp) = DATE('1/15/1980')", {}));
  EXPECT_TRUE(t->TestFilter("TIME(Stamp) = 0.4375", {}));
  EXPECT_TRUE(t->TestFilter("HOUR(TIME('10:30 PM', 'h:nn AMPM')) = 22", {}));
  EXPECT_TRUE(t->TestFilter("UPPER('abc') = 'ABC' AND TRUE", {}));
}

TEST_F(FilterEvalTest, DecimalCommaSettings) {
  t->FormatSettings().DecimalSeparator = ',';
  t->FormatSettings().ThousandSeparator = '.';
  EXPECT_EQ(Accepted(*t, "Amount = 2,5"), Ids{2});
  // A comma before a blank separates; "2,3" is one number, which SUBSTRING splits again.
  EXPECT_EQ(Accepted(*t, "SUBSTRING(Name, 2, 3) = 'mit'"), (Ids{1, 2}));
  EXPECT_EQ(Accepted(*t, "SUBSTRING(Name,2,3) = 'mit'"), (Ids{1, 2}));
  EXPECT_EQ(Accepted(*t, "Qty IN (5, 7)"), (Ids{1, 3, 7}));
}

TEST_F(FilterEvalTest, GetDateIsReadForEveryRecord) {
  // Every Stamp lies a little ahead of the clock; the handler waits past it at record 2.
  // A find tests each record once, so only a value read afresh accepts record 2.
  const TDateTime ahead = Now() + 0.5 / SecsPerDay;
  for (t->First(); !t->Eof(); t->Next()) {
    t->Edit();
    t->FieldByName("Stamp")->SetAsDateTime(ahead);
    t->Post();
  }
  t->SetFilter("GETDATE() > Stamp");
  t->SetOnFilterRecord([&](TDataSet* ds, bool&) {
    if (CurrentId(*ds) == 2)
      while (Now() <= ahead + 0.01 / SecsPerDay)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  ASSERT_TRUE(t->FindFirst());
  EXPECT_EQ(CurrentId(*t), 2);
}

}  // namespace

// Ill-formed UTF-8 in a text and in a LIKE mask matches itself, with and without case.
TEST(FilterIllFormedText, LikeMatchesItsOwnBytes) {
  TzylMemTable t;
  t.FieldDefs().Add("ID", ftInteger);
  t.FieldDefs().Add("Name", ftString, 20);
  t.Open();
  t.AppendRecord({1, "x\xFFy"});
  t.AppendRecord({2, "x\xFEy"});
  t.AppendRecord({3, "X\xFFY\xC3"});
  for (TFilterOptions o : {TFilterOptions{}, TFilterOptions{foCaseInsensitive}}) {
    SCOPED_TRACE(o.Contains(foCaseInsensitive) ? "case-insensitive" : "case-sensitive");
    EXPECT_EQ(Accepted(t, "Name LIKE '*\xFF*'", o), (Ids{1, 3}));
    EXPECT_EQ(Accepted(t, "Name LIKE '*\xFE*'", o), (Ids{2}));
    EXPECT_EQ(Accepted(t, "Name LIKE '*\xC3'", o), (Ids{3}));
    EXPECT_EQ(Accepted(t, "Name = 'x\xFEy'", o), (Ids{2}));
  }
}
