// The delta handler: classification of every stored record since the checkpoint, current and
// checkpoint values, retries, failures, and the link between handler and table.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "table/zylDeltaHandler.h"

using namespace zyl;

namespace {
// Records "<status> <orig Name>/<orig Qty> -> <Name>/<Qty>" per resolved record.
class TRecordingHandler : public TzylCustomDeltaHandler {
 public:
  using TzylCustomDeltaHandler::TzylCustomDeltaHandler;
  std::vector<std::string> Log;
  int Begins = 0, Ends = 0, RetryFirst = 0;
  bool FailOnModified = false;

 protected:
  void BeginResolveRecord() override { ++Begins; }
  void EndResolveRecord() override { ++Ends; }
  void Note(const char* what, bool& Retry) {
    Log.push_back(std::string(what) + " " + VarToStr(GetOrigValuesByName("Name")) + "/" +
                  VarToStr(GetOrigValues(1)) + " -> " + VarToStr(GetValuesByName("Name")) + "/" +
                  VarToStr(GetValues(1)));
    if (RetryFirst > 0) {
      --RetryFirst;
      Retry = true;
    }
  }
  void ResolveInserted(bool& Retry, TUpdateStatus&) override { Note("I", Retry); }
  void ResolveDeleted(bool& Retry, TUpdateStatus&) override { Note("D", Retry); }
  void ResolveModified(bool& Retry, TUpdateStatus&) override {
    if (FailOnModified) throw EMemTableError("refused");
    Note("M", Retry);
  }
  void ResolveUnmodified(bool& Retry, TUpdateStatus&) override { Note("U", Retry); }
};

// Name, Qty; a, b, c, d checkpointed; then b edited twice, c deleted, e inserted and edited,
// f inserted and deleted.
std::unique_ptr<TzylMemTable> MakeChangedTable() {
  auto t = std::make_unique<TzylMemTable>();
  t->FieldDefs().Add("Name", ftString, 10);
  t->FieldDefs().Add("Qty", ftInteger);
  t->SetEnableVersioning(true);
  t->SetVersioningMode(mtvmAllSinceCheckPoint);
  t->Open();
  for (const char* n : {"a", "b", "c", "d"}) t->AppendRecord({Variant(n), Variant(1)});
  t->CheckPoint();
  auto edit = [&](const char* name, int qty) {
    EXPECT_TRUE(t->Locate("Name", Variant(name), {}));
    t->Edit();
    t->FieldByName("Qty")->SetAsInteger(qty);
    t->Post();
  };
  edit("b", 2);
  edit("b", 3);
  EXPECT_TRUE(t->Locate("Name", Variant("c"), {}));
  t->Delete();
  t->AppendRecord({Variant("e"), Variant(5)});
  edit("e", 6);
  t->AppendRecord({Variant("f"), Variant(7)});
  t->Delete();
  return t;
}
}  // namespace

TEST(DeltaHandler, ClassifiesEveryRecordWithItsCheckpointValues) {
  auto t = MakeChangedTable();
  // Hidden records are resolved too.
  t->SetFilter("Name = 'a'");
  t->SetFiltered(true);
  TRecordingHandler h;
  t->SetDeltaHandler(&h);
  EXPECT_EQ(h.DataSet(), t.get());
  EXPECT_EQ(h.FieldCount(), 2);
  h.Resolve();
  // An insert edited since keeps the values it was first written with as its oldest version.
  EXPECT_EQ(h.Log, (std::vector<std::string>{"U a/1 -> a/1", "M b/1 -> b/3", "D c/1 -> c/1",
                                             "U d/1 -> d/1", "I e/5 -> e/6", "U f/7 -> f/7"}));
  EXPECT_EQ(h.Begins, 6);
  EXPECT_EQ(h.Ends, 6);
  // The handler changes nothing: a second walk offers the same changes.
  std::vector<std::string> first = h.Log;
  h.Log.clear();
  h.Resolve();
  EXPECT_EQ(h.Log, first);
  t->CheckPoint();
  h.Log.clear();
  h.Resolve();
  EXPECT_EQ(h.Log.size(), 4u);
}

TEST(DeltaHandler, RetryCallsTheSameOperationAgain) {
  auto t = MakeChangedTable();
  TRecordingHandler h;
  h.RetryFirst = 1;
  t->SetDeltaHandler(&h);
  h.Resolve();
  ASSERT_GE(h.Log.size(), 2u);
  EXPECT_EQ(h.Log[0], h.Log[1]);
  EXPECT_EQ(h.Log.size(), 7u);
}

TEST(DeltaHandler, OnGetValueReplacesCurrentValuesOnly) {
  auto t = MakeChangedTable();
  TRecordingHandler h;
  h.SetOnGetValue([](TzylCustomDeltaHandler*, TField* f, Variant& v) {
    if (f->FieldName() == "Qty") v = Variant(99);
  });
  t->SetDeltaHandler(&h);
  h.Resolve();
  EXPECT_EQ(h.Log[1], "M b/1 -> b/99");
}

TEST(DeltaHandler, AFailureEndsTheWalkAfterEndResolveAndRestoresRefresh) {
  auto t = MakeChangedTable();
  TRecordingHandler h;
  h.FailOnModified = true;
  t->SetDeltaHandler(&h);
  EXPECT_THROW(h.Resolve(), EMemTableError);
  EXPECT_EQ(h.Begins, 2);
  EXPECT_EQ(h.Ends, 2);
  EXPECT_TRUE(t->AttachedAutoRefresh());
  EXPECT_EQ(t->RecordCount(), 4);  // a, b, d, e
}

TEST(DeltaHandler, LinkFollowsAssignmentAndDestruction) {
  TRecordingHandler h;
  try {
    h.Resolve();
    FAIL() << "no error";
  } catch (const EMemTableError& e) {
    EXPECT_STREQ(e.what(), "Delta handler is not assigned to any memorytables.");
  }
  auto t1 = MakeChangedTable();
  auto t2 = MakeChangedTable();
  t1->SetDeltaHandler(&h);
  t2->SetDeltaHandler(&h);
  EXPECT_EQ(t1->DeltaHandler(), nullptr);
  EXPECT_EQ(h.DataSet(), t2.get());
  t2.reset();
  EXPECT_EQ(h.DataSet(), nullptr);
  {
    TRecordingHandler shortLived;
    t1->SetDeltaHandler(&shortLived);
  }
  EXPECT_EQ(t1->DeltaHandler(), nullptr);
}
