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
#include <exception>
#include <map>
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

// How far ahead a walk over references asks for the memory it is about to read: the walks
// are bound by memory latency, not by work.
constexpr size_t kPrefetchAhead = 8;

// The stored records' addresses in an open-addressing hash set, so a reference is known to
// be one before anything is read through it.
class TLiveRecords {
 public:
  explicit TLiveRecords(const std::vector<PzylRecord>& records) {
    size_t capacity = 16;
    int bits = 4;
    while (capacity < 2 * records.size() + 16) {
      capacity <<= 1;
      ++bits;
    }
    FShift = 64 - bits;
    FSlots.assign(capacity, nullptr);
    for (size_t k = 0; k < records.size(); ++k) {
      if (k + kPrefetchAhead < records.size()) Prefetch(records[k + kPrefetchAhead]);
      const void* item = records[k];
      if (!item) continue;
      size_t i = Slot(item);
      while (FSlots[i] && FSlots[i] != item) i = (i + 1) & (FSlots.size() - 1);
      FSlots[i] = item;
    }
  }
  // Asks for the slot where p would be (reads nothing through p).
  void Prefetch(const void* p) const { __builtin_prefetch(&FSlots[Slot(p)]); }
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

// The unique ids seen, to find one given twice: a bit per id below the next one to give when
// that costs at most a few bytes per record (the usual case); other ids go to a list sorted
// at the end.
class TUniqueIDs {
 public:
  TUniqueIDs(intptr_t nextUniqueID, size_t records)
      : FBits(nextUniqueID > 0 && static_cast<size_t>(nextUniqueID) <= 64 * records + 4096
                  ? (static_cast<size_t>(nextUniqueID) + 63) / 64
                  : 0) {}
  void Add(intptr_t id) {
    const auto bit = static_cast<size_t>(id);
    if (id < 0 || bit / 64 >= FBits.size()) {
      FOthers.push_back(id);
      return;
    }
    const uint64_t mask = uint64_t{1} << (bit % 64);
    if ((FBits[bit / 64] & mask) && FTwice < 0) FTwice = id;
    FBits[bit / 64] |= mask;
  }
  // An id seen twice (the first one met among the bits), or -1.
  intptr_t Twice() {
    if (FTwice >= 0) return FTwice;
    std::sort(FOthers.begin(), FOthers.end());
    auto twice = std::adjacent_find(FOthers.begin(), FOthers.end());
    return twice != FOthers.end() ? *twice : -1;
  }

 private:
  std::vector<uint64_t> FBits;
  std::vector<intptr_t> FOthers;
  intptr_t FTwice = -1;
};

}  // namespace

// Checks 1, 2 and 6.
static void CheckRecordList(const TzylCommon& store, const std::vector<PzylRecord>& records,
                            intptr_t nextRecordID, intptr_t nextUniqueID, TIntegrityReport& r) {
  const intptr_t n = static_cast<intptr_t>(records.size());
  if (nextRecordID != n)
    r.Fail("The next record id is " + Num(nextRecordID) + " but the record list holds " + Num(n) +
           " positions.");
  TUniqueIDs uniques(nextUniqueID, records.size());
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
    uniques.Add(rec->UniqueRecordID);
  }
  if (intptr_t twice = uniques.Twice(); twice >= 0)
    r.Fail("Unique id " + Num(twice) + " is given to two records.");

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

// A record an index may be loaded from, with what check 8 reads of it.
struct TSourceRecord {
  PzylRecord Rec;
  size_t ID;
  TUpdateStatus Status;
};

// The records each index is loaded from: the store's records, or the live references of a
// base index; gathered once for all the indexes over the same source, so that each index's
// check reads this short list instead of every record again.
class TIndexSources {
 public:
  TIndexSources(const std::vector<PzylRecord>& records, const TLiveRecords& live)
      : FRecords(records), FLive(live) {}
  const std::vector<TSourceRecord>& Of(const TzylIndex* base) {
    auto [it, added] = FSources.try_emplace(base);
    if (!added) return it->second;
    std::vector<TSourceRecord>& out = it->second;
    const std::vector<PzylRecord> baseRefs =
        base ? ItemsOf(base->References()) : std::vector<PzylRecord>();
    const std::vector<PzylRecord>& items = base ? baseRefs : FRecords;
    out.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
      if (base && i + kPrefetchAhead < items.size()) FLive.Prefetch(items[i + kPrefetchAhead]);
      PzylRecord rec = items[i];
      // A record at a wrong position is reported by the store's check.
      if (!rec || (base && !FLive.Contains(rec)) || rec->RecordID < 0 ||
          static_cast<size_t>(rec->RecordID) >= FRecords.size())
        continue;
      out.push_back({rec, static_cast<size_t>(rec->RecordID), rec->UpdateStatus});
    }
    return out;
  }

 private:
  const std::vector<PzylRecord>& FRecords;
  const TLiveRecords& FLive;
  std::map<const TzylIndex*, std::vector<TSourceRecord>> FSources;
};

// Whether a key field of the list ignores nulls: the comparison skips such a field when the
// key is null, so it is no order over those records and there is no order to check.
static bool IgnoresNulls(const TzylFieldList& list) {
  for (int i = 0; i < list.Count(); ++i)
    if (list.Options(i).Contains(mtifoIgnoreNull)) return true;
  return false;
}

