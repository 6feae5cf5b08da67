// The compiled form of a filter against the evaluator's node walk: for every filter text of
// a table of cases and every record, both give the same answer or raise the same error, and
// the compiled form holds what it is meant to hold.
#include <cmath>
#include <limits>

#include "FilterFixture.h"

using namespace zyl;

namespace {

// Fields of every kind the compiled form reads in place, and some it leaves to the walk
// (Price currency, WName wide text, Memo out-of-line text).
std::unique_ptr<TzylMemTable> MakeKindsTable() {
  auto t = std::make_unique<TzylMemTable>();
  auto& d = t->FieldDefs();
  d.Add("ID", ftInteger);
  d.Add("Name", ftString, 20);
  d.Add("Name2", ftString, 20);
  d.Add("Qty", ftInteger);
  d.Add("Small", ftSmallint);
  d.Add("Word", ftWord);
  d.Add("LWord", ftLongWord);
  d.Add("Big", ftLargeint);
  d.Add("Amount", ftFloat);
  d.Add("Price", ftCurrency);
  d.Add("Born", ftDate);
  d.Add("Tm", ftTime);
  d.Add("Stamp", ftDateTime);
  d.Add("Flag", ftBoolean);
  d.Add("Flag2", ftBoolean);
  d.Add("WName", ftWideString, 10);
  t->Open();
  const Variant n;
  auto day = [](int y, int m, int dd) { return Variant::FromDateTime(EncodeDate(y, m, dd)); };
  auto time = [](int h, int m) { return Variant::FromDateTime(EncodeTime(h, m, 0, 0)); };
  auto at = [](int y, int m, int dd, int h) {
    return Variant::FromDateTime(EncodeDate(y, m, dd) + EncodeTime(h, 0, 0, 0));
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const long long big = 1LL << 40;
  const std::vector<std::vector<Variant>> rows = {
      {1, "Smith", "smith", 5, -3, 40000, 3000000001LL, big, 1.5, 10.0, day(1980, 1, 15),
       time(10, 30), at(1980, 1, 15, 0), true, true, "Smith"},
      {2, "smith", "Smith", 2, 7, 1, 5, -7, nan, 20.5, day(1990, 6, 30), time(23, 59),
       at(1991, 1, 1, 12), false, true, "smith"},
      {3, "Sm*", "Sm", 7, 0, 0, 0, 0, -3.0, 0.0, n, n, n, n, false, "Sm*"},
      {4, "Größe", "GRÖSSE", n, n, n, n, n, 4.25, 7.25, day(2000, 2, 29), time(0, 0), n, true, n,
       "Größe"},
      {5, "SMITH", "SMITH", 10, -32768, 65535, 4294967295LL, -big, n, n, day(1975, 12, 31),
       time(12, 0), at(1975, 12, 31, 23), false, false, "SMITH"},
      {6, n, n, 0, 1, 2, 3, 4, 0.0, 1.0, day(1980, 1, 15), n, at(1980, 1, 15, 0), true, true, n},
      {7, "50% off", "50%", 5, 5, 5, 5, 5, 1e6, 99.99, day(2024, 7, 4), time(6, 0), n, false, n,
       "50% off"},
      {8, "", "", 3, 3, 3, 3, 3, 0.5, 3.0, day(1999, 12, 31), n, n, n, true, ""},
      {9, "sm\xFFth", "SM\xFFTH", 1, 1, 1, 1, 1, -0.0, 1.0, n, n, n, true, false, "x"},
      {10, "i", "I", 5, 2, 2, 2, 2, 5.0, 5.0, day(1980, 1, 15), time(10, 30), at(1980, 1, 15, 10),
       false, false, "i"},
  };
  for (const auto& r : rows) t->AppendRecord(r);
  return t;
}

struct TCase {
  const char* Filter;
  TFilterOptions Options;
  TzylFilterCoverage Coverage;
};

const TFilterOptions CI{foCaseInsensitive};
const TFilterOptions NP{foNoPartialCompare};
const TFilterOptions CINP{foCaseInsensitive, foNoPartialCompare};

const TCase kCases[] = {
    // numbers of every width, against constants and against each other
    {"Qty = 5", {}, fcFull},
    {"Qty <> 5", {}, fcFull},
    {"Qty > 5", {}, fcFull},
    {"Qty < 5", {}, fcFull},
    {"Qty >= 5", {}, fcFull},
    {"Qty <= 5", {}, fcFull},
    {"5 < Qty", {}, fcFull},
    {"Qty > 2.5", {}, fcFull},
    {"Small < 0", {}, fcFull},
    {"Small >= -32768", {}, fcFull},
    {"Word > 40000", {}, fcFull},
    {"LWord > 3000000000", {}, fcFull},
    {"Big > 1000000", {}, fcFull},
    {"Big < 0", {}, fcFull},
    {"Amount >= 1.5", {}, fcFull},
    {"Amount <> 0", {}, fcFull},  // NaN is unequal to everything
    {"Amount = 0", {}, fcFull},   // -0 equals 0
    {"Amount < 1E300", {}, fcFull},
    {"Qty = ID", {}, fcFull},
    {"Amount > Qty", {}, fcFull},
    {"Amount <> Small", {}, fcFull},
    {"Big >= LWord", {}, fcFull},
    {"Word = Small", {}, fcFull},
    // dates, times and date-times
    {"Born = '1/15/1980'", {}, fcFull},
    {"Born > '12/31/1999'", {}, fcFull},
    {"Born = Stamp", {}, fcFull},
    {"Born < Stamp", {}, fcFull},
    {"Stamp > Born", {}, fcFull},
    {"Tm > Small", {}, fcFull},
    {"Born > Qty", {}, fcFull},
    // Booleans
    {"Flag", {}, fcFull},
    {"NOT Flag", {}, fcFull},
    {"Flag = TRUE", {}, fcFull},
    {"Flag <> FALSE", {}, fcFull},
    {"Flag = Flag2", {}, fcFull},
    {"Flag > Flag2", {}, fcFull},
    // blank tests and the null rules of AND and OR
    {"Qty IS NULL", {}, fcFull},
    {"Name IS NOT NULL", {}, fcFull},
    {"Born = NULL", {}, fcFull},
    {"Stamp <> NULL", {}, fcFull},
    {"Flag2 IS NULL OR Tm IS NULL", {}, fcFull},
    {"Qty > 2 AND Name LIKE 'S*'", {}, fcFull},
    {"Qty = 99 OR Name = 'Smith'", {}, fcFull},
    {"NOT (Qty = 5 OR Flag)", {}, fcFull},
    {"NOT Qty = 5 AND NOT Amount < 0", {}, fcFull},
    // texts: order, partial and case-insensitive compares
    {"Name = 'Smith'", {}, fcFull},
    {"Name <> 'Smith'", {}, fcFull},
    {"Name > 'M'", {}, fcFull},
    {"Name <= 'smith'", {}, fcFull},
    {"Name = Name2", {}, fcFull},
    {"Name2 < Name", {}, fcFull},
    {"Name = 'Sm*'", {}, fcFull},
    {"Name = 'Sm*'", NP, fcFull},
    {"Name <> 'Sm*'", {}, fcFull},
    {"Name = 'smith'", CI, fcFull},
    {"Name <> 'SMITH'", CI, fcFull},
    {"Name = 'sm*'", CI, fcFull},
    {"Name = 'sm*'", CINP, fcFull},
    {"Name = 'grö*'", CI, fcFull},
    {"Name = 'GRÖSSE'", CI, fcFull},
    {"Name = 'größe'", CI, fcFull},
    {"Name = 'SM\xFFTH'", CI, fcFull},
    {"Name = 'sm\xFF*'", {}, fcFull},
    {"Name = 'I'", CI, fcFull},
    {"Name = '*'", {}, fcFull},
    // masks
    {"Name LIKE 'Sm*'", {}, fcFull},
    {"Name LIKE 'sm*'", NP, fcFull},
    {"Name LIKE 'smith'", {}, fcFull},
    {"Name LIKE 'SMITH'", CI, fcFull},
    {"Name LIKE '?mith'", {}, fcFull},
    {"Name LIKE '[a-s]mith'", {}, fcFull},
    {"Name LIKE '*%*'", {}, fcFull},
    {"Name LIKE '%off'", {}, fcFull},
    {"Name LIKE '*'", {}, fcFull},
    {"Name LIKE 'gr*'", {}, fcFull},
    {"Name LIKE 'GRö*'", {}, fcFull},
    {"Name LIKE 'sm?th'", {}, fcFull},
    {"Name LIKE '*\xFF*'", {}, fcNone},
    // what the compiled form leaves to the walk, as a whole or in part
    {"Price = 20.5", {}, fcNone},
    {"WName = 'Smith'", {}, fcNone},
    {"Qty * 2 = 10", {}, fcNone},
    {"Qty OR Name = 'Smith'", {}, fcNone},
    {"NOT Qty", {}, fcNone},
    {"Name = 5", {}, fcFull},  // the constant becomes the text 5
    {"Name > Qty", {}, fcNone},
    {"Qty = 5 OR Price > 10", {}, fcPartial},
    {"UPPER(Name) = 'SMITH' AND Qty > 1", {}, fcPartial},
    {"Qty IN (5, 7) AND Flag", {}, fcPartial},
    {"Born IS NULL OR YEAR(Born) > 1985", {}, fcPartial},
    {"WName = 'sm*' OR Name = 'x'", CI, fcPartial},
    // errors: raised alike, also behind a side whose value is already known
    {"Name LIKE '[*' AND Qty > 0", {}, fcPartial},
    {"Qty > 100 AND Name LIKE '[*'", {}, fcPartial},
    {"Qty > 0 OR Qty + 1", {}, fcNone},
    {"Born = TRIM('29.02.2000') OR Qty > 0", {}, fcPartial},
};

// Accepted ("1" or "0") or the error's message.
template <typename F>
std::string Outcome(F&& f) {
  try {
    return f() ? "1" : "0";
  } catch (const Exception& e) {
    return "error: " + e.Message();
  }
}

TEST(CompiledFilter, AgreesWithTheWalkOnEveryRecord) {
  auto t = MakeKindsTable();
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.Filter);
    TzylExprParser p(t.get(), c.Filter, c.Options);
    EXPECT_EQ(p.Coverage(), c.Coverage);
    for (intptr_t i = 0; i < t->CurIndex()->Count(); ++i) {
      SCOPED_TRACE(i + 1);
      PzylRecord rec = t->CurIndex()->Record(i);
      EXPECT_EQ(Outcome([&] { return t->EvaluateFilterOnRecord(rec, &p); }),
                Outcome([&] { return p.EvaluateByWalk(rec); }));
    }
  }
}

