// Copying and resolving with linked tables: a detail table under a master link, tables
// attached to one store, limits under a filter or a range, and a resolve whose changes
// reach the attached tables through one refresh at the end.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/DataSource.h"
#include "table/zylDeltaHandler.h"
#include "table/zylMemTable.h"

namespace {
// Key string, Item integer; one record per "key:item" pair.
std::unique_ptr<TzylMemTable> MakeItems(std::initializer_list<const char*> keys) {
  auto t = std::make_unique<TzylMemTable>();
  t->FieldDefs().Add("Key", ftString, 10);
  t->FieldDefs().Add("Item", ftInteger);
  t->SetAttachMaxCount(4);
  t->Open();
  int item = 0;
  for (const char* k : keys) t->AppendRecord({Variant(k), Variant(++item)});
  return t;
}

// "key:item" of every record the cursor shows, from the first.
std::vector<std::string> Rows(TDataSet& t) {
  std::vector<std::string> out;
  for (t.First(); !t.Eof(); t.Next())
    out.push_back(t.FieldByName("Key")->AsString() + ":" + t.FieldByName("Item")->AsString());
  return out;
}

using TRows = std::vector<std::string>;

// A master of keys "a", "b" with a detail table linked to it by Key.
struct TMasterDetail {
  std::unique_ptr<TzylMemTable> Master = MakeItems({"a", "b"});
  std::unique_ptr<TzylMemTable> Detail = MakeItems({});
  TDataSource Source;
  TMasterDetail() {
    Master->First();
    Source.SetDataSet(Master.get());
    Detail->SetMasterFields("Key");
    Detail->SetDetailFields("Key");
    Detail->SetMasterSource(&Source);
  }
  ~TMasterDetail() { Detail->SetMasterSource(nullptr); }
};
}  // namespace

TEST(CopyLinked, LoadIntoADetailTableKeepsEveryRecordAndShowsTheMastersOnes) {
  TMasterDetail md;
  auto src = MakeItems({"a", "b", "a", "c"});
  md.Detail->LoadFromDataSet(src.get(), {});
  EXPECT_EQ(md.Detail->LoadCount(), 4);
  EXPECT_EQ(md.Detail->MasterSource(), &md.Source);
  EXPECT_EQ(Rows(*md.Detail), (TRows{"a:1", "a:3"}));
  md.Master->Next();
  EXPECT_EQ(Rows(*md.Detail), (TRows{"b:2"}));

  // A limit counts loaded records, shown or not; the link hides the others again afterwards.
  md.Detail->SetLoadLimit(2);
  md.Detail->LoadFromDataSet(src.get(), {});
  EXPECT_EQ(md.Detail->LoadCount(), 2);
  EXPECT_FALSE(md.Detail->LoadedCompletely());
  EXPECT_EQ(Rows(*md.Detail), (TRows{"b:2"}));
  md.Detail->SetMasterSource(nullptr);
  EXPECT_EQ(Rows(*md.Detail), (TRows{"a:1", "b:2"}));
}

TEST(CopyLinked, SaveFromADetailTableWritesTheRecordsItShows) {
  TMasterDetail md;
  auto all = MakeItems({"a", "b", "a", "c"});
  md.Detail->LoadFromDataSet(all.get(), {});
  auto target = MakeItems({});
  md.Detail->SaveToDataSet(target.get(), {});
  EXPECT_EQ(Rows(*target), (TRows{"a:1", "a:3"}));
  EXPECT_TRUE(md.Detail->LoadedCompletely());

  md.Detail->SetSaveLimit(1);
  md.Master->Next();
  auto limited = MakeItems({});
  md.Detail->SaveToDataSet(limited.get(), {});
  EXPECT_EQ(md.Detail->SaveCount(), 1);
  EXPECT_EQ(Rows(*limited), (TRows{"b:2"}));
  // One shown record and a limit of one: the detail has not been moved past its end.
  EXPECT_FALSE(md.Detail->LoadedCompletely());
  EXPECT_EQ(md.Master->FieldByName("Key")->AsString(), "b");
}

