#include "TableFixture.h"

#include <random>

using namespace zyl;

using Names = std::vector<std::string>;

namespace {
class SearchTest : public TableTest {
 protected:
  void SetUp() override {
    t = OpenTable(
        {{"Smith", 5, 1}, {"smart", 2, 2}, {"Jones", 9, 3}, {"Brown", 2, 4}, {"Smythe", 7, 5}});
  }
  std::string Current() { return t->FieldByName("Name")->AsString(); }
  std::unique_ptr<TzylMemTable> t;
};
}  // namespace

TEST_F(SearchTest, GotoKeyWithoutSetKeyLeavesTheCursor) {
  t->SetRecNo(3);
  EXPECT_FALSE(t->GotoKey());
  EXPECT_EQ(t->RecNo(), 3);
}

TEST_F(SearchTest, KeyBufferProtocol) {
  t->SetIndexFieldNames("Qty");
  t->SetKey();
  EXPECT_EQ(t->State(), dsSetKey);
  t->FieldByName("Qty")->SetAsInteger(7);
  EXPECT_TRUE(t->GotoKey());
  EXPECT_EQ(Current(), "Smythe");
  EXPECT_TRUE(t->FindKey({2}));
  EXPECT_EQ(Current(), "smart");  // the first of the equal keys, in row order
  EXPECT_FALSE(t->FindKey({3}));
  EXPECT_EQ(Current(), "smart");
  EXPECT_TRUE(t->FindNearest({3}));
  EXPECT_EQ(t->FieldByName("Qty")->AsInteger(), 5);
  EXPECT_TRUE(t->FindNearest({100}));
  EXPECT_EQ(Current(), "Jones");
  t->EditKey();
  EXPECT_EQ(t->FieldByName("Qty")->AsInteger(), 100);
  t->Cancel();
}

TEST_F(SearchTest, FindKeyNeedsIndexFields) {
  try {
    t->FindKey({1});
    FAIL();
  } catch (const EMemTableError& e) {
    EXPECT_EQ(e.Message(), "There must be at least one field");
  }
}

TEST_F(SearchTest, LocateVariants) {
  EXPECT_TRUE(t->Locate("Name", "Jones", {}));
  EXPECT_EQ(t->RecNo(), 3);
  EXPECT_FALSE(t->Locate("Name", "jones", {}));
  EXPECT_EQ(Current(), "Jones");
  EXPECT_TRUE(t->Locate("Name", "jones", {loCaseInsensitive}));
  // Partial keys find the first match in the order of the index used.
  EXPECT_TRUE(t->Locate("Name", "sm", {loPartialKey, loCaseInsensitive}));
  EXPECT_EQ(Current(), "Smith");  // row order: no ordered index on Name
  t->AddIndex("ByNameCI", "Name", {ixCaseInsensitive});
  EXPECT_TRUE(t->Locate("Name", "sm", {loPartialKey, loCaseInsensitive}));
  EXPECT_EQ(Current(), "smart");
  // An index of another case-sensitivity is not used.
  EXPECT_TRUE(t->Locate("Name", "Sm", {loPartialKey}));
  EXPECT_EQ(Current(), "Smith");
  EXPECT_TRUE(t->Locate("Qty;Name", VarArrayOf({2, "Brown"}), {}));
  EXPECT_EQ(Current(), "Brown");
}

TEST_F(SearchTest, LocateCreatesAutomaticIndexOnce) {
  t->SetAutoAddIndexes(true);
  EXPECT_TRUE(t->Locate("Qty", 9, {}));
  TzylIndex* idx = t->GetIndexByName("__MT__AUTO_Qty");
  ASSERT_NE(idx, nullptr);
  int count = t->Indexes()->Count();
  EXPECT_TRUE(t->Locate("Qty", 7, {}));
  EXPECT_EQ(t->Indexes()->Count(), count);
}

TEST_F(SearchTest, LocateArgumentErrors) {
  auto expectMessage = [&](auto&& f, const char* msg) {
    try {
      f();
      FAIL() << msg;
    } catch (const EMemTableError& e) {
      EXPECT_EQ(e.Message(), msg);
    }
  };
  expectMessage([&] { t->Locate("Qty;Name", 5, {}); }, "More fields than values");
  expectMessage([&] { t->Locate("", 5, {}); }, "There must be at least one field");
  expectMessage([&] { t->Locate("Qty", VarArrayCreate2D(0, 1, 0, 1, varVariant), {}); },
                "Values variant array has invalid dimension count");
  EXPECT_THROW(t->Locate("Qty;Name", VarArrayOf({5}), {}), EVariantError);
}

