// The integrity check: walks a store and the indexes of its open tables and says, in plain
// words, which invariant does not hold. It reads and changes nothing but the report.
//
// Checked, each failure one sentence:
//  Store   1. record list position i holds none or a record marked stored whose RecordID is i;
//             the next RecordID equals the list's length;
//          2. UniqueRecordIDs are below the next one to give, each given once;
//          3. every free slot lies in the list, is empty and is listed once;
//          4. every version chain ends, each version carries its record's RecordID (or
//             none, as a loaded one), is no stored record and belongs to one chain only;
//          5. no out-of-line block is held by two records or versions;
//          6. attached-table slot i is empty or holds a table on this store with table id i.
//  Indexes (of every open table of the store)
//          7. every reference is a stored record of the store, listed once;
//          8. an index that is up to date holds exactly the records of its source (its base
//             or the store) that its status set, range and filter accept;
//          9. a sorted index that is up to date is in order under its own comparison of
//             keys (records of equal keys in any order: the record-number tie-break of a
//             sort depends on positions that fetches change; none when a key field ignores
//             nulls, which makes the comparison no order).
// A reference is looked up among the stored records before anything is read through it,
// so a stale one is reported, not followed.
#include <algorithm>
#include <string>
#include <vector>

#include "index/zylIndex.h"
#include "rtl/Exceptions.h"
#include "table/zylMemTable.h"

namespace {

constexpr size_t kMaxReports = 50;  // a wrecked store says enough in its first reports

class TIntegrityReport {
 public:
  void Fail(std::string sentence) {
    if (FLines.size() < kMaxReports) FLines.push_back(std::move(sentence));
  }
  std::vector<std::string> Take() { return std::move(FLines); }

 private:
  std::vector<std::string> FLines;
};

// The stored records' addresses in an open-addressing hash set, so a reference is known to
// be one before anything is read through it.
class TLiveRecords {
 public:
  explicit TLiveRecords(const TzylCommon& store) {
    size_t capacity = 16;
    int bits = 4;
    while (capacity < 2 * static_cast<size_t>(store.Records().Count()) + 16) {
      capacity <<= 1;
      ++bits;
    }
    FShift = 64 - bits;
    FSlots.assign(capacity, nullptr);
    store.Records().ForEach([this](void* item) {
      if (!item) return;
      size_t i = Slot(item);
      while (FSlots[i] && FSlots[i] != item) i = (i + 1) & (FSlots.size() - 1);
      FSlots[i] = item;
    });
  }
  bool Contains(const void* p) const {
    if (!p) return false;
    for (size_t i = Slot(p);; i = (i + 1) & (FSlots.size() - 1)) {
      if (FSlots[i] == p) return true;
      if (!FSlots[i]) return false;
    }
  }

 private:
  size_t Slot(const void* p) const {
    return static_cast<size_t>((reinterpret_cast<uint64_t>(p) * 0x9E3779B97F4A7C15ull) >> FShift);
  }
  std::vector<const void*> FSlots;
  int FShift = 60;
};

std::vector<PzylRecord> ItemsOf(const TzylList& list) {
  std::vector<PzylRecord> items;
  items.reserve(static_cast<size_t>(list.Count()));
  list.ForEach([&](void* item) { items.push_back(static_cast<PzylRecord>(item)); });
  return items;
}

std::string Num(intptr_t v) {
  return std::to_string(v);
}

}  // namespace

// Checks 1, 2 and 6.
static void CheckRecordList(const TzylCommon& store, const std::vector<PzylRecord>& records,
                            intptr_t nextRecordID, intptr_t nextUniqueID, TIntegrityReport& r) {
  const intptr_t n = static_cast<intptr_t>(records.size());
  if (nextRecordID != n)
    r.Fail("The next record id is " + Num(nextRecordID) + " but the record list holds " + Num(n) +
           " positions.");
  std::vector<intptr_t> uniques;
  for (intptr_t i = 0; i < n; ++i) {
    PzylRecord rec = records[static_cast<size_t>(i)];
    if (!rec) continue;
    if (rec->RecordID != i)
      r.Fail("The record at position " + Num(i) + " says its record id is " + Num(rec->RecordID) +
             ".");
    if (!(rec->Flag & zylRecordFlagStored))
      r.Fail("The record at position " + Num(i) + " is not marked as stored.");
    if (rec->UniqueRecordID < 0 || rec->UniqueRecordID >= nextUniqueID)
      r.Fail("The record at position " + Num(i) + " has unique id " + Num(rec->UniqueRecordID) +
             ", outside 0 to " + Num(nextUniqueID - 1) + ".");
    uniques.push_back(rec->UniqueRecordID);
  }
  std::sort(uniques.begin(), uniques.end());
  auto twice = std::adjacent_find(uniques.begin(), uniques.end());
  if (twice != uniques.end()) r.Fail("Unique id " + Num(*twice) + " is given to two records.");

  for (int i = 0; i < store.AttachedTableSlots(); ++i) {
    auto* t = dynamic_cast<TzylCustomMemTable*>(store.AttachedTable(i));
    if (t && (t->TableID() != i || t->Common() != &store))
      r.Fail("Attached-table slot " + Num(i) + " holds table '" + t->Name() +
             "', whose table id is " + Num(t->TableID()) + " or whose store is another.");
  }
}

