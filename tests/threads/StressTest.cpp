// Eight threads, each with its own table attached to one store, run a bounded random mix
// of appends, edits, deletes, posts, cancels, searches, ranges, filters and index switches
// on records of their own while the others change theirs. Each thread keeps a model of the
// operations that succeeded; afterwards the store's integrity holds and its records are
// exactly the models' records.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/Integrity.h"
#include "table/zylMemTable.h"

namespace {

constexpr int kThreads = 8;
constexpr int kOperations = 300;
// The highest key of a span is kept for cancelled appends: thread 2 posts 2000000, 2000001 and so
// on, and cancels 2999999. With at most 300 appends per thread, the posted keys stay far below it.
constexpr int kKeySpan = 1000000;  // thread i owns the keys i * kKeySpan ...

struct TRow {
  std::string Name;
  int Val = 0;
  bool operator==(const TRow&) const = default;
};
using TModel = std::map<int, TRow>;  // key -> the row as the last successful post left it

// The store lock across a walk, so no other thread's change lands in the middle of it.
class TTableLock {
 public:
  // The walk calls table operations while this lock is held, so the same thread must be able to
  // take the store lock again.
  explicit TTableLock(TzylMemTable& t) : FTable(t) { t.Lock(); }
  ~TTableLock() { FTable.Unlock(); }
  TTableLock(const TTableLock&) = delete;
  TTableLock& operator=(const TTableLock&) = delete;

 private:
  TzylMemTable& FTable;
};

// Model and Failures belong to the worker's thread while it runs. They have no lock, so the test
// reads them only after the join.
class TStressWorker {
 public:
  // The seed is fixed per thread, so a worker draws the same random numbers on each run; how the
  // threads interleave still varies.
  TStressWorker(TzylMemTable& t, int id) : T(t), Id(id), Rng(1234u + static_cast<unsigned>(id)) {}

  void Run() {
    // An exception leaving a thread function would end the whole process. Here it becomes a
    // recorded failure, and the worker's remaining steps are dropped.
    try {
      for (int i = 0; i < kOperations; ++i) Step(i);
    } catch (const std::exception& e) {
      Fail(std::string("raised: ") + e.what());
    }
  }

  TModel Model;
  std::vector<std::string> Failures;

 private:
  void Fail(const std::string& what) {
    Failures.push_back("thread " + std::to_string(Id) + ": " + what);
  }
  void Check(bool ok, const std::string& what) {
    if (!ok) Fail(what);
  }
  // Both bounds of the distribution are inclusive, so the result is 0 to n - 1 and n must be at
  // least 1.
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(Rng); }
  TRow NewRow(int i) {
    return {"t" + std::to_string(Id) + "-" + std::to_string(Pick(50)) + "-" + std::to_string(i),
            Pick(1000)};
  }
  // Needs a model with at least one row; Step ensures this by choosing only Append while the model
  // is empty.
  int AnyOwnKey() {
    auto it = Model.begin();
    std::advance(it, Pick(static_cast<int>(Model.size())));
    return it->first;
  }
  void Write(const TRow& row) {
    T.FieldByName("Name")->SetAsString(row.Name);
    T.FieldByName("Val")->SetAsInteger(row.Val);
  }
  TRow Read() { return {T.FieldByName("Name")->AsString(), T.FieldByName("Val")->AsInteger()}; }

  void Step(int i) {
    const bool empty = Model.empty();
    // Appends take two of the ten cases and deletes one, so the model tends to grow.
    switch (empty ? 0 : Pick(10)) {
      case 0:
      case 1: Append(i); break;
      case 2: Edit(i); break;
      case 3: Delete(); break;
      case 4: Cancel(i); break;
      case 5: Search(); break;
      case 6: Range(); break;
      case 7: Filter(); break;
      case 8: SwitchIndex(); break;
      default: FindInIndex(); break;
    }
  }

  void Append(int i) {
    // The sequence number is never reused, not even after a delete, so a key names one record for
    // the whole run.
    const int key = Id * kKeySpan + NextSeq++;
    const TRow row = NewRow(i);
    T.Append();
    T.FieldByName("Key")->SetAsInteger(key);
    T.FieldByName("Owner")->SetAsInteger(Id);
    Write(row);
    T.Post();
    // The model changes only after Post has returned; if Post throws, it still describes the last
    // successful state.
    Model[key] = row;
  }

  void Edit(int i) {
    const int key = AnyOwnKey();
    // No other thread deletes this thread's records, so a key from the model that cannot be found
    // is a failure.
    if (!T.Locate("Key", key, {})) return Fail("edit: key " + std::to_string(key) + " not found");
    const TRow row = NewRow(i);
    T.Edit();
    Write(row);
    T.Post();
    Model[key] = row;
  }

  void Delete() {
    const int key = AnyOwnKey();
    if (!T.Locate("Key", key, {})) return Fail("delete: key " + std::to_string(key) + " not found");
    T.Delete();
    Model.erase(key);
  }

  void Cancel(int i) {
    // Half of the cancels drop a new record, the others an edit of an existing one. The model
    // stays as it was, so later searches must still see the old values.
    if (Pick(2) == 0) {
      T.Append();
      T.FieldByName("Key")->SetAsInteger(Id * kKeySpan + kKeySpan - 1);
      Write(NewRow(i));
    } else {
      const int key = AnyOwnKey();
      if (!T.Locate("Key", key, {}))
        return Fail("cancel: key " + std::to_string(key) + " not found");
      T.Edit();
      Write(NewRow(i));
    }
    T.Cancel();
  }

