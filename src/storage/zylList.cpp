/*
 * Keeps a long ordered sequence of pointers as a chain of arrays, with parallel vectors for each
 * array's storage, item count and first position. An edit in the middle turns the position into a
 * sub-list and a local offset through Locate, changes that sub-list, then shifts the starts of
 * those after it. Appends go through TailForAppend, which opens a new sub-list once the last is
 * full at the split size. Locate relies on exact starts, so every edit must correct them before
 * the next lookup.
 */
#include "storage/zylList.h"

#include "storage/zylAllocHook.h"
#include "storage/zylMove.h"
#include "storage/zylRecordPool.h"

#include <algorithm>
#include <cstdint>
#include <utility>

// The largest sub-list is one just below the split size grown by one step.
static_assert(TzylList::cMaxSubListItems - 1 + 1000 <= UINT16_MAX,
              "a sub-list count fits its 16-bit slot");

namespace {

// Full-size sub-lists live in the slab cache's arrays.
constexpr int32_t kSlabCapacity = TzylList::cMaxSubListItems;
static_assert(kSlabCapacity * sizeof(void*) <= TzylSlabCache::kBytes);

// Slots for ACapacity items, left unwritten.
TzylSubListArray NewSubListArray(int32_t ACapacity) {
  // The deleter carries the capacity, so the array later goes back to the same source it came from
  // here.
  const TzylSubListRelease release{ACapacity};
  if (ACapacity == kSlabCapacity)
    return TzylSubListArray(static_cast<void**>(TzylSlabCache::Acquire()), release);
  return TzylSubListArray(new void*[static_cast<size_t>(ACapacity)], release);
}

// The capacity a full sub-list grows to.
int32_t NextCapacity(int32_t ACapacity) {
  // From empty this gives 100, 200 and so on to 1000, then 2000. An array cut to 1500 by a split
  // goes to 2500.
  return ACapacity + (ACapacity < 1000 ? 100 : 1000);
}

// Grows a vector's allocation geometrically, so that later single insertions cannot throw.
template <typename V>
void ReserveFor(V& AVector, size_t ASize) {
  // Doubling matters because a bare reserve may allocate just what is asked: with room for 4 and a
  // need of 5, this asks for 8.
  if (AVector.capacity() < ASize) AVector.reserve(std::max(ASize, 2 * AVector.capacity()));
}

}  // namespace

TzylList::TzylList(TzylList&& AOther) noexcept {
  Swap(AOther);
}

TzylList& TzylList::operator=(TzylList&& AOther) noexcept {
  // Going through a temporary frees this list's former items when it goes out of scope, and a
  // self-move ends with its contents intact.
  TzylList old(std::move(AOther));
  Swap(old);
  return *this;
}

void TzylList::Swap(TzylList& AOther) noexcept {
  std::swap(FLists, AOther.FLists);
  std::swap(FListCounts, AOther.FListCounts);
  std::swap(FListCount, AOther.FListCount);
  std::swap(FTotalCount, AOther.FTotalCount);
  std::swap(FCapacity, AOther.FCapacity);
  std::swap(FStarts, AOther.FStarts);
  // Both lists step past the larger stamp, so neither can return to a value it had before: 5 and 9
  // both become 10.
  FStamp = AOther.FStamp = std::max(FStamp, AOther.FStamp) + 1;
  CacheList(0);
  AOther.CacheList(0);
}

int32_t TzylList::Add(void* AItem) {
  ++FStamp;
  int32_t last = TailForAppend();
  if (FListCounts[last] == FLists[last].FCapacity) Grow(last);
  FLists[last].FArray[FListCounts[last]++] = AItem;
  return FTotalCount++;
}

void TzylList::Insert(int32_t AIndex, void* AItem) {
  ++FStamp;
  if (AIndex < 0) AIndex = 0;
  if (AIndex >= FTotalCount) {
    Add(AItem);
    return;
  }
  int32_t list = Locate(AIndex);
  // Local offset inside the sub-list: position 2300 in one starting at 2000 is slot 300.
  int32_t local = AIndex - FStarts[list];
  int32_t count = FListCounts[list];
  if (FullAtSplitSize(list)) {
    Split(list, local, AItem);
  } else {
    if (count == FLists[list].FCapacity) Grow(list);
    // Read only after Grow, which may have replaced the array.
    void** items = FLists[list].FArray.get();
    std::copy_backward(items + local, items + count, items + count + 1);
    items[local] = AItem;
    ++FListCounts[list];
    ShiftStarts(list + 1, 1);
  }
  ++FTotalCount;
  // After a split the new item is still in this sub-list, at its end, so the cached index holds
  // either way.
  CacheList(list);
}

void TzylList::Delete(int32_t AIndex) {
  // The unsigned comparison also rejects negative positions, since -1 turns into a huge value.
  if (static_cast<uint32_t>(AIndex) >= static_cast<uint32_t>(FTotalCount)) return;
  ++FStamp;
  int32_t list = Locate(AIndex);
  int32_t local = AIndex - FStarts[list];
  int32_t count = FListCounts[list];
  // Taking out the last item drops the whole sub-list, as the chain keeps no empty ones.
  if (count == 1) {
    if (FListCount == 1) {
      ReleaseAll();
      return;
    }
    RemoveSubList(list);
    --FTotalCount;
    return;
  }
  void** items = FLists[list].FArray.get();
  std::copy(items + local + 1, items + count, items + local);
  --FListCounts[list];
  ShiftStarts(list + 1, -1);
  --FTotalCount;
  CacheList(list);
}

