// The four search types of an index, on a sorted index and by a sequential scan.
#include <gtest/gtest.h>

#include "index/zylCollation.h"
#include "table/zylMemTable.h"

namespace {
// Holds five records and a sorted index on K, whose entries are 1, 2, 2, 2, 3 at positions 0 to 4.
// The searches take their values from one scratch record, key, which is not a row of the table.
class IndexSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    t.FieldDefs().Add("K", ftFloat);
    t.FieldDefs().Add("S", ftString, 10);
    t.Open();
    double keys[] = {2, 1, 3, 2, 2};
    const char* texts[] = {"Smith", "Abel", "Smythe", "Jones", "Baker"};
    for (int i = 0; i < 5; ++i) t.AppendRecord({keys[i], texts[i]});
    sorted = t.AddIndex("ByK", "K", {});
    key = t.Common()->_InternalAllocRecord();
  }
  // The scratch record comes from the table's store, so it is freed here, while t still exists;
  // members are destroyed only after TearDown.
  void TearDown() override { t.Common()->_InternalFreeRecord(key, true, false); }

  // Puts the value into the scratch record and returns the position with the found flag. The null
  // field list makes the search use the index's own fields.
  std::pair<intptr_t, bool> Find(TzylIndex* idx, const char* field, const Variant& v,
                                 TzylSearchType type) {
    t.PopulateField(key, t.FieldByName(field), v);
    intptr_t pos;
    bool found;
    idx->Search(nullptr, key, {.Type = type}, pos, found);
    return {pos, found};
  }

  TzylMemTable t;
  TzylIndex* sorted = nullptr;
  PzylRecord key = nullptr;
};
}  // namespace

// The equal keys fill positions 1 to 3, so mtstFirst and mtstNearestBefore give 1 while mtstLast
// and mtstNearestAfter give 3.
TEST_F(IndexSearch, SortedIndexSearchTypes) {
  EXPECT_EQ(Find(sorted, "K", 2.0, mtstFirst), std::make_pair(intptr_t{1}, true));
  EXPECT_EQ(Find(sorted, "K", 2.0, mtstLast), std::make_pair(intptr_t{3}, true));
  EXPECT_EQ(Find(sorted, "K", 2.0, mtstNearestBefore), std::make_pair(intptr_t{1}, true));
  EXPECT_EQ(Find(sorted, "K", 2.0, mtstNearestAfter), std::make_pair(intptr_t{3}, true));
  // On a miss every type gives the place where the key would be inserted: 2.5 belongs at 4, before
  // the 3. For 9.0 that is 5, one past the last entry, so the position may be used to read a
  // record only after checking found.
  for (TzylSearchType type : {mtstFirst, mtstLast, mtstNearestBefore, mtstNearestAfter})
    EXPECT_EQ(Find(sorted, "K", 2.5, type), std::make_pair(intptr_t{4}, false));
  EXPECT_EQ(Find(sorted, "K", 9.0, mtstFirst), std::make_pair(intptr_t{5}, false));
}

TEST_F(IndexSearch, SequentialScanSearchTypes) {
  TzylIndex* row = t.Indexes()->RowOrderIndex();
  // Row order: Smith, Abel, Smythe, Jones, Baker.
  t.SetIndexFieldNames("");
  auto scan = [&](const Variant& v, TzylSearchType type) {
    TzylFieldList list;
    list.Build(&t, "S");
    t.PopulateField(key, t.FieldByName("S"), v);
    intptr_t pos;
    bool found;
    row->Search(&list, key, {.Type = type}, pos, found);
    return std::make_pair(pos, found);
  };
  EXPECT_EQ(scan("Smythe", mtstFirst), std::make_pair(intptr_t{2}, true));
  // A miss in a scan gives no insertion place, as the rows are not ordered by S: the position is
  // the last row for mtstFirst and the first row for mtstLast.
  EXPECT_EQ(scan("Nobody", mtstFirst), std::make_pair(intptr_t{4}, false));
  EXPECT_EQ(scan("Nobody", mtstLast), std::make_pair(intptr_t{0}, false));
  // Nearest types compare texts partially and take the first entry not below.
  EXPECT_EQ(scan("Sm", mtstNearestBefore), std::make_pair(intptr_t{0}, true));
}

TEST_F(IndexSearch, RespectFilterPassesOverRejectedEqualKeys) {
  t.SetOnFilterRecord(
      [](TDataSet* ds, bool& accept) { accept = ds->FieldByName("S")->AsString() != "Smith"; });
  t.SetFiltered(true);
  t.PopulateField(key, t.FieldByName("K"), 2.0);
  intptr_t pos;
  bool found;
  // Without a filter the first key equal to 2 is Smith. The filter rejects that record, so the
  // search has to go on among the equal keys instead of reporting a miss.
  sorted->Search(nullptr, key, {.RespectFilter = true}, pos, found);
  EXPECT_TRUE(found);
  EXPECT_EQ(sorted->Record(pos)->RecordID, 3);  // Jones, the next equal key
}

