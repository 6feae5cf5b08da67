// The index sort over precomputed keys must leave every record exactly where the
// quicksort under the record comparison leaves it, ties included.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "index/zylIndexSort.h"
#include "table/zylMemTable.h"

namespace {

// Rows with many duplicate keys and nulls in every field. Half of them are appended
// through Post (record number set by the row-order index), half by FastAppendRecord
// (record number -1), so both tie-break cases occur.
void Fill(TzylMemTable& t, int n, bool withNaN) {
  std::mt19937 rng(777);
  const char* words[] = {"apple", "Apple", "banana", "éclair", "eclair", "Zed", "zed", "a-b", "ab", "", "Ab"};
  auto value = [&](int field) -> Variant {
    if (rng() % 6 == 0) return Null();
    switch (field) {
      case 0: return static_cast<int>(rng() % 9) - 4;
      case 1: return words[rng() % 11];
      // Both signs of zero, which compare equal.
      case 2: return withNaN && rng() % 40 == 0 ? std::nan("") : ((rng() % 7) / 2.0 - 1.0) * (rng() % 2 ? 1 : -1);
      case 3: return static_cast<int64_t>(rng() % 5) * 3000000000LL - 6000000000LL;
      case 4: return static_cast<int>(rng() % 5) - 2;
      case 5: return rng() % 2 == 0;
      default: return std::string(rng() % 3, 'x') + words[rng() % 11];
    }
  };
  for (int i = 0; i < n; ++i) {
    std::vector<Variant> row;
    for (int f = 0; f < 7; ++f) row.push_back(value(f));
    if (i % 2) {
      t.FastAppendRecord(row);
    } else {
      t.Append();
      for (int f = 0; f < 7; ++f) t.Fields()[f]->SetValue(row[static_cast<size_t>(f)]);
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

// Sorts the row-order references both ways and compares record by record.
void ExpectSameOrder(TzylMemTable& t, const std::string& fields, TzylMemTableCompareOptions options) {
  SCOPED_TRACE(fields);
  TzylIndex index(nullptr, "Probe", &t, fields, options, mtitSorted);
  std::vector<void*> keyed = t.Indexes()->RowOrderIndex()->References().ToVector();
  std::vector<void*> plain = keyed;
  auto cmp = [&index](void* a, void* b) {
    return index.IndexCompare(nullptr, static_cast<PzylRecord>(a), static_cast<PzylRecord>(b), false, true, false,
                              false);
  };
  zylsort::Sort(plain, 0, static_cast<intptr_t>(plain.size()) - 1, cmp);
  zylSortReferences(index, keyed, 0, static_cast<intptr_t>(keyed.size()) - 1);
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
    Fill(t, 600, false);
    for (const auto& [fields, options] : kCases) ExpectSameOrder(t, fields, options);
  }
}

TEST(IndexSort, FloatNaNAndTinySortsKeepTheComparisonOrder) {
  TzylMemTable t;
  Define(t, mtpfFast);
  Fill(t, 400, true);
  ExpectSameOrder(t, "F", {});
  ExpectSameOrder(t, "F:D;I", {});
  TzylMemTable small;
  Define(small, mtpfFast);
  Fill(small, 9, false);
  ExpectSameOrder(small, "S;I", {});
}

}  // namespace
