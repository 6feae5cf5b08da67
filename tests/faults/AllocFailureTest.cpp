// Running out of memory: a scenario runs once for every allocation of the record pool, the
// block cache, the chunked lists and the index sort, failing that allocation; the operation
// that needed it raises, and the table is then intact (its store and every index) and still
// takes a new record and finds it. The sanitizer build sees that nothing leaked.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "formats/zylMemBinaryStreamFormat.h"
#include "formats/zylMemCSVStreamFormat.h"
#include "storage/zylAllocHook.h"
#include "support/Integrity.h"
#include "table/zylMemTable.h"

using namespace zyl;

#ifdef ZYL_ALLOC_HOOK

namespace {

// A table of ID, Key, Name, Notes (out-of-line text) and Amount with its formats.
struct TScenario {
  TzylMemTable T;
  TzylCSVStreamFormat Csv;
  TzylBinaryStreamFormat Binary;
  TStringStream CsvBytes, BinaryBytes;

  TScenario() {
    T.FieldDefs().Add("ID", ftAutoInc);
    T.FieldDefs().Add("Key", ftInteger);
    T.FieldDefs().Add("Name", ftString, 20);
    T.FieldDefs().Add("Notes", ftMemo);
    T.FieldDefs().Add("Amount", ftFloat);
    T.SetPerformance(mtpfSmall);
  }
  void Add(int key) {
    T.Append();
    T.FieldByName("Key")->SetAsInteger(key);
    T.FieldByName("Name")->SetAsString("name " + std::to_string(key * 7 % 40));
    T.FieldByName("Notes")->SetAsString(std::string(static_cast<size_t>(20 + key % 5), 'n'));
    T.FieldByName("Amount")->SetAsFloat(key * 1.5);
    T.Post();
  }
  void Edit(int key, int newKey) {
    if (!T.Locate("Key", key, {})) return;
    T.Edit();
    T.FieldByName("Key")->SetAsInteger(newKey);
    T.FieldByName("Notes")->SetAsString("edited " + std::to_string(newKey));
    T.Post();
  }
  void Remove(int key) {
    if (T.Locate("Key", key, {})) T.Delete();
  }
  void Load(TzylStreamFormatIntf& format, TStringStream& bytes) {
    bytes.SetPosition(0);
    T.LoadFromStreamViaFormat(bytes, &format);
  }
};

// The scenario's steps, in order; each may fail at any allocation.
const std::vector<std::pair<const char*, std::function<void(TScenario&)>>> kSteps = {
    {"open", [](TScenario& s) { s.T.Open(); }},
    {"append",
     [](TScenario& s) {
       for (int k = 1; k <= 40; ++k) s.Add(k);
     }},
    {"fast append",
     [](TScenario& s) {
       for (int k = 41; k <= 43; ++k)
         s.T.FastAppendRecord({Unassigned(), k, "fast", std::string(30, 'f'), 0.5});
     }},
    {"three indexes",
     [](TScenario& s) {
       s.T.AddIndex("ByKey", "Key", {ixUnique});
       s.T.AddIndex("ByName", "Name;Key", {ixDescending});
       s.T.AddFilteredIndex("Big", "Amount", {}, "Key > 20", {}, nullptr);
     }},
    {"post with three indexes",
     [](TScenario& s) {
       for (int k = 44; k <= 60; ++k) s.Add(k);
     }},
    {"edit", [](TScenario& s) { s.Edit(5, 105); }},
    {"delete", [](TScenario& s) { s.Remove(6); }},
    {"sort", [](TScenario& s) { s.T.SortOn("Name:D;Amount", {}); }},
    {"range",
     [](TScenario& s) {
       s.T.SetIndexName("ByKey");
       s.T.SetRange({10}, {30});
       s.T.CancelRange();
     }},
    {"checkpoint",
     [](TScenario& s) {
       s.T.SetVersioningMode(mtvmAllSinceCheckPoint);
       s.T.SetEnableVersioning(true);
       s.T.CheckPoint();
     }},
    {"changes in a transaction rolled back",
     [](TScenario& s) {
       s.T.StartTransaction();
       s.Add(200);
       s.Edit(7, 107);
       s.Remove(8);
       s.T.Rollback();
     }},
    {"edit undone",
     [](TScenario& s) {
       s.Edit(10, 110);
       s.T.Undo();
     }},
    {"delete kept as a version, then a checkpoint",
     [](TScenario& s) {
       s.Remove(9);
       s.T.CheckPoint();
     }},
    {"save as CSV", [](TScenario& s) { s.T.SaveToStreamViaFormat(s.CsvBytes, &s.Csv); }},
    {"save as binary", [](TScenario& s) { s.T.SaveToStreamViaFormat(s.BinaryBytes, &s.Binary); }},
    {"load CSV", [](TScenario& s) { s.Load(s.Csv, s.CsvBytes); }},
    {"load binary", [](TScenario& s) { s.Load(s.Binary, s.BinaryBytes); }},
};

// The table takes a new record after a failure and finds it.
void ExpectUsable(TzylMemTable& t) {
  if (!t.Active()) t.Open();
  t.Cancel();
  t.CancelRange();
  t.Append();
  t.FieldByName("Key")->SetAsInteger(9999);
  t.FieldByName("Name")->SetAsString("after");
  t.Post();
  EXPECT_TRUE(t.Locate("Key", 9999, {}));
  EXPECT_EQ(t.FieldByName("Name")->AsString(), "after");
}

}  // namespace

TEST(AllocFailure, EveryFailedAllocationLeavesTheTableIntactAndUsable) {
  std::set<std::string> failedIn;
  for (int64_t n = 1;; ++n) {
    TScenario s;
    size_t step = 0;
    bool raised = false;
    std::string error;
    zylAllocFailAt(n);
    try {
      for (; step < kSteps.size(); ++step) kSteps[step].second(s);
    } catch (const std::exception& e) {
      raised = true;
      error = e.what();
    }
    const bool reached = !zylAllocArmed();
    zylAllocFailAt(0);
    // Once the scenario needs fewer allocations than n, every one of them has failed once.
    if (!reached) {
      EXPECT_FALSE(raised) << "step " << kSteps[step].first << ": " << error;
      break;
    }
    // A failure may also be taken care of within the step (a sort falls back to one that
    // needs no working memory).
    const std::string where = raised ? kSteps[step].first : "(recovered within the step)";
    failedIn.insert(where);
    SCOPED_TRACE("allocation " + std::to_string(n) + " failed in step: " + where);
    ASSERT_TRUE(IsIntact(s.T));
    ExpectUsable(s.T);
    ASSERT_TRUE(IsIntact(s.T));
    if (::testing::Test::HasFailure()) break;
  }
  // The hook reaches every step that needs memory of the store, its lists or the sort (a
  // checkpoint of unchanged records and the saves need none).
  for (const auto& [name, run] : kSteps) {
    if (std::string(name) != "checkpoint" && std::string(name).rfind("save", 0) != 0) {
      EXPECT_TRUE(failedIn.count(name)) << name;
    }
  }
}

#else

TEST(AllocFailure, EveryFailedAllocationLeavesTheTableIntactAndUsable) {
  GTEST_SKIP() << "built without the allocation-failure hook (ZYL_ALLOC_HOOK)";
}

#endif