  void Search() {
    const int key = AnyOwnKey();
    if (!T.Locate("Key", key, {})) return Fail("search: key " + std::to_string(key) + " not found");
    Check(Read() == Model[key], "search: key " + std::to_string(key) + " shows other values");
    Check(!T.Locate("Key", Id * kKeySpan + kKeySpan - 1, {}), "search: a cancelled key is there");
  }

  // Walks the table under the lock; returns the number of records of this thread.
  size_t WalkOwn(bool onlyOwn) {
    TTableLock lock(T);
    size_t own = 0;
    for (T.First(); !T.Eof(); T.Next()) {
      const int owner = T.FieldByName("Owner")->AsInteger();
      if (onlyOwn && owner != Id)
        Fail("a range or filter shows a record of thread " + std::to_string(owner));
      if (owner == Id) ++own;
    }
    return own;
  }

  void Range() {
    T.SetIndexFieldNames("Key");
    // The bounds are values of the current index's field, so the Key index is chosen first. Thread
    // 2 asks for 2000000 to 2999999, which must give exactly its own records.
    T.SetRange({Id * kKeySpan}, {Id * kKeySpan + kKeySpan - 1});
    Check(WalkOwn(true) == Model.size(), "range: wrong number of own records");
    T.CancelRange();
  }

  void Filter() {
    T.SetFilter("Owner = " + std::to_string(Id));
    T.SetFiltered(true);
    Check(WalkOwn(true) == Model.size(), "filter: wrong number of own records");
    // Switched off again because later index walks expect to meet the other threads' records too.
    T.SetFiltered(false);
  }

  void SwitchIndex() {
    static const char* const kFields[] = {"", "Key", "Name;Key", "Val:D;Key"};
    // "Mine" holds only this thread's records, while the field indexes show everybody's, hence the
    // different argument to WalkOwn. The chosen index stays current for the steps that follow.
    if (Pick(5) == 0) {
      T.SetIndexName("Mine");
      Check(WalkOwn(true) == Model.size(), "filtered index: wrong number of own records");
    } else {
      T.SetIndexFieldNames(kFields[Pick(4)]);
      Check(WalkOwn(false) == Model.size(), "index switch: wrong number of own records");
    }
  }

  void FindInIndex() {
    T.SetIndexFieldNames("Key");
    const int key = AnyOwnKey();
    if (!T.FindKey({key})) return Fail("FindKey: key " + std::to_string(key) + " not found");
    Check(Read() == Model[key], "FindKey: key " + std::to_string(key) + " shows other values");
  }

  TzylMemTable& T;
  const int Id;
  std::mt19937 Rng;
  int NextSeq = 0;
};

}  // namespace

TEST(ThreadStress, AttachedTablesAgreeWithTheModelOfWhatSucceeded) {
  TzylMemTable owner;
  owner.FieldDefs().Add("ID", ftAutoInc);
  owner.FieldDefs().Add("Key", ftInteger);
  owner.FieldDefs().Add("Owner", ftInteger);
  owner.FieldDefs().Add("Name", ftString, 40);
  owner.FieldDefs().Add("Val", ftInteger);
  owner.SetAttachMaxCount(kThreads + 1);
  owner.Open();
  owner.AddIndex("ByKey", "Key", {ixUnique});
  std::vector<std::unique_ptr<TzylMemTable>> tables;
  std::vector<std::unique_ptr<TStressWorker>> workers;
  for (int i = 0; i < kThreads; ++i) {
    auto t = std::make_unique<TzylMemTable>();
    t->SetAttachedTo(&owner);
    t->Open();
    t->AddFilteredIndex("Mine", "Val;Key", {}, "Owner = " + std::to_string(i), {}, nullptr);
    // The worker keeps a reference to the table itself, which stays valid when the pointer moves
    // into the vector below.
    workers.push_back(std::make_unique<TStressWorker>(*t, i));
    tables.push_back(std::move(t));
  }
  std::vector<std::thread> threads;
  for (auto& w : workers) threads.emplace_back([&w] { w->Run(); });
  // Joining makes all the workers' writes visible here, so their models and failures can be read
  // without a lock.
  for (auto& th : threads) th.join();

  TModel expected;
  for (auto& w : workers) {
    for (const std::string& f : w->Failures) ADD_FAILURE() << f;
    // insert would skip a key already present, but the key spans do not overlap, so no row is
    // lost.
    expected.insert(w->Model.begin(), w->Model.end());
  }
  EXPECT_TRUE(IsIntact(owner));
  owner.Refresh();
  owner.SetIndexName("ByKey");
  TModel found;
  for (owner.First(); !owner.Eof(); owner.Next())
    found[owner.FieldByName("Key")->AsInteger()] = {owner.FieldByName("Name")->AsString(),
                                                    owner.FieldByName("Val")->AsInteger()};
  // On failure this prints both counts; the map comparison after it also covers names and values
  // but reports only true or false.
  EXPECT_EQ(found.size(), expected.size());
  EXPECT_TRUE(found == expected);
  // Posts from all threads passed through each filtered index, which must end with as many entries
  // as its own worker's model.
  for (int i = 0; i < kThreads; ++i)
    EXPECT_EQ(tables[i]->GetIndexByName("Mine")->Count(),
              static_cast<intptr_t>(workers[i]->Model.size()));
}