TEST_F(IndexSearch, DependencyAndRowOrder) {
  TzylIndex* row = t.Indexes()->RowOrderIndex();
  // An index counts as depending on itself, while ByK does not count as depending on the row
  // order.
  EXPECT_TRUE(row->IsDependingOn(row));
  EXPECT_FALSE(sorted->IsDependingOn(row));
  EXPECT_FALSE(row->IsDependingOn(sorted));
  t.SetIndexName("ByK");
  t.SetIndexFieldNames("S");  // a default index on ByK
  TzylIndex* def = t.CurIndex();
  EXPECT_TRUE(def->IsDependingOn(sorted));
  EXPECT_FALSE(sorted->IsDependingOn(def));
}

// An index constructed directly on a filled table does not read the records by itself; it stays
// dirty and empty until Rebuild.
TEST_F(IndexSearch, NewIndexOnFilledTableIsDirtyUntilRebuilt) {
  TzylIndex idx(t.Indexes()->RowOrderIndex(), "Loose", &t, "S", {}, mtitSorted);
  EXPECT_TRUE(idx.IsDirty());
  EXPECT_EQ(idx.Count(), 0);
  idx.Rebuild();
  EXPECT_FALSE(idx.IsDirty());
  EXPECT_EQ(idx.Count(), 5);
  // Three records share the key 2, so building a unique index on K has to fail.
  TzylIndex unique(t.Indexes()->RowOrderIndex(), "U", &t, "K", {mtcoUnique}, mtitSorted);
  try {
    unique.Rebuild();
    FAIL();
  } catch (const EMemTableDupKey& e) {
    EXPECT_EQ(e.Message(), "U : Duplicate index value. Operation aborted.");
  }
  // The failed rebuild must also put the table back into its browse state, or later calls would
  // find it still busy.
  EXPECT_EQ(t.TableState(), mtstBrowse);
}

// Ill-formed UTF-8 reads as U+FFFD to the collator; distinct ill-formed sequences still
// compare in one total order, equal only when their bytes are, and sort keys agree.
TEST(IllFormedText, DistinctSequencesStayDistinct) {
  // The list includes a well-formed U+FFFD (EF BF BD), which must stay distinct from the bytes
  // that merely read as it. The literal before "b" is split because a hex escape takes every hex
  // digit that follows, and b is one.
  const std::string texts[] = {"a\xFF",
                               "a\xFE",
                               "A\xFF",
                               "a\xC3",
                               "a\xED\xA0\x80",
                               "a",
                               "a\xEF\xBF\xBD",
                               "\xFF\xFE"
                               "b",
                               "b"};
  auto sign = [](int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); };
  for (unsigned flags : {0u, unsigned{zylCollIgnoreCase}, unsigned{zylCollIgnoreNonSpace}}) {
    for (const std::string& x : texts)
      for (const std::string& y : texts) {
        SCOPED_TRACE(::testing::PrintToString(x) + " vs " + ::testing::PrintToString(y));
        int r = zylCompareLocaleUtf8(1024, flags, x, y);
        EXPECT_EQ(r, -zylCompareLocaleUtf8(1024, flags, y, x));
        // The first byte is left out because "a\xFF" and "A\xFF" may be equal when case is
        // ignored; texts that differ after it must never be equal.
        if (x.substr(1) != y.substr(1)) {
          EXPECT_NE(r, 0);
        }
        std::string kx, ky;
        zylLocaleSortKeyUtf8(1024, flags, x, kx);
        zylLocaleSortKeyUtf8(1024, flags, y, ky);
        // Comparing the sort keys byte by byte must give the same sign as comparing the texts, so
        // that both ways of ordering agree.
        EXPECT_EQ(sign(kx.compare(ky)), r);
      }
  }
  // A case-insensitive index finds each ill-formed key on the record holding those bytes.
  TzylMemTable t;
  t.FieldDefs().Add("S", ftString, 20);
  t.Open();
  for (const std::string& s : texts) t.AppendRecord({s});
  t.AddIndex("ByS", "S", {ixCaseInsensitive});
  t.SetIndexName("ByS");
  for (const std::string& s : texts) {
    SCOPED_TRACE(::testing::PrintToString(s));
    ASSERT_TRUE(t.FindKey({s}));
    std::string found = t.FieldByName("S")->AsString();
    // The search for "a\xFF" may stop at the record "A\xFF", so only the bytes after the first are
    // compared.
    EXPECT_EQ(found.substr(1), s.substr(1));
  }
}
