// A store and its indexes without a table: a store laid out from hand-made definitions,
// indexes over a small host, record changes told through the store's listeners. The index
// order is checked against a sorted model over random appends, inserts, edits and deletes, and a
// change that one listener's index refuses (its filter throws) leaves every index of every
// listener as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "../support/VectorDataSet.h"
#include "index/zylIndex.h"
#include "storage/zylCommon.h"

namespace {

// The fields of the records: a dataset that lends its field objects, and the store's
// offsets to the field lists built over it.
class TStoreFields : public TVectorDataSet, public TzylFieldListHost {
 public:
  explicit TStoreFields(const TzylCommon& AStore) : FStore(AStore) {}
  const TzylCommon* FieldListStore() const override { return &FStore; }
  TzylifoOptions FieldListAggregateOption(const std::string& s) override {
    return DefaultAggregateFieldOption(s);
  }
  TzylifoOptions FieldListExtractOption(const std::string& s) override {
    return DefaultExtractFieldOption(s);
  }
  std::string FieldListAggregateName(const std::string& n, TzylifoOptions o) override {
    return DefaultAggregateFieldName(n, o);
  }
  void FieldListIndexesCalculated() override {}

 private:
  const TzylCommon& FStore;
};

int32_t ValueOf(const TzylCommon& store, PzylRecord rec) {
  return LoadI32(rec->Data + store.FieldOfs(0) + 1);
}

// One listener of the store with its own indexes: "ByValue" on VALUE, and "Evens", a
// filtered index of the even values whose filter throws for ThrowOn.
class THost : public TzylIndexHost, public TzylStoreListener {
 public:
  THost(TzylCommon& AStore, TStoreFields& AFields) : FStore(AStore), FFields(AFields) {
    FStore.AttachTable(this);
    ByValue = Indexes.AddIndex(std::make_unique<TzylIndex>(
        nullptr, "ByValue", this, "VALUE", TzylMemTableCompareOptions{}, mtitSorted));
    Evens = Indexes.AddIndex(std::make_unique<TzylIndex>(
        nullptr, "Evens", this, "VALUE", TzylMemTableCompareOptions{mtcoDescending}, mtitSorted));
    Evens->SetIsFiltered(true);
  }
  ~THost() { FStore.DeAttachTable(this); }

  int32_t ThrowOn = -1;
  TzylIndexes Indexes{this};
  TzylIndex* ByValue;
  TzylIndex* Evens;

  std::vector<int32_t> Values(const TzylIndex& idx) const {
    std::vector<int32_t> out;
    for (intptr_t i = 0; i < idx.Count(); ++i) out.push_back(ValueOf(FStore, idx.Record(i)));
    return out;
  }

  // The records of idx in pointer order.
  std::vector<PzylRecord> Records(const TzylIndex& idx) const {
    std::vector<PzylRecord> out;
    for (intptr_t i = 0; i < idx.Count(); ++i) out.push_back(idx.Record(i));
    std::sort(out.begin(), out.end());
    return out;
  }

  // ---- TzylStoreListener
  void StoreRecordChanged(const TzylRecordChange& c, TzylChangeJournal& j) override {
    Indexes.ReflectToIndexes(c.How, c.OldRecord, c.NewRecord, -1, c.DontVersion, &j);
  }
  void StoreEvent(TzylStoreEvent) override {}
  bool StoreListenerOpen() const override { return true; }
  void StoreReleased() override {}

  // ---- TzylIndexHost
  TzylCommon* IndexStore() const override { return &FStore; }
  TDataSet* IndexDataSet() override { return &FFields; }
  TzylRecordComparator IndexComparator() const override { return {FStore, nullptr, &FFields}; }
  bool IndexesOpen() const override { return true; }
  bool IndexesMaintained() const override { return true; }
  TzylIndex* CurrentIndex() const override { return ByValue; }
  bool IndexFilterAssigned() const override { return false; }
  bool IndexAcceptsRecord(TzylIndex& idx, PzylRecord rec) override {
    int32_t v = ValueOf(FStore, rec);
    if (v == ThrowOn) throw EMemTableError("refused");
    return &idx != Evens || v % 2 == 0;
  }
  bool SearchFiltered() const override { return false; }
  bool SearchAccepts(PzylRecord) override { return true; }
  bool IndexRecalcs() const override { return false; }
  void IndexRecalc(PzylRecord) override {}
  void IndexWorkBegin(TzylIndexWork) override {}
  void IndexWorkProgress(TzylIndexWork, int) override {}
  void IndexWorkEnd(TzylIndexWork) override {}
  void IndexRebuilt(TzylIndex&) override {}
  void IndexFreed(TzylIndex*) override {}