TEST_F(SearchTest, LookupKeepsTheCursor) {
  t->SetRecNo(2);
  EXPECT_EQ(t->Lookup("Name", "Jones", "Qty").AsInteger(), 9);
  EXPECT_TRUE(t->Found());
  Variant both = t->Lookup("Qty", 7, "Name;Amount");
  EXPECT_EQ(both.Get(0).AsString(), "Smythe");
  EXPECT_TRUE(VarIsNull(t->Lookup("Name", "Nobody", "Qty")));
  EXPECT_FALSE(t->Found());
  EXPECT_EQ(t->RecNo(), 2);
  t->AddIndex("ByQty", "Qty", {});
  EXPECT_EQ(t->LookupByIndex("ByQty", 2, "Name", false).AsString(), "smart");
  EXPECT_TRUE(VarIsNull(t->LookupByIndex("Missing", 2, "Name", false)));
}

TEST_F(SearchTest, RangesOverTheCurrentIndex) {
  t->SetIndexFieldNames("Qty");
  t->SetRange(std::vector<Variant>{}, std::vector<Variant>{5});
  EXPECT_TRUE(t->RangeActive());
  EXPECT_EQ(Walk(*t), (Names{"smart", "Brown", "Smith"}));
  t->SetRange(std::vector<Variant>{5}, std::vector<Variant>{9});
  EXPECT_TRUE(IsIntact(*t));
  EXPECT_EQ(Walk(*t), (Names{"Smith", "Smythe", "Jones"}));
  t->Last();
  t->Prior();  // Smythe
  t->CancelRange();
  EXPECT_FALSE(t->RangeActive());
  EXPECT_EQ(Current(), "Smythe");
  EXPECT_EQ(t->RecordCount(), 5);
}

TEST_F(SearchTest, RangeOnRowOrderHoldsEveryRecord) {
  t->SetRange(std::vector<Variant>{}, std::vector<Variant>{});
  EXPECT_EQ(t->RecordCount(), 5);
  t->SetRange("Qty", 2, 5);
  EXPECT_EQ(Walk(*t), (Names{"smart", "Brown", "Smith"}));
  t->SetExactRange(true);
  t->SetRange("Qty;Amount", VarArrayOf({2, 2}), VarArrayOf({9, 4}));
  EXPECT_TRUE(IsIntact(*t));
  EXPECT_EQ(Walk(*t), (Names{"smart", "Brown", "Jones"}));
}

TEST_F(SearchTest, RepeatedRangesFollowTheirBaseAndOptions) {
  // The same range fields one range after another: each range orders its records after
  // the base current at the time and applies the options set at the time.
  struct Case {
    const char* Base;
    bool Exact;
    const char* Fields;
    Variant From, To;
    Names Expected;
  };
  const Case cases[] = {
      {"Name", false, "Qty", 2, 2, {"Brown", "smart"}},
      {"Name:D", false, "Qty", 2, 2, {"smart", "Brown"}},
      {"Name", false, "Qty", 2, 2, {"Brown", "smart"}},
      {"",
       false,
       "Qty;Amount",
       VarArrayOf({2, 2}),
       VarArrayOf({9, 4}),
       {"smart", "Brown", "Smith", "Smythe", "Jones"}},
      {"", true, "Qty;Amount", VarArrayOf({2, 2}), VarArrayOf({9, 4}), {"smart", "Brown", "Jones"}},
      {"",
       false,
       "Qty;Amount",
       VarArrayOf({2, 2}),
       VarArrayOf({9, 4}),
       {"smart", "Brown", "Smith", "Smythe", "Jones"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Base) + (c.Exact ? " exact " : " ") + c.Fields);
    t->SetIndexFieldNames(c.Base);
    t->SetExactRange(c.Exact);
    t->SetRange(c.Fields, c.From, c.To);
    EXPECT_TRUE(IsIntact(*t));
    EXPECT_EQ(Walk(*t), c.Expected);
    t->CancelRange();
    EXPECT_EQ(t->RecordCount(), 5);
  }
}

TEST_F(SearchTest, DeleteRangeRespectsTheFilterAndCancels) {
  t->SetOnFilterRecord(
      [](TDataSet* ds, bool& accept) { accept = ds->FieldByName("Name")->AsString() != "Brown"; });
  t->SetFiltered(true);
  int n = t->DeleteRange("Qty", 2, 5);
  EXPECT_TRUE(IsIntact(*t));
  EXPECT_EQ(n, 2);
  EXPECT_FALSE(t->RangeActive());
  t->SetFiltered(false);
  EXPECT_EQ(Walk(*t), (Names{"Jones", "Brown", "Smythe"}));
}

