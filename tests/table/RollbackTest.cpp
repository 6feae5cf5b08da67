// Posting, deleting and editing are all or nothing across the indexes of every attached
// table: a hook that raises at any point of the change leaves the store and every index as
// they were, and the table usable.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/Integrity.h"
#include "table/zylMemTable.h"

namespace {

class TBoom : public std::exception {};

// Raises on the armed call (1-based) and counts the calls meanwhile.
struct TTrigger {
  int ArmedAt = 0;  // 0: never raises
  int Calls = 0;
  void Arm(int k) {
    ArmedAt = k;
    Calls = 0;
  }
  void Hit() {
    if (ArmedAt > 0 && ++Calls == ArmedAt) throw TBoom();
  }
};

// Everything a failed change must leave untouched.
struct TSnapshot {
  std::vector<std::vector<void*>> Lists;
  std::vector<bool> Flags;
  std::vector<std::vector<uint8_t>> Records;
  intptr_t RecordID = 0, UniqueRecordID = 0, Free = 0;
  bool operator==(const TSnapshot&) const = default;
};

TSnapshot Take(const std::vector<TzylMemTable*>& tables) {
  TSnapshot s;
  for (TzylMemTable* t : tables)
    for (int i = 0; i < t->Indexes()->Count(); ++i) {
      TzylIndex* idx = t->Indexes()->GetIndex(i);
      s.Lists.push_back(idx->References().ToVector());
      s.Flags.push_back(idx->IsSorted());
      s.Flags.push_back(idx->IsDirty());
    }
  TzylCommon* store = tables[0]->Common();
  for (void* item : store->Records().ToVector()) {
    auto* rec = static_cast<PzylRecord>(item);
    std::vector<uint8_t> bytes;
    if (rec) {
      bytes.resize(sizeof(TzylRecord) + static_cast<size_t>(store->DataRecordSize()));
      std::memcpy(bytes.data(), rec, bytes.size());
    }
    s.Records.push_back(std::move(bytes));
  }
  s.RecordID = store->RecordID();
  s.UniqueRecordID = store->UniqueRecordID();
  s.Free = store->DeletedRecordCount();
  return s;
}

// An owner and an attached table over ID, Name and Notes (a memo), five records, with a
// sorted index and a filtered index on the owner and a sorted index current on the other.
class Rollback : public ::testing::Test {
 public:
  void SetUp() override {
    owner.FieldDefs().Add("ID", ftInteger);
    owner.FieldDefs().Add("Name", ftString, 20);
    owner.FieldDefs().Add("Notes", ftMemo);
    owner.SetAttachMaxCount(2);
    owner.Open();
    other.SetAttachedTo(&owner);
    other.Open();
    for (int i = 1; i <= 5; ++i) owner.AppendRecord({i * 10, "n" + std::to_string(i), "memo"});
    owner.AddIndex("ByName", "Name", {});
    owner.AddFilteredIndex("Even", "ID", {}, "", {}, [this](TDataSet*, TzylIndex*, bool& accept) {
      filterFunc.Hit();
      accept = owner.FieldByName("ID")->AsInteger() % 20 == 0;
    });
    owner.SetIndexName("ByName");
    other.AddIndex("ByID", "ID", {ixDescending});
    other.SetIndexName("ByID");
    other.SetOnFilterIndex([this](TDataSet*, TzylIndex*, bool&) { onFilterIndex.Hit(); });
    other.SetOnCompareFields([this](TDataSet*, TField*, const void*, const void*, TFieldType, int,
                                    int, int, TzylifoOptions, bool&, int&) { onCompare.Hit(); });
  }

  TzylMemTable owner, other;
  TTrigger filterFunc, onFilterIndex, onCompare;
};

}  // namespace