TEST(CopyLinked, TablesAttachedToTheTargetStoreSeeTheCopiedRecordsInTheirOwnOrder) {
  auto src = MakeItems({"c", "a", "b"});
  for (bool intoOwner : {true, false}) {
    SCOPED_TRACE(intoOwner ? "into the owner" : "into the attachment");
    auto owner = MakeItems({"old"});
    TzylMemTable view;
    view.SetAttachedTo(owner.get());
    view.Open();
    view.SetIndexFieldNames("Key");
    view.SetFilter("Item <> 2");
    view.SetFiltered(true);
    TzylMemTable& target = intoOwner ? *owner : view;
    target.LoadFromDataSet(src.get(), {});
    EXPECT_EQ(Rows(*owner), (TRows{"c:1", "a:2", "b:3"}));
    EXPECT_EQ(Rows(view), (TRows{"b:3", "c:1"}));
    // Both keep maintaining their indexes after the load.
    owner->AppendRecord({Variant("aa"), Variant(9)});
    EXPECT_EQ(Rows(view), (TRows{"aa:9", "b:3", "c:1"}));
    EXPECT_TRUE(view.Filtered());
  }
}

TEST(CopyLinked, SaveIntoAnOpenAttachmentIsSeenByTheOwner) {
  auto src = MakeItems({"x", "y"});
  auto owner = MakeItems({});
  owner->AppendRecord({Variant("a"), Variant(5)});
  owner->SetIndexFieldNames("Item:D");
  TzylMemTable view;
  view.SetAttachedTo(owner.get());
  view.Open();
  src->SaveToDataSet(&view, {});
  EXPECT_TRUE(view.Active());
  EXPECT_EQ(Rows(*owner), (TRows{"a:5", "y:2", "x:1"}));
}

struct TLimitCase {
  const char* Name;
  bool Range;  // narrow the source by a range on Item, else by a filter
  int Limit;
  TRows Expect;
  bool Complete;
};

class LimitUnderNarrowing : public ::testing::TestWithParam<TLimitCase> {};

// Source items 1..6; the filter or the range shows items 2..5.
TEST_P(LimitUnderNarrowing, CountsOnlyTheRecordsShown) {
  const TLimitCase& c = GetParam();
  auto src = MakeItems({"a", "b", "c", "d", "e", "f"});
  if (c.Range) {
    src->SetIndexFieldNames("Item");
    src->SetRange({Variant(2)}, {Variant(5)});
  } else {
    src->SetFilter("(Item >= 2) and (Item <= 5)");
    src->SetFiltered(true);
  }
  auto loaded = MakeItems({});
  loaded->SetLoadLimit(c.Limit);
  loaded->LoadFromDataSet(src.get(), {});
  EXPECT_EQ(Rows(*loaded), c.Expect);
  EXPECT_EQ(loaded->LoadCount(), static_cast<int>(c.Expect.size()));
  EXPECT_EQ(loaded->LoadedCompletely(), c.Complete);

  auto saved = MakeItems({});
  src->SetSaveLimit(c.Limit);
  src->SaveToDataSet(saved.get(), {});
  EXPECT_EQ(Rows(*saved), c.Expect);
  EXPECT_EQ(src->SaveCount(), static_cast<int>(c.Expect.size()));
  EXPECT_EQ(src->LoadedCompletely(), c.Complete);
  // The narrowing is still in place afterwards.
  EXPECT_EQ(src->RecordCount(), 4);
}