TEST_F(SearchTest, IndexNameAfterACancelledRangeOnRowOrder) {
  // A range over the row order, cancelled, then a named index chosen: the named index
  // becomes current and orders the records.
  t->AddIndex("ByQtyName", "Qty;Name", {});
  t->SetRange("Qty", 2, 2);
  EXPECT_EQ(Walk(*t), (Names{"smart", "Brown"}));
  t->CancelRange();
  EXPECT_EQ(t->RecordCount(), 5);
  // The row order is current again, and the names say so.
  EXPECT_EQ(t->IndexName(), "");
  EXPECT_EQ(t->IndexFieldNames(), "");
  t->SetIndexName("ByQtyName");
  EXPECT_EQ(t->IndexName(), "ByQtyName");
  EXPECT_EQ(Walk(*t), (Names{"Brown", "smart", "Smith", "Smythe", "Jones"}));
  // Back to the row order and into the same range again: the same path twice.
  t->SetIndexName("");
  t->SetRange("Qty", 2, 2);
  t->CancelRange();
  t->SetIndexName("ByQtyName");
  EXPECT_EQ(t->IndexName(), "ByQtyName");
  EXPECT_EQ(Walk(*t), (Names{"Brown", "smart", "Smith", "Smythe", "Jones"}));
}

// Row order holds records by rising ID only while they are appended: inserts at the
// cursor and deletions leave the IDs out of order and with gaps. A record found through
// another index still lands on its own row.
TEST(RowOrderPlacement, LocateThroughAnIndexFindsTheRowAfterInsertsAndDeletes) {
  TzylMemTable t;
  t.FieldDefs().Add("K", ftInteger);
  t.Open();
  for (int i = 0; i < 300; ++i) t.AppendRecord({Variant(i)});
  std::mt19937 rnd(20261217);
  int next = 300;
  for (int i = 0; i < 240; ++i) {
    t.SetRecNo(1 + static_cast<int>(rnd() % static_cast<unsigned>(t.RecordCount())));
    if (i % 3 == 2)
      t.Delete();
    else
      t.InsertRecord({Variant(next++)});
  }
  t.AddIndex("ByK", "K", {});
  std::vector<int> rows;
  for (t.First(); !t.Eof(); t.Next()) rows.push_back(t.FieldByName("K")->AsInteger());
  for (size_t r = 0; r < rows.size(); ++r) {
    SCOPED_TRACE("row " + std::to_string(r + 1));
    ASSERT_TRUE(t.Locate("K", Variant(rows[r]), {}));
    EXPECT_EQ(t.RecNo(), static_cast<int>(r) + 1);
    EXPECT_EQ(t.FieldByName("K")->AsInteger(), rows[r]);
  }
  EXPECT_FALSE(t.Locate("K", Variant(next), {}));
}

// A wide field may hold UTF-16 units that do not pair up; the text read from it finds the
// record again, and writing that text back gives the same units.
TEST(WideText, LoneSurrogatesSurviveTheirTextForm) {
  const std::u16string values[] = {{u'a', 0xD800},   {0xDC00, u'b'},         {0xDC00, 0xD800},
                                   {0xD83D, 0xDE00}, {u'a', 0xDBFF, 0xDBFF}, {u'a'}};
  TzylMemTable t;
  t.FieldDefs().Add("W", ftWideString, 10);
  t.Open();
  for (const std::u16string& v : values) {
    t.Append();
    static_cast<TWideStringField*>(t.FieldByName("W"))->SetAsWideString(v);
    t.Post();
  }
  auto* w = static_cast<TWideStringField*>(t.FieldByName("W"));
  for (const std::u16string& v : values) {
    SCOPED_TRACE(v.size());
    t.First();
    std::string text;
    while (!t.Eof() && w->AsWideString() != v) t.Next();
    text = w->AsString();
    t.Last();
    for (TLocateOptions o : {TLocateOptions{}, TLocateOptions{loCaseInsensitive}}) {
      ASSERT_TRUE(t.Locate("W", text, o));
      EXPECT_EQ(w->AsWideString(), v);
    }
    t.Edit();
    w->SetAsString(text);
    EXPECT_EQ(w->AsWideString(), v);
    t.Cancel();
  }
}