 private:
  TzylCommon& FStore;
  TStoreFields& FFields;
};

class StoreIndex : public ::testing::Test {
 protected:
  void SetUp() override {
    Fields.FieldDefs().Add("VALUE", ftInteger);
    Fields.FieldDefs().Add("NAME", ftString, 20);
    Fields.Open();
    Store.LayoutRecord(Fields.FieldDefs(), 2, 0);
    Store.SetAttachMaxCount(2);
    First = std::make_unique<THost>(Store, Fields);
    Second = std::make_unique<THost>(Store, Fields);
  }
  void TearDown() override {
    Second.reset();
    First.reset();
  }

  // Appends a record holding v and tells the listeners; a refused append is taken back.
  PzylRecord Append(int32_t v) { return Add(v, mtiuhAppend); }
  // The same as an insert: placed before the records of an equal key.
  PzylRecord Insert(int32_t v) { return Add(v, mtiuhInsert); }
  PzylRecord Add(int32_t v, TzylIndexUpdateHow how) {
    PzylRecord rec = Store._InternalAllocRecord();
    uint8_t* slot = rec->Data + Store.FieldOfs(0);
    slot[0] = zylIndicatorWritten;
    StoreI32(slot + 1, v);
    Store.AppendRecord(rec);
    try {
      Store.ReflectToIndexes({how, nullptr, rec, -1, false, nullptr});
    } catch (...) {
      Store._UndoAppendRecord(rec);
      Store._InternalFreeRecord(rec, true, true);
      throw;
    }
    return rec;
  }
  // Changes the stored record's value to v through a work copy, as a post of an edit does.
  void Edit(PzylRecord actual, int32_t v) {
    PzylRecord rec = Store._InternalCopyRecord(actual, true);
    StoreI32(rec->Data + Store.FieldOfs(0) + 1, v);
    try {
      Store.ReflectToIndexes({mtiuhEdit, actual, rec, -1, false, nullptr});
    } catch (...) {
      Store._InternalFreeRecord(rec, true, false);
      throw;
    }
    Store._InternalTransferRecord(rec, actual);
    Store._InternalFreeRecord(rec, true, false);
  }
  void Delete(PzylRecord rec) {
    Store.ReflectToIndexes({mtiuhDelete, rec, nullptr, -1, true, nullptr});
    Store.DeleteRecord(rec);
    Store._InternalFreeRecord(rec, true, true);
  }