void TzylList::Clear() {
  ++FStamp;
  ReleaseAll();
}

int32_t TzylList::IndexOf(const void* AItem) const {
  for (int32_t i = 0; i < FListCount; ++i) {
    void* const* items = FLists[i].FArray.get();
    void* const* end = items + FListCounts[i];
    void* const* found = std::find(items, end, AItem);
    if (found != end) return FStarts[i] + static_cast<int32_t>(found - items);
  }
  return -1;
}

void TzylList::AddMany(std::span<void* const> AItems) {
  ++FStamp;
  size_t done = 0;
  while (done < AItems.size()) {
    // The sub-list returned is never full at the split size, so it has free slots or can grow, and
    // each pass stores at least one item.
    int32_t last = TailForAppend();
    int32_t count = FListCounts[last];
    size_t remaining = AItems.size() - done;
    if (count == FLists[last].FCapacity) {
      // One Add per item would grow this sub-list step by step while it stays below the
      // split size; take the capacity those steps end at in one reallocation.
      int64_t need = count + static_cast<int64_t>(remaining);
      // With 100 items in 100 slots and 150 more to come, need is 250 and target goes 100, 200,
      // 300.
      int32_t target = count;
      while (target < need && target < cMaxSubListItems) target = NextCapacity(target);
      Reallocate(last, target);
    }
    size_t take = std::min(remaining, static_cast<size_t>(FLists[last].FCapacity - count));
    std::copy_n(AItems.data() + done, take, FLists[last].FArray.get() + count);
    FListCounts[last] = static_cast<uint16_t>(count + take);
    // Updated on each pass because AppendSubList takes the running total as the start of the next
    // sub-list.
    FTotalCount += static_cast<int32_t>(take);
    done += take;
  }
}

void TzylList::Assign(std::span<void* const> AItems) {
  ++FStamp;
  if (AItems.size() == static_cast<size_t>(FTotalCount)) {
    void* const* source = AItems.data();
    for (int32_t i = 0; i < FListCount; ++i) {
      std::copy_n(source, FListCounts[i], FLists[i].FArray.get());
      source += FListCounts[i];
    }
    return;
  }
  // Built aside, so a failed allocation leaves this list as it was.
  TzylList fresh;
  fresh.AddMany(AItems);
  // Swap exchanges the hints too, so the present one is copied over first to survive the rebuild.
  fresh.FCapacity = FCapacity;
  Swap(fresh);
}

void TzylList::AddRangeOf(const TzylList& ASource, int32_t AFrom, int32_t ACount) {
  while (ACount > 0) {
    int32_t list = ASource.Locate(AFrom);
    int32_t local = AFrom - ASource.FStarts[list];
    int32_t take = std::min(ACount, ASource.FListCounts[list] - local);
    AddMany(std::span<void* const>(ASource.FLists[list].FArray.get() + local,
                                   static_cast<size_t>(take)));
    AFrom += take;
    ACount -= take;
  }
}

void TzylList::PrefetchSlots(int32_t AFrom, int32_t ACount) const {
  // Drops the part before the list: -3 with a count of 10 becomes 0 with a count of 7.
  if (AFrom < 0) ACount += AFrom, AFrom = 0;
  ACount = std::min(ACount, FTotalCount - AFrom);
  while (ACount > 0) {
    int32_t list = ListOf(AFrom);
    void** first = FLists[list].FArray.get() + (AFrom - FStarts[list]);
    int32_t take = std::min(ACount, FStarts[list] + FListCounts[list] - AFrom);
    auto* line = reinterpret_cast<const char*>(first);
    auto* last = reinterpret_cast<const char*>(first + take - 1);
    for (; line <= last; line += 64) __builtin_prefetch(line);
    // The loop steps from the first slot, which may lie inside a cache line, so it can stop short
    // of the line holding the last slot.
    __builtin_prefetch(last);
    AFrom += take;
    ACount -= take;
  }
}

std::vector<void*> TzylList::ToVector() const {
  std::vector<void*> result;
  result.reserve(static_cast<size_t>(FTotalCount));
  for (int32_t i = 0; i < FListCount; ++i) {
    void* const* items = FLists[i].FArray.get();
    result.insert(result.end(), items, items + FListCounts[i]);
  }
  return result;
}