// A compiled filter reads the fields the names find now: a renamed field, another field
// under the name, and a closed table are seen as the walk sees them.
TEST(CompiledFilter, FollowsTheFieldsItNames) {
  auto t = MakeKindsTable();
  TzylExprParser p(t.get(), "Qty = 5", {});
  ASSERT_EQ(p.Coverage(), fcFull);
  PzylRecord first = t->CurIndex()->Record(0);  // Qty 5, Small -3
  EXPECT_TRUE(t->EvaluateFilterOnRecord(first, &p));
  t->FieldByName("Qty")->SetFieldName("Count");
  ExpectError<EDatabaseError>([&] { t->EvaluateFilterOnRecord(first, &p); },
                              "Field 'Qty' not found");
  t->FieldByName("Small")->SetFieldName("Qty");
  EXPECT_FALSE(t->EvaluateFilterOnRecord(first, &p));
  EXPECT_EQ(p.Coverage(), fcFull);

  // Records of a closed attached table are not read: the walk raises for them.
  TzylMemTable owner, attached;
  owner.FieldDefs().Add("ID", ftInteger);
  attached.SetAttachedTo(&owner);
  owner.Open();
  owner.AppendRecord({1});
  attached.Open();
  TzylExprParser q(&attached, "ID = 1", {});
  PzylRecord rec = attached.CurIndex()->Record(0);
  EXPECT_TRUE(attached.EvaluateFilterOnRecord(rec, &q));
  attached.Close();
  EXPECT_EQ(q.Coverage(), fcNone);
  EXPECT_EQ(Outcome([&] { return attached.EvaluateFilterOnRecord(rec, &q); }),
            Outcome([&] { return q.EvaluateByWalk(rec); }));
}

}  // namespace
