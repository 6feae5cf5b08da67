// The index sort over precomputed keys must leave every record exactly where the
// quicksort under the record comparison leaves it, ties included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "index/zylIndexSort.h"
#include "table/zylMemTable.h"

using namespace zyl;

namespace {

struct TFill {
  int Rows;
  bool NaN = false;
  bool Nulls = true;
  bool FastHalf = true;
};

// Rows with many duplicate keys and, unless asked otherwise, nulls in every field.
// Half of them are appended through Post (record number set by the row-order index),
// half by FastAppendRecord (record number -1), so both tie-break cases occur; without
// FastHalf every record has a record number.
void Fill(TzylMemTable& t, const TFill& f) {
  std::mt19937 rng(777);
  const char* words[] = {"apple", "Apple", "banana", "éclair", "eclair", "Zed",
                         "zed",   "a-b",   "ab",     "",       "Ab"};
  auto value = [&](int field) -> Variant {
    if (f.Nulls && rng() % 6 == 0) return Null();
    switch (field) {
      case 0: return static_cast<int>(rng() % 9) - 4;
      case 1: return words[rng() % 11];
      // Both signs of zero, which compare equal.
      case 2:
        return f.NaN && rng() % 40 == 0 ? std::nan("")
                                        : ((rng() % 7) / 2.0 - 1.0) * (rng() % 2 ? 1 : -1);
      case 3: return static_cast<int64_t>(rng() % 5) * 3000000000LL - 6000000000LL;
      case 4: return static_cast<int>(rng() % 5) - 2;
      case 5: return rng() % 2 == 0;
      default: return std::string(rng() % 3, 'x') + words[rng() % 11];
    }
  };
  for (int i = 0; i < f.Rows; ++i) {
    std::vector<Variant> row;
    row.reserve(7);
    for (int field = 0; field < 7; ++field) row.push_back(value(field));
    if (f.FastHalf && i % 2) {
      t.FastAppendRecord(row);
    } else {
      t.Append();
      for (int field = 0; field < 7; ++field)
        t.Fields()[field]->SetValue(row[static_cast<size_t>(field)]);
      t.Post();
    }
  }
  t.Indexes()->RowOrderIndex()->Rebuild();
}

void Define(TzylMemTable& t, TzylPerformance performance) {
  t.FieldDefs().Add("I", ftInteger);
  t.FieldDefs().Add("S", ftString, 20);
  t.FieldDefs().Add("F", ftFloat);
  t.FieldDefs().Add("L", ftLargeint);
  t.FieldDefs().Add("W", ftSmallint);
  t.FieldDefs().Add("B", ftBoolean);
  t.FieldDefs().Add("T", ftString, 30);
  t.SetPerformance(performance);
  t.Open();
}

// Sorts the row-order references (shuffled first when a seed is given) both ways and
// compares record by record.
void ExpectSameOrder(TzylMemTable& t, const std::string& fields, TzylMemTableCompareOptions options,
                     unsigned shuffleSeed = 0) {
  SCOPED_TRACE(fields);
  TzylIndex index(nullptr, "Probe", &t, fields, options, mtitSorted);
  std::vector<void*> keyed = t.Indexes()->RowOrderIndex()->References().ToVector();
  if (shuffleSeed) std::shuffle(keyed.begin(), keyed.end(), std::mt19937(shuffleSeed));
  std::vector<void*> plain = keyed;
  auto cmp = [&index](void* a, void* b) {
    return index.IndexCompare(nullptr, static_cast<PzylRecord>(a), static_cast<PzylRecord>(b),
                              false, true, false, false);
  };
  zylsort::Sort(plain.data(), 0, static_cast<intptr_t>(plain.size()) - 1, cmp);
  zylSortReferences(index, keyed.data(), 0, static_cast<intptr_t>(keyed.size()) - 1);
  EXPECT_EQ(keyed, plain);
}

const std::pair<const char*, TzylMemTableCompareOptions> kCases[] = {
    {"I", {}},
    {"I:D", {}},
    {"I:Q", {}},
    {"I:DQ", {}},
    {"S", {}},
    {"S", {mtcoCaseInsensitive}},
    {"S:D", {}},
    {"S:L", {}},
    {"S:LC", {}},
    {"S:LD", {}},
    {"S:CS", {}},
    {"S:I", {}},
    {"F", {}},
    {"F:D", {}},
    {"L;W:D", {}},
    {"B;I", {}},
    {"T", {}},
    {"T:C;I:D", {}},
    {"S:D;F;I", {mtcoDescending}},
    {"I;S", {mtcoIgnoreNullKey}},
    {"S", {mtcoPartialKey}},
};

TEST(IndexSort, KeyedSortKeepsTheComparisonOrder) {
  for (TzylPerformance performance : {mtpfFast, mtpfBalanced, mtpfSmall}) {
    TzylMemTable t;
    Define(t, performance);
    Fill(t, {600});
    for (const auto& [fields, options] : kCases) ExpectSameOrder(t, fields, options);
  }
}

// Numeric keys without nulls are short enough to be sorted as integers, with and
// without the tie-break.
TEST(IndexSort, ShortNumericKeysKeepTheComparisonOrder) {
  for (bool fastHalf : {false, true}) {
    TzylMemTable t;
    Define(t, mtpfFast);
    Fill(t, {500, false, false, fastHalf});
    for (const char* fields : {"I", "I:D", "W;B", "F", "B;I:D", "L"})
      ExpectSameOrder(t, fields, {});
  }
}

// Keys whose order holds on their whole but not on their low bytes alone (511 before 512,
// then 257, 258, ...: the low byte falls from 0xFF to 0x00 between the first two) must
// not let the sort take those low bytes as already ordered.
TEST(IndexSort, KeysInOrderOnlyByTheirHighBytesKeepTheComparisonOrder) {
  for (bool fast : {false, true}) {
    SCOPED_TRACE(fast ? "appended fast (with the tie)" : "posted");
    TzylMemTable t;
    Define(t, mtpfFast);
    std::vector<int> values = {511, 512};
    for (int v = 257; v < 275; ++v) values.push_back(v);
    for (int v : values) {
      const std::vector<Variant> row = {v, "s", 0.5, int64_t{1}, 1, true, "t"};
      if (fast) {
        t.FastAppendRecord(row);
      } else {
        t.Append();
        t.Fields()[0]->SetAsInteger(v);
        t.Post();
      }
    }
    ExpectSameOrder(t, "I", {});
    t.AddIndex("ByI", "I", {});
    t.SetIndexName("ByI");
    EXPECT_TRUE(t.CheckIntegrity().empty());
    std::vector<int> walked;
    for (t.First(); !t.Eof(); t.Next()) walked.push_back(t.Fields()[0]->AsInteger());
    std::sort(values.begin(), values.end());
    EXPECT_EQ(walked, values);
  }
}

// Records appended without a record number all carry the tie: in row order they come
// already ordered by it (the sort may leave those low key bytes as they are); shuffled
// they do not.
TEST(IndexSort, KeysWithTheTieInRowOrderAndShuffledKeepTheComparisonOrder) {
  TzylMemTable t;
  Define(t, mtpfFast);
  std::mt19937 rng(99);
  for (int i = 0; i < 700; ++i)
    t.FastAppendRecord({static_cast<int>(rng() % 40) - 20, "s", 0.5 * (rng() % 9),
                        static_cast<int64_t>(rng() % 3), static_cast<int>(rng() % 3),
                        rng() % 2 == 0, "t"});
  for (unsigned seed : {0u, 5u})
    for (const char* fields : {"I", "I:D", "W;B", "F", "B;I:D", "L"})
      ExpectSameOrder(t, fields, {}, seed);
}

TEST(IndexSort, FloatNaNAndTinySortsKeepTheComparisonOrder) {
  TzylMemTable t;
  Define(t, mtpfFast);
  Fill(t, {400, true});
  ExpectSameOrder(t, "F", {});
  ExpectSameOrder(t, "F:D;I", {});
  TzylMemTable small;
  Define(small, mtpfFast);
  Fill(small, {9});
  ExpectSameOrder(small, "S;I", {});
}

}  // namespace

// An unknown locale raises exactly when the record comparison would meet it: not with
// a single text value among nulls, but as soon as two texts are compared.
TEST(IndexSort, UnknownLocaleRaisesAsTheComparisonDoes) {
  TzylMemTable t;
  Define(t, mtpfFast);
  for (int i = 0; i < 30; ++i) t.AppendRecord({i, i == 7 ? Variant("only") : Null()});
  t.Common()->SetLocaleID(0x0FFF);
  ExpectSameOrder(t, "S;I", {});
  t.AppendRecord({99, "second"});
  TzylIndex index(nullptr, "Probe", &t, "S", {}, mtitSorted);
  std::vector<void*> items = t.Indexes()->RowOrderIndex()->References().ToVector();
  EXPECT_THROW(zylSortReferences(index, items.data(), 0, static_cast<intptr_t>(items.size()) - 1),
               EMemTableInvalidLocale);
}