static void CheckFreeSlots(const TzylList& freeSlots, const std::vector<PzylRecord>& records,
                           TIntegrityReport& r) {
  std::vector<intptr_t> seen;
  freeSlots.ForEach([&](void* item) {
    const auto pos = reinterpret_cast<intptr_t>(item);
    if (pos < 0 || pos >= static_cast<intptr_t>(records.size()))
      r.Fail("Free slot " + Num(pos) + " lies outside the record list.");
    else if (records[static_cast<size_t>(pos)])
      r.Fail("Free slot " + Num(pos) + " still holds a record.");
    seen.push_back(pos);
  });
  std::sort(seen.begin(), seen.end());
  auto twice = std::adjacent_find(seen.begin(), seen.end());
  if (twice != seen.end()) r.Fail("Free slot " + Num(*twice) + " is listed twice.");
}

// Check 4 for every record, and check 5 over the records and their versions.
static void CheckVersionsAndBlocks(const TzylCommon& store, const std::vector<int>& varFields,
                                   const std::vector<PzylRecord>& records, const TLiveRecords& live,
                                   TIntegrityReport& r) {
  std::vector<const void*> versions, blocks;
  auto collectBlocks = [&](PzylRecord rec) {
    for (int f : varFields)
      if (PzylVarLength b = TzylCommon::GetBlock(rec->Data + store.FieldOfs(f)))
        blocks.push_back(b);
  };
  for (PzylRecord rec : records) {
    if (!rec) continue;
    collectBlocks(rec);
    size_t length = 0;
    for (PzylRecord v = rec->PrevRecordVersion; v; v = v->PrevRecordVersion) {
      if (live.Contains(v) || ++length > records.size() + versions.size() + 1) {
        r.Fail("The version chain of record " + Num(rec->RecordID) +
               (live.Contains(v) ? " reaches a stored record." : " does not end."));
        break;
      }
      if (v->RecordID != rec->RecordID && v->RecordID != -1) {
        r.Fail("A version of record " + Num(rec->RecordID) + " says its record id is " +
               Num(v->RecordID) + ".");
        break;
      }
      versions.push_back(v);
      collectBlocks(v);
    }
  }
  std::sort(versions.begin(), versions.end());
  if (std::adjacent_find(versions.begin(), versions.end()) != versions.end())
    r.Fail("A version belongs to two chains, or a chain runs through one version twice.");
  std::sort(blocks.begin(), blocks.end());
  if (std::adjacent_find(blocks.begin(), blocks.end()) != blocks.end())
    r.Fail("An out-of-line block is held by two records or versions.");
}