// Check 8 for an index whose references are all stored records, listed once (held counts
// them by RecordID), the way a reload fills the index from its source.
static void CheckMembers(const std::string& name, TzylIndex& idx, bool versioning,
                         const std::vector<TSourceRecord>& source, const std::vector<uint8_t>& held,
                         size_t listed, TIntegrityReport& r) {
  const bool fromBase = idx.Base() != nullptr;
  const size_t positions = held.size();
  const TUpdateStatusSet statuses = idx.UpdateStatus();
  std::vector<uint8_t> inSource(fromBase ? positions : 0, 0);
  intptr_t expected = 0;
  for (const TSourceRecord& s : source) {
    if (!statuses.Contains(s.Status) || (s.Status == usDeleted && !versioning)) continue;
    if (fromBase) inSource[s.ID] = 1;
    // Reads the record only for a range or a filter.
    const bool belongs = idx.AcceptRecord(s.Rec, true);
    const bool isListed = held[s.ID] != 0;
    if (belongs) ++expected;
    const intptr_t id = static_cast<intptr_t>(s.ID);
    if (belongs && !isListed) r.Fail(name + " misses record " + Num(id) + ".");
    if (!belongs && isListed)
      r.Fail(name + " holds record " + Num(id) +
             ", which its range, filter or status set refuses.");
  }
  for (size_t id = 0; fromBase && id < positions; ++id)
    if (held[id] && !inSource[id])
      r.Fail(name + " holds record " + Num(static_cast<intptr_t>(id)) +
             ", which its base index does not hold.");
  if (expected != static_cast<intptr_t>(listed))
    r.Fail(name + " holds " + Num(static_cast<intptr_t>(listed)) + " records where " +
           Num(expected) + " belong.");
}

// Checks 7-9 for one index of table t; records are the store's, in list order.
static void CheckIndex(TzylCustomMemTable& t, TzylIndex& idx, const TLiveRecords& live,
                       const std::vector<PzylRecord>& records, TIndexSources& sources,
                       TIntegrityReport& r) {
  const std::string name = "Index '" + idx.Name() + "' of table '" + t.Name() + "'";
  const size_t positions = records.size();
  const std::vector<PzylRecord> refs = ItemsOf(idx.References());
  std::vector<uint8_t> held(positions, 0);
  // Check 9 runs in the same walk as check 7, on a record and its predecessor while they are
  // at hand, once both are known to be stored; what it finds is reported after check 8.
  const bool ordered = idx.IsOrdered() && !IgnoresNulls(idx.IndexFieldList());
  const TzylRecordComparator cmp = idx.Host()->IndexComparator();
  intptr_t outOfOrder = -1;
  std::exception_ptr compareFailed;
  bool sound = true;
  for (size_t i = 0; i < refs.size(); ++i) {
    if (i + kPrefetchAhead < refs.size()) {
      live.Prefetch(refs[i + kPrefetchAhead]);
      // Reads nothing: a stale reference is harmless here. The header and the start of the
      // data area, where the keys compared below mostly lie, span two cache lines.
      __builtin_prefetch(refs[i + kPrefetchAhead]);
      __builtin_prefetch(reinterpret_cast<const char*>(refs[i + kPrefetchAhead]) + 64);
    }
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
    } else if (ordered && sound && i > 0 && outOfOrder < 0 && !compareFailed) {
      // Records of equal keys may stand in any order: the record-number tie-break of a sort
      // depends on positions that fetches change.
      try {
        if (idx.IndexCompare(cmp, nullptr, refs[i - 1], rec, false, false, false, false) > 0)
          outOfOrder = static_cast<intptr_t>(i);
      } catch (...) {
        compareFailed = std::current_exception();
      }
    }
  }
  if (!sound || idx.IsDirty()) return;
  if (idx.Base() && idx.Base()->IsDirty()) return;
  CheckMembers(name, idx, t.Common()->EnableVersioning(), sources.Of(idx.Base()), held, refs.size(),
               r);
  if (compareFailed) std::rethrow_exception(compareFailed);
  if (outOfOrder >= 0) r.Fail(name + " is out of order at position " + Num(outOfOrder) + ".");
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
             TLiveRecords(records), report);
  return report.Take();
}

std::vector<std::string> TzylCustomMemTable::CheckIntegrity() {
  TzylStoreLock lock(FCommon);
  TIntegrityReport report;
  const std::vector<PzylRecord> records = RecordsOf(*FCommon);
  const TLiveRecords live(records);
  CheckStore(*FCommon, FCommon->DeletedRecordList(), FCommon->VarLengthFields(), records, live,
             report);
  TIndexSources sources(records, live);
  for (int slot = 0; slot < FCommon->AttachedTableSlots(); ++slot) {
    auto* t = dynamic_cast<TzylCustomMemTable*>(FCommon->AttachedTable(slot));
    if (!t || !t->IsOpen() || !t->Indexes()) continue;
    for (int i = 0; i < t->Indexes()->Count(); ++i)
      if (TzylIndex* idx = t->Indexes()->GetIndex(i)) try {
          CheckIndex(*t, *idx, live, records, sources, report);
        } catch (const Exception& e) {
          // An application's filter or comparison may raise; the rest is still checked.
          report.Fail("Index '" + idx->Name() + "' of table '" + t->Name() +
                      "' could not be checked: " + e.Message());
        }
  }
  return report.Take();
}