INSTANTIATE_TEST_SUITE_P(
    CopyLinked, LimitUnderNarrowing,
    ::testing::Values(TLimitCase{"FilterBelow", false, 2, {"b:2", "c:3"}, false},
                      TLimitCase{"FilterAll", false, 4, {"b:2", "c:3", "d:4", "e:5"}, false},
                      TLimitCase{"FilterAbove", false, 5, {"b:2", "c:3", "d:4", "e:5"}, true},
                      TLimitCase{"RangeBelow", true, 3, {"b:2", "c:3", "d:4"}, false},
                      TLimitCase{"RangeNone", true, -1, {"b:2", "c:3", "d:4", "e:5"}, true}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(CopyLinked, LoadIntoARangedTableKeepsTheRangeOverTheNewRecords) {
  auto src = MakeItems({"a", "b", "c", "d"});
  auto dst = MakeItems({"old"});
  dst->SetIndexFieldNames("Item");
  dst->SetRange({Variant(2)}, {Variant(3)});
  dst->LoadFromDataSet(src.get(), {});
  EXPECT_EQ(dst->LoadCount(), 4);
  EXPECT_EQ(Rows(*dst), (TRows{"b:2", "c:3"}));
  dst->CancelRange();
  EXPECT_EQ(Rows(*dst), (TRows{"a:1", "b:2", "c:3", "d:4"}));
}

namespace {
// Writes back a value into every inserted record through the table, as a handler does that
// stores the keys a database gave the new rows.
class TWriteBackHandler : public TzylCustomDeltaHandler {
 public:
  using TzylCustomDeltaHandler::TzylCustomDeltaHandler;
  int Inserted = 0;

 protected:
  void ResolveInserted(bool&, TUpdateStatus&) override {
    ++Inserted;
    TzylCustomMemTable* t = DataSet();
    ASSERT_TRUE(t->Locate("Key", GetValuesByName("Key"), {}));
    t->Edit();
    t->FieldByName("Item")->SetAsInteger(100 + Inserted);
    t->Post();
  }
};
}  // namespace

TEST(CopyLinked, ResolveRefreshesTheAttachedTablesOnceAtTheEnd) {
  auto owner = MakeItems({"a", "b"});
  owner->SetEnableVersioning(true);
  owner->CheckPoint();
  owner->AppendRecord({Variant("c"), Variant(0)});
  owner->AppendRecord({Variant("d"), Variant(0)});
  TzylMemTable view;
  view.SetAttachedTo(owner.get());
  view.Open();
  view.SetIndexFieldNames("Item:D");
  int refreshes = 0;
  view.SetAfterRefresh([&](TDataSet*) { ++refreshes; });

  TWriteBackHandler handler;
  owner->SetDeltaHandler(&handler);
  handler.Resolve();
  EXPECT_EQ(handler.Inserted, 2);
  EXPECT_EQ(refreshes, 1);
  EXPECT_TRUE(owner->AttachedAutoRefresh());
  EXPECT_EQ(Rows(view), (TRows{"d:102", "c:101", "b:2", "a:1"}));

  // Without automatic refreshes the resolve leaves the other tables alone.
  owner->SetAttachedAutoRefresh(false);
  owner->CheckPoint();
  owner->AppendRecord({Variant("e"), Variant(0)});
  refreshes = 0;
  handler.Inserted = 0;
  handler.Resolve();
  EXPECT_EQ(refreshes, 0);
  EXPECT_FALSE(owner->AttachedAutoRefresh());
  owner->SetDeltaHandler(nullptr);
}

TEST(CopyLinked, CopyingBetweenTablesOfOneStoreIsRefusedBeforeAnyChange) {
  // The source would see every record the copy adds (and never end), or be emptied with the
  // destination before the copy starts.
  auto owner = MakeItems({"a", "b"});
  TzylMemTable view;
  view.SetAttachedTo(owner.get());
  view.Open();
  const std::vector<std::function<void()>> copies = {
      [&] { view.SaveToDataSet(owner.get(), {}); },
      [&] { owner->SaveToDataSet(&view, {}); },
      [&] { owner->LoadFromDataSet(&view, {}); },
      [&] { view.LoadFromDataSet(owner.get(), {mtcpoAppend}); },
      [&] { view.UpdateToDataSet(owner.get(), "Key", TzylMemTableUpdateFlags{mtufAppend}, ""); },
  };
  for (size_t i = 0; i < copies.size(); ++i) {
    SCOPED_TRACE(i);
    try {
      copies[i]();
      ADD_FAILURE() << "no error";
    } catch (const EMemTableError& e) {
      EXPECT_STREQ(e.what(), "Cannot copy between tables that share one store.");
    }
    EXPECT_EQ(Rows(*owner), (TRows{"a:1", "b:2"}));
    EXPECT_EQ(owner->TableState(), mtstBrowse);
    EXPECT_EQ(view.TableState(), mtstBrowse);
  }
}