TEST_F(Rollback, AHookRaisingAnywhereUndoesTheWholeChange) {
  struct TOp {
    const char* Name;
    std::function<void(TzylMemTable&)> Run;
  };
  const TOp ops[] = {
      {"append",
       [](TzylMemTable& t) {
         t.Append();
         t.FieldByName("ID")->SetAsInteger(25);
         t.FieldByName("Name")->SetAsString("new");
         t.FieldByName("Notes")->SetAsString("a long memo text");
         t.Post();
       }},
      {"insert",
       [](TzylMemTable& t) {
         t.First();
         t.Next();
         t.Insert();
         t.FieldByName("ID")->SetAsInteger(40);
         t.FieldByName("Name")->SetAsString("a");
         t.Post();
       }},
      {"edit",
       [](TzylMemTable& t) {
         t.Locate("ID", 30, {});
         t.Edit();
         t.FieldByName("ID")->SetAsInteger(60);
         t.FieldByName("Name")->SetAsString("zz");
         t.Post();
       }},
      {"delete",
       [](TzylMemTable& t) {
         t.Locate("ID", 20, {});
         t.Delete();
       }},
  };
  struct THook {
    const char* Name;
    TTrigger Rollback::*Trigger;
  };
  const THook hooks[] = {{"filter function", &Rollback::filterFunc},
                         {"OnFilterIndex", &Rollback::onFilterIndex},
                         {"OnCompareFields", &Rollback::onCompare}};
  int failures = 0;
  for (bool versioning : {false, true})
    for (const THook& hook : hooks)
      for (const TOp& op : ops)
        for (TzylMemTable* via : {&owner, &other})
          for (int k = 1;; ++k) {
            SCOPED_TRACE(std::string(hook.Name) + " " + op.Name + " via " +
                         (via == &owner ? "owner" : "other") + " at call " + std::to_string(k) +
                         (versioning ? " versioning" : ""));
            owner.SetEnableVersioning(versioning);
            const TSnapshot before = Take({&owner, &other});
            (this->*hook.Trigger).Arm(k);
            bool raised = false;
            try {
              op.Run(*via);
            } catch (const TBoom&) {
              raised = true;
            }
            (this->*hook.Trigger).Arm(0);
            if (!raised) break;  // the change went through: no later call to fail at
            ++failures;
            EXPECT_TRUE(Take({&owner, &other}) == before);
            via->Cancel();
            EXPECT_EQ(via->State(), dsBrowse);
            EXPECT_TRUE(Take({&owner, &other}) == before);
            EXPECT_TRUE(IsIntact(owner));
            // Indexes still agree with the records: every index rebuilt from scratch holds
            // the records the maintained one holds (equal keys may sit in another order).
            for (TzylMemTable* t : {&owner, &other})
              for (int i = 0; i < t->Indexes()->Count(); ++i) {
                TzylIndex* idx = t->Indexes()->GetIndex(i);
                std::vector<void*> kept = idx->References().ToVector();
                idx->Rebuild();
                std::vector<void*> rebuilt = idx->References().ToVector();
                std::sort(kept.begin(), kept.end());
                std::sort(rebuilt.begin(), rebuilt.end());
                EXPECT_EQ(rebuilt, kept) << idx->Name();
              }
            ASSERT_LT(k, 100);
          }
  // Every hook was reached by several operations at several points.
  EXPECT_GT(failures, 24);
  // After the failures the tables still take every change.
  owner.SetEnableVersioning(false);
  int count = other.RecordCount();
  owner.AppendRecord({70, "last", "x"});
  EXPECT_EQ(other.RecordCount(), count + 1);
  EXPECT_EQ(owner.RecordCount(), count + 1);
}

// A table with many indexes takes many undo steps per change: a hook failing late in the
// change still puts every one of them back.
TEST(RollbackManyIndexes, ALateFailureUndoesEveryIndexStep) {
  TzylMemTable t;
  t.FieldDefs().Add("ID", ftInteger);
  t.FieldDefs().Add("Name", ftString, 20);
  t.Open();
  for (int i = 1; i <= 4; ++i) t.AppendRecord({i, "n" + std::to_string(i)});
  for (int i = 0; i < 20; ++i) t.AddIndex("I" + std::to_string(100 + i), i % 2 ? "ID" : "Name", {});
  TTrigger trigger;
  for (const char* name : {"A", "M", "Z"})
    t.AddFilteredIndex(name, "ID", {}, "", {}, [&](TDataSet*, TzylIndex*, bool& accept) {
      trigger.Hit();
      accept = true;
    });
  int failures = 0;
  for (int k = 1;; ++k) {
    SCOPED_TRACE("at call " + std::to_string(k));
    const TSnapshot before = Take({&t});
    trigger.Arm(k);
    bool raised = false;
    try {
      t.AppendRecord({50 + k, "new"});
    } catch (const TBoom&) {
      raised = true;
    }
    trigger.Arm(0);
    if (!raised) break;
    ++failures;
    t.Cancel();
    EXPECT_TRUE(Take({&t}) == before);
    EXPECT_TRUE(IsIntact(t));
    ASSERT_LT(k, 100);
  }
  EXPECT_GE(failures, 3);
  EXPECT_EQ(t.RecordCount(), 5);
}