int32_t TzylList::Locate(int32_t AIndex) const {
  // Sub-lists mostly hold the same count (appends and bulk builds fill them to the split
  // size), so the guess from the average count is mostly right or one off; a few steps
  // settle it before a binary search over every start would.
  const int32_t* starts = FStarts.data();
  // The product is taken in 64 bits since it can exceed 32. With counts 2000, 2000 and 500,
  // position 3500 gives 3500 * 3 / 4500 = 2; start 4000 is too high, so the next step settles on
  // 1. The total must not be zero, hence the need for a valid position.
  auto guess = static_cast<int32_t>(static_cast<int64_t>(AIndex) * FListCount / FTotalCount);
  for (int step = 0; step < 3; ++step) {
    if (starts[guess] > AIndex) {
      // Cannot go below 0, because the first start is 0 and no valid position is smaller.
      --guess;
    } else if (guess + 1 < FListCount && starts[guess + 1] <= AIndex) {
      ++guess;
    } else {
      CacheList(guess);
      return guess;
    }
  }
  auto first = FStarts.begin();
  // upper_bound finds the first start beyond the position; the sub-list just before it holds the
  // item.
  int32_t list =
      static_cast<int32_t>(std::upper_bound(first, first + FListCount, AIndex) - first) - 1;
  CacheList(list);
  return list;
}

void TzylList::Grow(int32_t AList) {
  Reallocate(AList, NextCapacity(FLists[AList].FCapacity));
}

void TzylList::Reallocate(int32_t AList, int32_t ACapacity) {
  TzylArrayList& sub = FLists[AList];
  if (ACapacity == sub.FCapacity) return;
  zylAllocPoint();
  TzylSubListArray array = NewSubListArray(ACapacity);
  std::copy_n(sub.FArray.get(), FListCounts[AList], array.get());
  // The old array is freed through its own deleter, with its old capacity, before the new deleter
  // takes over.
  sub.FArray = std::move(array);
  sub.FCapacity = ACapacity;
}

void TzylList::ReserveLists(int32_t ACount) {
  zylAllocPoint();
  // If a later reservation throws, the earlier vectors merely have spare room; their contents and
  // the counts are unchanged.
  size_t n = static_cast<size_t>(ACount);
  ReserveFor(FLists, n);
  ReserveFor(FListCounts, n);
  ReserveFor(FStarts, n);
}

int32_t TzylList::TailForAppend() {
  int32_t last = FListCount - 1;
  if (last < 0 || FullAtSplitSize(last)) {
    AppendSubList();
    ++last;
  }
  return last;
}

void TzylList::AppendSubList() {
  ReserveLists(FListCount + 1);
  FLists.emplace_back();
  FListCounts.push_back(0);
  // The new sub-list begins where the list now ends, so this must run before the total counts the
  // item being added. It has no slots yet; the caller grows it.
  FStarts.push_back(FTotalCount);
  ++FListCount;
}

void TzylList::Split(int32_t AList, int32_t ALocal, void* AItem) {
  int32_t moved = FListCounts[AList] - ALocal;
  // Both allocations come before any change, so a failure leaves the sub-list whole. A full 2000
  // split at 500 moves 1500 items and keeps 501, the new one included.
  TzylSubListArray array = NewSubListArray(moved);
  ReserveLists(FListCount + 1);
  // Nothing below throws: the chain's arrays have room for the new sub-list.
  void** items = FLists[AList].FArray.get();
  std::copy_n(items + ALocal, moved, array.get());
  // Overwrites the first moved item, so it must follow the copy.
  items[ALocal] = AItem;
  FListCounts[AList] = static_cast<uint16_t>(ALocal + 1);
  FLists.insert(FLists.begin() + AList + 1, TzylArrayList{std::move(array), moved});
  FListCounts.insert(FListCounts.begin() + AList + 1, static_cast<uint16_t>(moved));
  // This start already counts the new item, so the shift below begins one sub-list further on.
  FStarts.insert(FStarts.begin() + AList + 1, FStarts[AList] + ALocal + 1);
  ++FListCount;
  ShiftStarts(AList + 2, 1);
}

void TzylList::RemoveSubList(int32_t AList) {
  FLists.erase(FLists.begin() + AList);
  FListCounts.erase(FListCounts.begin() + AList);
  FStarts.erase(FStarts.begin() + AList);
  --FListCount;
  // Shifting by one is right only because the removed sub-list held exactly one item. Later
  // sub-lists have moved down an index, so the cache is reset.
  ShiftStarts(AList, -1);
  CacheList(0);
}

void TzylList::ShiftStarts(int32_t AFromList, int32_t ADelta) {
  // Callers pass the index after the one they changed, which is past the end when that was the
  // last sub-list.
  if (AFromList < FListCount)
    zylAddToEach(FStarts.data() + AFromList, static_cast<size_t>(FListCount - AFromList), ADelta);
}

void TzylList::ReleaseAll() {
  // Swapping with a temporary frees the vector's memory, which clear() would keep.
  std::vector<TzylArrayList>().swap(FLists);
  TzylArrayCounts().swap(FListCounts);
  std::vector<int32_t>().swap(FStarts);
  FListCount = 0;
  FTotalCount = 0;
  CacheList(0);
}

void TzylSubListRelease::operator()(void** AArray) const noexcept {
  // Must test the same capacity as NewSubListArray, or an array would be returned to the wrong
  // allocator.
  if (Capacity == kSlabCapacity)
    TzylSlabCache::Release(AArray);
  else
    delete[] AArray;
}
