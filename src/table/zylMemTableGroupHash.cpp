// Grouping by hashing (see the header). The hash table is open addressing over group
// numbers; each group keeps its key, the first record seen and the states of its entries.
#include "table/zylMemTableGroupHash.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "storage/zylRecordSlots.h"
#include "table/zylMemTable.h"

namespace {

// Each record of the current index goes through TGroupTable::Find, which gives its group number,
// and is added to that group's states. Groups are numbered from 0 as they first appear, and the
// one number leads to key, first record and states alike. After the pass the numbers are sorted
// and one row per group is written. ADest is untouched until the pass has succeeded, so GroupBy
// can still fall back to its index walk.
constexpr int kMaxKeyFields = 4;
// Beyond this many groups the states would outgrow what a group index costs.
constexpr size_t kMaxGroups = size_t{1} << 16;

// Whether the slot's payload is a group key as the grouping comparison sees it: an
// integer (Booleans compare by truth, not by their bits, so they take the index path).
bool IsKeySlot(const TzylSlot& ASlot) {
  return zyl::IsIntegerSlot(ASlot.Kind) && ASlot.Kind != skBool16;
}

// A null field keeps the value 0 and sets its bit in Nulls, so null and 0 make different groups.
// Unused fields stay 0, which lets the defaulted comparison cover the whole array.
struct TKey {
  std::array<int64_t, kMaxKeyFields> Values{};
  uint32_t Nulls = 0;
  bool operator==(const TKey&) const = default;
};

// The table uses only the low bits of a hash, so the high bits have to reach them: unmixed, the
// values 0 and 1024 would both start at slot 0 of 1024.
uint64_t Mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

class TGroupTable {
 public:
  TGroupTable(const TzylSlot* AKeys, int ACount, int AEntries)
      : FCount(ACount), FEntries(AEntries), FSlots(1024, -1) {
    for (int i = 0; i < FCount; ++i) FKeySlots[i] = AKeys[i];
  }

  // The group of the record, added when new (-1 when there is no room for it).
  int32_t Find(PzylRecord ARecord, TzylAggregates& AState) {
    TKey key = KeyOf(ARecord);
    uint64_t h = key.Nulls;
    for (int i = 0; i < FCount; ++i) h = Mix(h + static_cast<uint64_t>(key.Values[i]));
    size_t mask = FSlots.size() - 1;
    // Linear probing that wraps by the mask, which needs a power of two as slot count (1024, then
    // doubled). It ends because Add keeps at least half of the slots free.
    for (size_t s = h & mask;; s = (s + 1) & mask) {
      int32_t g = FSlots[s];
      if (g < 0) return Add(s, key, ARecord, AState);
      if (FKeys[static_cast<size_t>(g)] == key) return g;
    }
  }

  size_t Groups() const { return FKeys.size(); }
  PzylRecord First(size_t g) const { return FFirsts[g]; }
  TzylAggregates::TState* States(size_t g) { return &FStates[g * static_cast<size_t>(FEntries)]; }

 private:
  TKey KeyOf(PzylRecord ARecord) const {
    TKey k;
    for (int i = 0; i < FCount; ++i) {
      const TzylSlot& slot = FKeySlots[i];
      if (const uint8_t* p = zyl::SlotPayload(slot, ARecord->Data))
        k.Values[i] = zyl::PayloadInteger(slot.Kind, p);
      else
        k.Nulls |= 1u << i;
    }
    return k;
  }

  int32_t Add(size_t slot, const TKey& key, PzylRecord ARecord, TzylAggregates& AState) {
    if (FKeys.size() >= kMaxGroups) return -1;
    auto g = static_cast<int32_t>(FKeys.size());
    FKeys.push_back(key);
    FFirsts.push_back(ARecord);
    // This may move all states, so a pointer from States holds only until the next new group;
    // GroupByHashing asks for it again after each Find.
    FStates.resize(FStates.size() + static_cast<size_t>(FEntries));
    AState.Reset(States(static_cast<size_t>(g)));
    FSlots[slot] = g;
    // Comes after the slot is filled, as Grow replaces the array that slot indexes. The 513th
    // group gives 1026 > 1024 and doubles the slots to 2048; group numbers do not change.
    if (FKeys.size() * 2 > FSlots.size()) Grow();
    return g;
  }

  void Grow() {
    std::vector<int32_t> slots(FSlots.size() * 2, -1);
    size_t mask = slots.size() - 1;
    for (size_t g = 0; g < FKeys.size(); ++g) {
      const TKey& key = FKeys[g];
      uint64_t h = key.Nulls;
      // Must hash exactly as Find does, or known groups would be missed and added again. The keys
      // are already distinct, so any free slot will do without comparing.
      for (int i = 0; i < FCount; ++i) h = Mix(h + static_cast<uint64_t>(key.Values[i]));
      size_t s = h & mask;
      while (slots[s] >= 0) s = (s + 1) & mask;
      slots[s] = static_cast<int32_t>(g);
    }
    FSlots.swap(slots);
  }

  int FCount;
  int FEntries;
  TzylSlot FKeySlots[kMaxKeyFields] = {};
  std::vector<int32_t> FSlots;
  std::vector<TKey> FKeys;
  std::vector<PzylRecord> FFirsts;
  std::vector<TzylAggregates::TState> FStates;
};

}  // namespace

bool GroupByHashing(TzylCustomMemTable& ASource, TzylCustomMemTable& ADest,
                    const TzylFieldList& AGroup, const TzylFieldList& AOrder,
                    const TzylFieldList& ASourceList, const TzylFieldList& ADestList,
                    TzylAggregates& AState) {
  TzylCommon* store = ASource.Common();
  int n = AGroup.Count();
  if (n < 1 || n > kMaxKeyFields || AState.HasUserFunctions() || ASource.Comparator().HasHook())
    return false;
  TzylSlot keys[kMaxKeyFields];
  for (int i = 0; i < n; ++i)
    if (!zyl::PlainSlot(*store, *AGroup.Fields(i), keys[i]) || !IsKeySlot(keys[i])) return false;
  TzylIndex* index = ASource.CurIndex();
  if (index->IsDirty()) index->Rebuild();

  TGroupTable groups(keys, n, AState.Count());
  {
    TzylOverrideRecordScope override(ASource, nullptr);
    for (intptr_t p = 0; p < index->Count(); ++p) {
      PzylRecord rec = index->Record(p);
      ASource.SetOverrideActiveRecordBuffer(rec);
      int32_t g = groups.Find(rec, AState);
      if (g < 0) return false;
      AState.Accumulate(rec, groups.States(static_cast<size_t>(g)));
    }
  }

  std::vector<size_t> order(groups.Groups());
  for (size_t g = 0; g < order.size(); ++g) order[g] = g;
  const TzylRecordComparator cmp = ASource.Comparator();
  // Only group numbers move; keys and states stay where they are. A group is compared through its
  // first record, which holds the same group values as its others.
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return cmp.Compare(AOrder, n, groups.First(a), groups.First(b), false, false, cmOrdered) < 0;
  });
  for (size_t g : order) {
    ADest.Append();
    {
      TzylOverrideRecordScope override(ASource, groups.First(g));
      for (int i = 0; i < ASourceList.Count(); ++i)
        if (!ASourceList.Options(i).Contains(mtifoAggregate))
          ADestList.Fields(i)->SetValue(ASourceList.Fields(i)->Value());
    }
    AState.WriteTo(ADestList, groups.States(g));
    ADest.Post();
  }
  return true;
}
