// Searches of sorted indexes that decide by the key prefixes kept beside the references
// give what the record comparison alone gives: right after a build (prefixes from the
// sort), after changes (prefixes kept current, or out of date where they cannot take a
// key), and after they are taken again.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "table/zylMemTable.h"

using namespace zyl;

namespace {

struct TIndexCase {
  const char* Fields;
  TzylMemTableCompareOptions Options;
};

const TIndexCase kIndexCases[] = {
    {"I", {}},
    {"I", {mtcoDescending}},
    {"I", {mtcoNullFirst}},
    {"S", {}},
    {"S", {mtcoCaseInsensitive}},
    {"S", {mtcoDescending}},
    {"S", {mtcoIgnoreLocale, mtcoCaseInsensitive}},
    {"S;I", {}},
    // Fields without nulls: their keys are their own prefixes.
    {"N", {}},
    {"N", {mtcoDescending}},
    {"F", {}},
    {"F", {mtcoDescending}},
};

// A key's value for each field (empty: left unassigned).
struct TKey {
  Variant I, S, N, F;
  const Variant& For(const std::string& AField) const {
    return AField == "I" ? I : AField == "S" ? S : AField == "N" ? N : F;
  }
};

class KeyPrefixSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    t.FieldDefs().Add("I", ftInteger);
    t.FieldDefs().Add("S", ftString, 20);
    t.FieldDefs().Add("N", ftInteger);
    t.FieldDefs().Add("F", ftFloat);
    t.Open();
    // Keys share a long start (as generated names do), repeat, differ in case and
    // length, and some are null.
    for (int i = 0; i < 600; ++i) AppendRow(i);
    key = t.Common()->_InternalAllocRecord();
  }
  void TearDown() override { t.Common()->_InternalFreeRecord(key, true, false); }

  void AppendRow(int i) {
    Variant iv = i % 37 == 0 ? Null() : Variant(static_cast<int>(rnd() % 400) - 200);
    std::string s = (i % 2 ? "Name:" : "name:") + std::to_string(rnd() % 300);
    Variant sv = i % 41 == 0 ? Null() : Variant(s);
    Variant nv = static_cast<int>(rnd() % 400) - 200;
    Variant fv = (static_cast<int>(rnd() % 400) - 200) / 4.0;
    t.AppendRecord({iv, sv, nv, fv});
  }

  // The keys searched for: every value held (and null), and values between and beyond.
  std::vector<TKey> Keys() {
    std::vector<TKey> keys{{Null(), Null(), Null(), Null()},
                           {-1000, "Name:", -1000, -1000.5},
                           {1000, "zzz", 1000, 1000.0},
                           {Unassigned(), "name:1", Unassigned(), Unassigned()}};
    for (int i = 0; i < 60; ++i) {
      int n = static_cast<int>(rnd() % 420) - 210;
      keys.push_back({n, (i % 3 ? "Name:" : "NAME:") + std::to_string(rnd() % 320), n, n / 4.0});
    }
    return keys;
  }

  // Search of the index for every key and search type against the plain record
  // comparison over the index's entries.
  void ExpectSearchesAsComparison(TzylIndex* idx) {
    for (const TKey& k : Keys()) {
      t.Common()->_InternalFreeVarLengths(key);
      t.Common()->_InternalClearRecord(key);
      const TzylFieldList& list = idx->IndexFieldList();
      for (int f = 0; f < list.PrimaryCount(); ++f) {
        const Variant& v = k.For(list.Fields(f)->FieldName());
        if (!VarIsEmpty(v)) t.PopulateField(key, list.Fields(f), v);
      }
      intptr_t n = idx->Count(), first = n, last = -1, above = n;
      for (intptr_t p = 0; p < n; ++p) {
        int r = idx->IndexCompare(nullptr, key, idx->Record(p), true, false, false, false);
        if (r == 0) first = std::min(first, p), last = p;
        if (r < 0 && above == n) above = p;
      }
      for (TzylSearchType type : {mtstFirst, mtstLast}) {
        intptr_t pos;
        bool found;
        idx->Search(nullptr, key, {.Type = type}, pos, found);
        SCOPED_TRACE(idx->IndexFields() + " key " + VarToStr(k.I) + "/" + VarToStr(k.S) + "/" +
                     VarToStr(k.N) + "/" + VarToStr(k.F));
        EXPECT_EQ(found, last >= 0);
        EXPECT_EQ(pos, last < 0 ? above : (type == mtstFirst ? first : last));
      }
    }
  }

  std::mt19937 rnd{20261216};
  TzylMemTable t;
  PzylRecord key = nullptr;
};

}  // namespace