  TzylCommon Store{nullptr};
  TStoreFields Fields{Store};
  std::unique_ptr<THost> First, Second;
};

TEST_F(StoreIndex, OrderFollowsASortedModelOverAppendsInsertsEditsAndDeletes) {
  std::mt19937 rng(12);
  std::vector<PzylRecord> live;  // the stored records; model[k] is live[k]'s value
  std::vector<int32_t> model;
  auto randomValue = [&] { return static_cast<int32_t>(rng() % 50); };
  for (int step = 0; step < 800; ++step) {
    const unsigned op = live.empty() ? 0 : rng() % 4;
    const size_t k = live.empty() ? 0 : rng() % live.size();
    if (op == 0 || op == 1) {
      const int32_t v = randomValue();
      live.push_back(op == 0 ? Append(v) : Insert(v));
      model.push_back(v);
    } else if (op == 2) {
      model[k] = randomValue();
      Edit(live[k], model[k]);
    } else {
      Delete(live[k]);
      live.erase(live.begin() + static_cast<ptrdiff_t>(k));
      model.erase(model.begin() + static_cast<ptrdiff_t>(k));
    }
    std::vector<int32_t> sorted = model;
    std::sort(sorted.begin(), sorted.end());
    std::vector<int32_t> evens;
    std::copy_if(sorted.rbegin(), sorted.rend(), std::back_inserter(evens),
                 [](int32_t v) { return v % 2 == 0; });
    std::vector<PzylRecord> all = live, even;
    for (size_t i = 0; i < live.size(); ++i)
      if (model[i] % 2 == 0) even.push_back(live[i]);
    std::sort(all.begin(), all.end());
    std::sort(even.begin(), even.end());
    for (THost* h : {First.get(), Second.get()}) {
      ASSERT_EQ(h->Values(*h->ByValue), sorted) << "step " << step << " op " << op;
      ASSERT_EQ(h->Values(*h->Evens), evens) << "step " << step << " op " << op;
      // Each index holds the very records of the store, each once.
      ASSERT_EQ(h->Records(*h->ByValue), all) << "step " << step << " op " << op;
      ASSERT_EQ(h->Records(*h->Evens), even) << "step " << step << " op " << op;
    }
  }
}

TEST_F(StoreIndex, SearchFindsTheFirstAndLastOfEqualKeys) {
  for (int32_t v : {5, 3, 5, 9, 5, 1}) Append(v);
  PzylRecord key = Store._InternalAllocRecord();
  key->Data[Store.FieldOfs(0)] = zylIndicatorWritten;
  StoreI32(key->Data + Store.FieldOfs(0) + 1, 5);
  intptr_t pos;
  bool found;
  First->ByValue->Search(nullptr, key, {.Type = mtstFirst}, pos, found);
  EXPECT_TRUE(found);
  EXPECT_EQ(pos, 2);
  First->ByValue->Search(nullptr, key, {.Type = mtstLast}, pos, found);
  EXPECT_TRUE(found);
  EXPECT_EQ(pos, 4);
  Store._InternalFreeRecord(key, true, false);
}

// A change refused by any index of any listener, at each position, leaves all of them as
// they were.
TEST_F(StoreIndex, ARefusedChangeLeavesEveryListenerAsItWas) {
  for (int32_t v : {4, 7, 2, 8}) Append(v);
  struct Case {
    bool SecondRefuses;
    int32_t Value;
  };
  const Case cases[] = {{false, 6}, {true, 6}, {true, 3}};
  for (const Case& c : cases) {
    std::vector<std::vector<int32_t>> before;
    for (THost* h : {First.get(), Second.get()})
      for (TzylIndex* idx : {h->ByValue, h->Evens}) before.push_back(h->Values(*idx));
    THost* refuser = c.SecondRefuses ? Second.get() : First.get();
    refuser->ThrowOn = c.Value;
    EXPECT_THROW(Append(c.Value), EMemTableError);
    refuser->ThrowOn = -1;
    std::vector<std::vector<int32_t>> after;
    for (THost* h : {First.get(), Second.get()})
      for (TzylIndex* idx : {h->ByValue, h->Evens}) after.push_back(h->Values(*idx));
    EXPECT_EQ(after, before) << "value " << c.Value;
  }
  EXPECT_EQ(Store.RecordCount(), 4);
}

// The collection owns every index: deleting one frees the automatic indexes built on it
// with it, and the user-defined ones built on it move to its base, there to be rebased
// again when that base goes in turn.
TEST_F(StoreIndex, DeletingAnIndexFreesItsAutomaticIndexesAndRebasesTheOthers) {
  for (int32_t v : {5, 3, 8, 1}) Append(v);
  THost& h = *First;
  auto add = [&h](TzylIndex* base, const char* name, bool automatic) {
    TzylIndex* idx = h.Indexes.AddIndex(std::make_unique<TzylIndex>(
        base, name, &h, "VALUE", TzylMemTableCompareOptions{}, mtitSorted));
    idx->SetAutoDefined(automatic);
    idx->Rebuild();
    return idx;
  };
  TzylIndex* root = add(nullptr, "Root", false);
  TzylIndex* middle = add(root, "Middle", false);
  add(middle, "Range", true);
  TzylIndex* kept = add(middle, "Kept", false);
  TzylIndex* onKept = add(kept, "OnKept", true);
  const int count = h.Indexes.Count();

  h.Indexes.DeleteIndex(middle);
  EXPECT_EQ(h.Indexes.Count(), count - 2);
  EXPECT_EQ(h.Indexes.Get("Range"), nullptr);
  EXPECT_EQ(kept->Base(), root);
  EXPECT_EQ(onKept->Base(), kept);

  h.Indexes.DeleteIndex(root);
  EXPECT_EQ(kept->Base(), nullptr);
  kept->Rebuild();
  EXPECT_EQ(h.Values(*kept), (std::vector<int32_t>{1, 3, 5, 8}));

  h.Indexes.DeleteIndex(kept);
  EXPECT_EQ(h.Indexes.Get("OnKept"), nullptr);
  EXPECT_EQ(h.Indexes.Count(), count - 5);
}

}  // namespace
