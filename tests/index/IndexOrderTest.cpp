// Index order checked against a plain model: rows sorted by std::stable_sort under
// an independent comparison of the same options.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>

#include "index/zylCollation.h"
#include "table/zylMemTable.h"

namespace {

struct Row {
  std::optional<int> A;
  std::optional<std::string> S;
  std::optional<double> D;
};

// One key field of the model. The flags stand for the option letters D, C, L and Q in that order,
// so {'A', true, false, false, true} models "A:DQ".
struct Key {
  char field;  // 'A', 'S' or 'D'
  bool desc = false, caseIns = false, ordinal = false, nullFirst = false;
};

// Orders two rows by one key, returning -1, 0 or 1. Null cases return early and skip the final
// negation, because nullOrder has already taken the direction into account.
int CompareValue(const Row& x, const Row& y, const Key& k) {
  auto nullOrder = [&](bool xNull, bool yNull) {
    if (xNull && yNull) return 0;
    // Descending turns the null placement round as well. "A" has both flags false, so they match
    // and values come first; "A:D" and "A:Q" differ, so nulls come first; "A:DQ" matches again and
    // puts nulls last.
    int valueFirst = (k.nullFirst == k.desc) ? -1 : 1;  // x has a value, y is null
    return xNull ? -valueFirst : valueFirst;
  };
  int r = 0;
  switch (k.field) {
    case 'A':
      if (!x.A || !y.A) return nullOrder(!x.A, !y.A);
      r = *x.A < *y.A ? -1 : (*x.A > *y.A ? 1 : 0);
      break;
    case 'D':
      if (!x.D || !y.D) return nullOrder(!x.D, !y.D);
      r = *x.D < *y.D ? -1 : (*x.D > *y.D ? 1 : 0);
      break;
    default:
      if (!x.S || !y.S) return nullOrder(!x.S, !y.S);
      if (k.ordinal) {
        // Ordinal order compares bytes. Under the default C locale toupper changes only ASCII
        // letters, so the bytes of "é" stay as they are; the cast keeps bytes above 127 from
        // reaching toupper as negative values.
        std::string a = *x.S, b = *y.S;
        if (k.caseIns) {
          for (auto& c : a) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
          for (auto& c : b) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        r = a.compare(b) < 0 ? -1 : (a.compare(b) > 0 ? 1 : 0);
      } else {
        // Locale order comes from the same collation function that the Collation test below
        // checks, so here it is the use of its result that is tested, not the collation itself.
        r = zylCompareLocaleUtf8(1024, k.caseIns ? unsigned{zylCollIgnoreCase} : 0u, *x.S, *y.S);
      }
  }
  return k.desc ? -r : r;
}

// Prints only the key fields, so rows that tie on every key give the same text and the tests need
// no rule for the order of ties.
std::string Render(const Row& r, const std::vector<Key>& keys) {
  std::string out;
  for (const Key& k : keys) {
    if (k.field == 'A') out += r.A ? std::to_string(*r.A) : "null";
    if (k.field == 'S') {
      // Keys that compare equal render equal, so ties may come in any order.
      std::string v = r.S ? *r.S : "null";
      if (k.caseIns)
        for (auto& ch : v) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      out += v;
    }
    if (k.field == 'D') out += r.D ? std::to_string(*r.D) : "null";
    out += '|';
  }
  return out;
}

// The table's records in its current order, rendered over the keys.
std::vector<std::string> WalkRendered(TzylMemTable& t, const std::vector<Key>& keys) {
  std::vector<std::string> out;
  for (t.First(); !t.Eof(); t.Next()) {
    Row r;
    if (!t.FieldByName("A")->IsNull()) r.A = t.FieldByName("A")->AsInteger();
    if (!t.FieldByName("S")->IsNull()) r.S = t.FieldByName("S")->AsString();
    if (!t.FieldByName("D")->IsNull()) r.D = t.FieldByName("D")->AsFloat();
    out.push_back(Render(r, keys));
  }
  return out;
}

std::vector<Row> MakeRows(int n) {
  // The fixed seed makes every run use the same rows. A is null in about one row of seven, S in
  // one of six and D in one of five; the narrow value ranges make duplicate keys frequent.
  std::mt19937 rng(12345);
  const char* words[] = {"apple",  "Apple", "banana", "Banana", "cherry", "éclair",
                         "eclair", "Zed",   "zed",    "a-b",    "ab"};
  std::vector<Row> rows;
  for (int i = 0; i < n; ++i) {
    Row r;
    if (rng() % 7) r.A = static_cast<int>(rng() % 20) - 10;
    if (rng() % 6) r.S = words[rng() % 11];
    // Quarters from 0 to 12.25 are exact in binary, so values read back from the table render just
    // like those of the model.
    if (rng() % 5) r.D = (rng() % 50) / 4.0;
    rows.push_back(r);
  }
  return rows;
}

// The fields text with its options and the keys list must describe the same order, since one
// drives the table and the other the model. An option in the set applies to the whole index, so
// "A" with mtcoDescending has the same key as "A:D".
struct Case {
  const char* fields;
  std::vector<Key> keys;
  TzylMemTableCompareOptions options;
};

class IndexOrder : public ::testing::TestWithParam<Case> {};

TEST_P(IndexOrder, MatchesModel) {
  const Case& c = GetParam();
  std::vector<Row> rows = MakeRows(300);
  TzylMemTable t;
  t.FieldDefs().Add("A", ftInteger);
  t.FieldDefs().Add("S", ftString, 20);
  t.FieldDefs().Add("D", ftFloat);
  t.Open();
  // Half the rows exist before the index (sorted at build), half arrive after it
  // (placed one by one).
  auto append = [&](const Row& r) {
    t.Append();
    // A null is made by leaving the field of the freshly appended record unset.
    if (r.A) t.FieldByName("A")->SetAsInteger(*r.A);
    if (r.S) t.FieldByName("S")->SetAsString(*r.S);
    if (r.D) t.FieldByName("D")->SetAsFloat(*r.D);
    t.Post();
  };
  for (size_t i = 0; i < rows.size() / 2; ++i) append(rows[i]);
  // From here on each Post must find the record's place in an index that already holds the first
  // 150 rows.
  t.AddIndex2("Idx", c.fields, c.options);
  t.SetIndexName("Idx");
  for (size_t i = rows.size() / 2; i < rows.size(); ++i) append(rows[i]);

  std::vector<Row> model = rows;
  std::stable_sort(model.begin(), model.end(), [&](const Row& x, const Row& y) {
    for (const Key& k : c.keys)
      if (int r = CompareValue(x, y, k)) return r < 0;
    return false;
  });
  std::vector<std::string> expected;
  for (const Row& r : model) expected.push_back(Render(r, c.keys));
  auto walk = [&] { return WalkRendered(t, c.keys); };
  EXPECT_EQ(walk(), expected);
  // A rebuild from scratch gives the same key order.
  t.Indexes()->ReBuild("Idx");
  t.Refresh();
  EXPECT_EQ(walk(), expected);
}

// Each case runs through both parameterised tests. The same key is reached by a letter and by a
// whole-index option where possible, as with "S:C" and "S" with mtcoCaseInsensitive.
INSTANTIATE_TEST_SUITE_P(
    Cases, IndexOrder,
    ::testing::Values(Case{"A", {{'A'}}, {}}, Case{"A:D", {{'A', true}}, {}},
                      Case{"A", {{'A', true}}, {mtcoDescending}},
                      Case{"A:Q", {{'A', false, false, false, true}}, {}},
                      Case{"A:DQ", {{'A', true, false, false, true}}, {}}, Case{"S", {{'S'}}, {}},
                      Case{"S:C", {{'S', false, true}}, {}},
                      Case{"S", {{'S', false, true}}, {mtcoCaseInsensitive}},
                      Case{"S:L", {{'S', false, false, true}}, {}},
                      Case{"S:LC", {{'S', false, true, true}}, {}},
                      Case{"S:D;A", {{'S', true}, {'A'}}, {}},
                      Case{"A;S:C;D:D", {{'A'}, {'S', false, true}, {'D', true}}, {}},
                      Case{"D;A:D", {{'D'}, {'A', true}}, {}}));

// Random sequences of append, insert, edit and delete, checked against the model after
// every few steps: the index follows each change in place, then a rebuild agrees.
TEST_P(IndexOrder, FollowsRandomChanges) {
  const Case& c = GetParam();
  std::vector<Row> pool = MakeRows(200);
  std::mt19937 rng(777);
  TzylMemTable t;
  t.FieldDefs().Add("N", ftInteger);
  t.FieldDefs().Add("A", ftInteger);
  t.FieldDefs().Add("S", ftString, 20);
  t.FieldDefs().Add("D", ftFloat);
  t.Open();
  t.AddIndex2("Idx", c.fields, c.options);
  t.SetIndexName("Idx");
  // N is not part of any tested key. It names the same record in table and model, so that an edit
  // or delete hits the same row in both even when keys are equal.
  std::map<int, Row> model;  // by the record's number N
  int nextN = 0;
  auto write = [&](const Row& r) {
    // Edit starts from the record's old values, so a field that is null in the new row has to be
    // cleared; otherwise the old value would survive and the model would differ.
    for (auto [name, set] :
         {std::pair{"A", r.A.has_value()}, {"S", r.S.has_value()}, {"D", r.D.has_value()}})
      if (!set) t.FieldByName(name)->Clear();
    if (r.A) t.FieldByName("A")->SetAsInteger(*r.A);
    if (r.S) t.FieldByName("S")->SetAsString(*r.S);
    if (r.D) t.FieldByName("D")->SetAsFloat(*r.D);
  };
  // Needs a model that is not empty, as the modulo would divide by zero. The choice of op ensures
  // it by only adding while there are fewer than five records.
  auto pickN = [&] {
    auto it = model.begin();
    std::advance(it, static_cast<long>(rng() % model.size()));
    return it->first;
  };
  auto expected = [&] {
    std::vector<Row> rows;
    for (const auto& [n, r] : model) rows.push_back(r);
    std::stable_sort(rows.begin(), rows.end(), [&](const Row& x, const Row& y) {
      for (const Key& k : c.keys)
        if (int r = CompareValue(x, y, k)) return r < 0;
      return false;
    });
    std::vector<std::string> out;
    for (const Row& r : rows) out.push_back(Render(r, c.keys));
    return out;
  };
  auto walk = [&] { return WalkRendered(t, c.keys); };
  for (int step = 0; step < 400; ++step) {
    // Two of the four outcomes add a record, one edits and one deletes, so the table grows by
    // about one record every four steps.
    unsigned op = model.size() < 5 ? 0 : rng() % 4;
    const Row& row = pool[rng() % pool.size()];
    if (op <= 1) {  // append, or insert at the cursor
      if (op == 0)
        t.Append();
      else
        t.Insert();
      t.FieldByName("N")->SetAsInteger(nextN);
      write(row);
      t.Post();
      model[nextN++] = row;
    } else {
      int n = pickN();
      // Moves the cursor to the chosen record, on which the following Edit or Delete then acts.
      ASSERT_TRUE(t.Locate("N", n, {}));
      if (op == 2) {
        t.Edit();
        write(row);
        t.Post();
        model[n] = row;
      } else {
        t.Delete();
        model.erase(n);
      }
    }
    // Runs at steps 24, 49, 74 and so on, which narrows a wrong placement down to the last 25
    // changes.
    if (step % 25 == 24) {
      ASSERT_EQ(walk(), expected()) << "after step " << step;
    }
  }
  EXPECT_EQ(t.RecordCount(), static_cast<int>(model.size()));
  // Guards against a run that proves little: with growth of about a quarter record per step, 400
  // steps should leave around 100 records.
  EXPECT_GT(model.size(), 50u);
  t.Indexes()->ReBuild("Idx");
  t.Refresh();
  EXPECT_EQ(walk(), expected());
}

}  // namespace

// Each flag removes one kind of difference and no other: ignoring case still tells "e" from "é",
// and ignoring accents still tells "e" from "E". An unknown locale raises instead of falling back
// to another order.
TEST(Collation, LocaleFlagsChangeEquality) {
  EXPECT_LT(zylCompareLocaleUtf8(1024, 0, "a", "B"), 0);
  EXPECT_NE(zylCompareLocaleUtf8(1024, 0, "a", "A"), 0);
  EXPECT_EQ(zylCompareLocaleUtf8(1024, zylCollIgnoreCase, "a", "A"), 0);
  EXPECT_NE(zylCompareLocaleUtf8(1024, zylCollIgnoreCase, "e", "é"), 0);
  EXPECT_EQ(zylCompareLocaleUtf8(1024, zylCollIgnoreNonSpace, "e", "é"), 0);
  EXPECT_NE(zylCompareLocaleUtf8(1024, zylCollIgnoreNonSpace, "e", "E"), 0);
  EXPECT_EQ(zylCompareLocaleUtf8(1024, zylCollIgnoreSymbols, "a-b", "ab"), 0);
  EXPECT_EQ(zylCompareLocaleUtf8(1033, 0, "x", "x"), 0);
  EXPECT_THROW(zylCompareLocaleUtf8(0x0FFF, 0, "a", "b"), EMemTableInvalidLocale);
}