// Checks 7-9 for one index of table t; records are the store's, in list order.
static void CheckIndex(TzylCustomMemTable& t, TzylIndex& idx, const TLiveRecords& live,
                       const std::vector<PzylRecord>& records, TIntegrityReport& r) {
  const std::string name = "Index '" + idx.Name() + "' of table '" + t.Name() + "'";
  const size_t positions = records.size();
  const std::vector<PzylRecord> refs = ItemsOf(idx.References());
  std::vector<uint8_t> held(positions, 0);
  bool sound = true;
  for (size_t i = 0; i < refs.size(); ++i) {
    PzylRecord rec = refs[i];
    if (!live.Contains(rec)) {
      r.Fail(name + " refers at position " + Num(static_cast<intptr_t>(i)) +
             " to no stored record.");
      sound = false;
    } else if (rec->RecordID < 0 || static_cast<size_t>(rec->RecordID) >= positions) {
      sound = false;  // reported by the store's check
    } else if (held[static_cast<size_t>(rec->RecordID)]++) {
      r.Fail(name + " lists record " + Num(rec->RecordID) + " twice.");
      sound = false;
    }
  }
  if (!sound || idx.IsDirty()) return;

  // Check 8, the way a reload fills the index.
  TzylIndex* base = idx.Base();
  if (base && base->IsDirty()) return;
  std::vector<PzylRecord> baseItems;
  if (base) baseItems = ItemsOf(base->References());
  const std::vector<PzylRecord>& source = base ? baseItems : records;
  const bool versioning = t.Common()->EnableVersioning();
  std::vector<uint8_t> inSource(base ? positions : 0, 0);
  intptr_t expected = 0;
  for (PzylRecord rec : source) {
    if (!rec || (base && !live.Contains(rec)) || rec->RecordID < 0 ||
        static_cast<size_t>(rec->RecordID) >= positions ||
        !idx.UpdateStatus().Contains(rec->UpdateStatus))
      continue;
    if (rec->UpdateStatus == usDeleted && !versioning) continue;
    if (base) inSource[static_cast<size_t>(rec->RecordID)] = 1;
    const bool belongs = idx.AcceptRecord(rec, true);
    const bool listed = held[static_cast<size_t>(rec->RecordID)] != 0;
    if (belongs) ++expected;
    if (belongs && !listed) r.Fail(name + " misses record " + Num(rec->RecordID) + ".");
    if (!belongs && listed)
      r.Fail(name + " holds record " + Num(rec->RecordID) +
             ", which its range, filter or status set refuses.");
  }
  for (size_t id = 0; base && id < positions; ++id)
    if (held[id] && !inSource[id])
      r.Fail(name + " holds record " + Num(static_cast<intptr_t>(id)) +
             ", which its base index does not hold.");
  if (expected != static_cast<intptr_t>(refs.size()))
    r.Fail(name + " holds " + Num(static_cast<intptr_t>(refs.size())) + " records where " +
           Num(expected) + " belong.");

  if (!idx.IsOrdered()) return;
  // A key field that ignores nulls is skipped when the key is null, so the comparison is no
  // order over such records: there is no order to check.
  const TzylFieldList& list = idx.IndexFieldList();
  for (int i = 0; i < list.Count(); ++i)
    if (list.Options(i).Contains(mtifoIgnoreNull)) return;
  for (size_t i = 1; i < refs.size(); ++i)
    if (idx.IndexCompare(nullptr, refs[i - 1], refs[i], false, false, false, false) > 0) {
      r.Fail(name + " is out of order at position " + Num(static_cast<intptr_t>(i)) + ".");
      return;
    }
}

// Checks 1-6 of the store, given its records in list order and their addresses.
static void CheckStore(const TzylCommon& store, const TzylList& freeSlots,
                       const std::vector<int>& varFields, const std::vector<PzylRecord>& records,
                       const TLiveRecords& live, TIntegrityReport& r) {
  CheckRecordList(store, records, store.RecordID(), store.UniqueRecordID(), r);
  CheckFreeSlots(freeSlots, records, r);
  CheckVersionsAndBlocks(store, varFields, records, live, r);
}

static std::vector<PzylRecord> RecordsOf(const TzylCommon& store) {
  std::vector<PzylRecord> records;
  records.reserve(static_cast<size_t>(store.Records().Count()));
  store.Records().ForEach([&](void* item) { records.push_back(static_cast<PzylRecord>(item)); });
  return records;
}

std::vector<std::string> TzylCustomMemTable::CheckStoreIntegrity() {
  TzylStoreLock lock(FCommon);
  TIntegrityReport report;
  const std::vector<PzylRecord> records = RecordsOf(*FCommon);
  CheckStore(*FCommon, FCommon->DeletedRecordList(), FCommon->VarLengthFields(), records,
             TLiveRecords(*FCommon), report);
  return report.Take();
}

std::vector<std::string> TzylCustomMemTable::CheckIntegrity() {
  TzylStoreLock lock(FCommon);
  TIntegrityReport report;
  const std::vector<PzylRecord> records = RecordsOf(*FCommon);
  const TLiveRecords live(*FCommon);
  CheckStore(*FCommon, FCommon->DeletedRecordList(), FCommon->VarLengthFields(), records, live,
             report);
  for (int slot = 0; slot < FCommon->AttachedTableSlots(); ++slot) {
    auto* t = dynamic_cast<TzylCustomMemTable*>(FCommon->AttachedTable(slot));
    if (!t || !t->IsOpen() || !t->Indexes()) continue;
    for (int i = 0; i < t->Indexes()->Count(); ++i)
      if (TzylIndex* idx = t->Indexes()->GetIndex(i)) try {
          CheckIndex(*t, *idx, live, records, report);
        } catch (const Exception& e) {
          // An application's filter or comparison may raise; the rest is still checked.
          report.Fail("Index '" + idx->Name() + "' of table '" + t->Name() +
                      "' could not be checked: " + e.Message());
        }
  }
  return report.Take();
}
