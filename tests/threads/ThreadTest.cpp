// Several threads, each with its own table attached to one store, change and search the
// shared records with no lock of their own: the store lock taken by every table operation
// must keep the records, the indexes and the record pool consistent.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "storage/zylList.h"
#include "table/zylMemTable.h"

namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 150;

struct TWorkerResult {
  int Appended = 0;
  int Deleted = 0;
  int Found = 0;
  std::string Failure;
};

// Appends, edits, searches and deletes through one table; every record it appends carries
// its thread number in "Owner" and a key unique over all threads in "Key".
void Work(TzylMemTable& t, int thread, TWorkerResult& result) {
  try {
    for (int i = 0; i < kRounds; ++i) {
      int key = thread * 100000 + i;
      t.Append();
      t.FieldByName("Key")->SetAsInteger(key);
      t.FieldByName("Owner")->SetAsInteger(thread);
      t.FieldByName("Name")->SetAsString("n" + std::to_string(key) + std::string(20, 'x'));
      t.Post();
      ++result.Appended;
      if (t.Locate("Key", key, {})) {
        ++result.Found;
        t.Edit();
        t.FieldByName("Name")->SetAsString("edited " + std::to_string(key) + std::string(20, 'y'));
        t.Post();
      }
      if (t.FindKey({key})) ++result.Found;
      if (i % 3 == 0 && t.Locate("Key", key, {})) {
        t.Delete();
        ++result.Deleted;
      }
      t.First();
      for (int step = 0; step < 5 && !t.Eof(); ++step) t.Next();
    }
  } catch (const std::exception& e) {
    result.Failure = e.what();
  }
}

}  // namespace

TEST(Threads, AttachedTablesShareOneStoreWithoutCallerLocks) {
  TzylMemTable owner;
  owner.FieldDefs().Add("ID", ftAutoInc);
  owner.FieldDefs().Add("Key", ftInteger);
  owner.FieldDefs().Add("Owner", ftInteger);
  owner.FieldDefs().Add("Name", ftString, 60);
  owner.SetAttachMaxCount(kThreads + 1);
  owner.Open();
  std::vector<std::unique_ptr<TzylMemTable>> tables;
  for (int i = 0; i < kThreads; ++i) {
    auto t = std::make_unique<TzylMemTable>();
    t->SetAttachedTo(&owner);
    t->Open();
    // A filtered index is evaluated on whichever thread posts.
    t->AddFilteredIndex("Mine", "Owner;Key", {}, "Owner = " + std::to_string(i) + " AND Name > 'a'",
                        {}, nullptr);
    t->SetIndexFieldNames("Key");
    tables.push_back(std::move(t));
  }

  std::vector<TWorkerResult> results(kThreads);
  std::vector<std::thread> workers;
  for (int i = 0; i < kThreads; ++i)
    workers.emplace_back(Work, std::ref(*tables[i]), i, std::ref(results[i]));
  for (auto& w : workers) w.join();

  int expected = 0;
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(results[i].Failure, "") << "thread " << i;
    EXPECT_EQ(results[i].Appended, kRounds);
    // Each thread's own records are found by its own searches: nobody else deletes them.
    EXPECT_EQ(results[i].Found, 2 * kRounds);
    expected += results[i].Appended - results[i].Deleted;
    // The filtered index kept exactly the thread's own records, whoever posted them.
    EXPECT_EQ(tables[i]->GetIndexByName("Mine")->Count(), results[i].Appended - results[i].Deleted);
  }
  owner.Refresh();
  EXPECT_EQ(owner.RecordCount(), expected);
  for (auto& t : tables) {
    t->Refresh();
    EXPECT_EQ(t->RecordCount(), expected);
    // The index lists the records in key order, every one edited once.
    int previous = -1, seen = 0;
    for (t->First(); !t->Eof(); t->Next(), ++seen) {
      int key = t->FieldByName("Key")->AsInteger();
      EXPECT_LT(previous, key);
      previous = key;
      EXPECT_EQ(t->FieldByName("Name")->AsString().rfind("edited ", 0), 0u)
          << t->FieldByName("Name")->AsString() << " key " << key;
    }
    EXPECT_EQ(seen, expected);
  }
}

// Readers of one list side by side: a read may only update the position cache, which
// concurrent readers share.
TEST(Threads, ChunkedListReadersRunSideBySide) {
  TzylList list;
  static int items[10000];
  for (int& i : items) list.Add(&i);
  std::vector<std::thread> readers;
  std::atomic<int> wrong{0};
  for (int r = 0; r < kThreads; ++r)
    readers.emplace_back([&list, &wrong, r] {
      for (int round = 0; round < 20; ++round)
        for (int32_t i = r; i < list.Count(); i += 997)
          if (list.GetItem(i) != &items[i]) ++wrong;
    });
  for (auto& t : readers) t.join();
  EXPECT_EQ(wrong.load(), 0);
}