TEST_F(KeyPrefixSearch, SearchesMatchTheRecordComparison) {
  for (const TIndexCase& c : kIndexCases) {
    SCOPED_TRACE(std::string(c.Fields) + " options " + std::to_string(c.Options.Bits()));
    TzylIndex* idx = t.AddIndex2("X", c.Fields, c.Options);
    idx->Rebuild();
    EXPECT_GT(idx->KeyPrefixBytes(), 0u) << "the sort leaves prefixes beside the references";
    ExpectSearchesAsComparison(idx);

    // Changes keep the prefixes current where they can take the keys and put them out of
    // date otherwise; a record edited in place keeps its position only where its key
    // compares equal.
    AppendRow(1000);
    t.First();
    t.Edit();
    t.FieldByName("S")->SetAsString("NAME:17");
    t.Post();
    t.Last();
    t.Delete();
    ExpectSearchesAsComparison(idx);

    // Searches that meet out-of-date prefixes often enough take them again.
    intptr_t pos;
    bool found;
    for (intptr_t i = 0; i <= idx->Count() / 4; ++i) idx->Search(nullptr, key, {}, pos, found);
    EXPECT_GT(idx->KeyPrefixBytes(), 0u) << "prefixes taken again";
    ExpectSearchesAsComparison(idx);
    t.DeleteIndex("X");
  }
}

// Inserts, appends, edits and deletes keep the prefixes current (no search has to take
// them again), and searches through them still give what the record comparison gives.
TEST_F(KeyPrefixSearch, PrefixesFollowInsertsEditsAndDeletes) {
  for (const TIndexCase& c : kIndexCases) {
    SCOPED_TRACE(std::string(c.Fields) + " options " + std::to_string(c.Options.Bits()));
    TzylIndex* idx = t.AddIndex2("X", c.Fields, c.Options);
    idx->Rebuild();
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE(round);
      for (int i = 0; i < 30; ++i) AppendRow(2000 + round * 100 + i);
      for (int i = 0; i < 10; ++i) {
        t.First();
        t.MoveBy(static_cast<int>(rnd() % static_cast<unsigned>(t.RecordCount())));
        t.Edit();
        t.FieldByName("I")->SetAsInteger(static_cast<int>(rnd() % 400) - 200);
        t.FieldByName("S")->SetAsString("name:" + std::to_string(rnd() % 300));
        t.Post();
        t.MoveBy(static_cast<int>(rnd() % 7));
        t.Delete();
      }
      EXPECT_TRUE(idx->KeyPrefixesCurrent());
      ExpectSearchesAsComparison(idx);
    }
    t.DeleteIndex("X");
  }
}

// A range over a large index is a window of it: its records, the cursor kept by
// CancelRange, and an edit inside the range before the cancel.
TEST_F(KeyPrefixSearch, RangesOverALargeIndexKeepTheirRecordsAndCursor) {
  for (bool descending : {false, true}) {
    SCOPED_TRACE(descending ? "descending" : "ascending");
    TzylMemTableCompareOptions opts;
    if (descending) opts.Include(mtcoDescending);
    t.AddIndex2("X", "I", opts);
    t.SetIndexName("X");
    struct TRange {
      int Lo, Hi;
      bool Edit;
    };
    for (const TRange& r : {TRange{-50, 20, false}, TRange{-300, -150, true}, TRange{7, 7, true},
                            TRange{150, 300, false}, TRange{30, 10, false}}) {
      SCOPED_TRACE(std::to_string(r.Lo) + ".." + std::to_string(r.Hi));
      std::vector<intptr_t> inRange;  // record IDs, in index order
      TzylIndex* idx = t.Indexes()->Get("X");
      for (t.First(); !t.Eof(); t.Next()) {
        TField* f = t.FieldByName("I");
        if (!f->IsNull() && f->AsInteger() >= r.Lo && f->AsInteger() <= r.Hi)
          inRange.push_back(t.RecordID());
      }
      // The range's own field compares ascending whatever the base's direction.
      t.SetRange(std::vector<Variant>{r.Lo}, std::vector<Variant>{r.Hi});
      ASSERT_EQ(t.RecordCount(), static_cast<int>(inRange.size()));
      if (inRange.empty()) {
        t.CancelRange();
        continue;
      }
      t.MoveBy(static_cast<int>(inRange.size() / 2));
      intptr_t id = t.RecordID();
      // Over a descending base the range orders its records by its own ascending field.
      if (!descending) {
        EXPECT_EQ(id, inRange[inRange.size() / 2]);
      }
      EXPECT_NE(std::find(inRange.begin(), inRange.end(), id), inRange.end());
      if (r.Edit) {
        t.Edit();
        t.FieldByName("S")->SetAsString("edited");
        t.Post();
      }
      t.CancelRange();
      EXPECT_FALSE(t.RangeActive());
      EXPECT_EQ(t.RecordID(), id) << "the cursor stays on its record";
      EXPECT_EQ(idx->Record(t.RecNo() - 1)->RecordID, id);
    }
    t.SetIndexName("");
    t.DeleteIndex("X");
  }
}
