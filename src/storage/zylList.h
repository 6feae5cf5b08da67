// TzylList: the ordered list of untyped references that holds the store's records, its
// free slots and the record references of every index.
//
// Items live in a chain of sub-lists so that an insertion or deletion in the middle of a
// list of a million references moves at most one sub-list's worth of them.
//
// Invariants:
//  1. Every sub-list in the chain holds at least one item; an empty list has no sub-lists,
//     and the chain's arrays are then released.
//  2. FListCounts[i] is the number of items of FLists[i] and never exceeds its FCapacity;
//     FTotalCount is the sum of FListCounts.
//  3. A sub-list grows only when full and holding fewer than cMaxSubListItems items: by 100
//     slots while below 1000, by 1000 from 1000 on. A full sub-list of cMaxSubListItems or
//     more is never grown: Add starts a new sub-list, Insert splits it. Capacities never
//     shrink, so no sub-list holds 3000 items or more.
//  4. FStarts[i] is the position of the first item of FLists[i] (the sum of the counts
//     before it); it is kept on every change, so a position is found by a binary search.
//  5. The position cache names the sub-list last found; a read checks the position against
//     that sub-list's start and count before it uses it, so a stale entry only costs a
//     search. The entry is one atomic word: concurrent readers may each update it.
//
// No operation takes a lock; the owners serialise writers against everyone else. Readers
// may run side by side: a read changes nothing but the position cache.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// Gives a sub-list's slots back: those of the split size to the slab cache
// (zylRecordPool.h), which keeps them for the next full sub-list.
struct TzylSubListRelease {
  int32_t Capacity = 0;
  void operator()(void** AArray) const noexcept;
};
using TzylSubListArray = std::unique_ptr<void*[], TzylSubListRelease>;

// One sub-list: the item slots and how many of them are allocated.
struct TzylArrayList {
  TzylSubListArray FArray;
  int32_t FCapacity = 0;
};

using TzylArrayCounts = std::vector<uint16_t>;

class TzylList {
 public:
  // Largest count at which a full sub-list still grows; at or above it, it is split.
  static constexpr int32_t cMaxSubListItems = 2000;

  // An empty list with a Capacity hint of 0.
  TzylList() = default;
  ~TzylList() = default;
  TzylList(const TzylList&) = delete;
  TzylList& operator=(const TzylList&) = delete;
  // The source is left empty and usable, with a Capacity hint of 0.
  TzylList(TzylList&& AOther) noexcept;
  TzylList& operator=(TzylList&& AOther) noexcept;

  // Appends AItem; returns its position (the former Count).
  int32_t Add(void* AItem);
  // Inserts AItem before position AIndex; a negative AIndex counts as 0 and an AIndex at or
  // past Count appends.
  void Insert(int32_t AIndex, void* AItem);
  // Removes the item at AIndex; a position outside 0 .. Count - 1 changes nothing.
  void Delete(int32_t AIndex);
  // Releases every sub-list; Count becomes 0. The Capacity hint stays.
  void Clear();
  // First position holding AItem, or -1.
  int32_t IndexOf(const void* AItem) const;
  // Kept for the store's pack: changes nothing, empty items stay where they are.
  void Pack() {}

  // The item at AIndex, or nullptr outside 0 .. Count - 1.
  void* GetItem(int32_t AIndex) const {
    if (static_cast<uint32_t>(AIndex) >= static_cast<uint32_t>(FTotalCount)) return nullptr;
    return *Slot(AIndex);
  }
  // Replaces the item at AIndex; a position outside 0 .. Count - 1 changes nothing.
  void SetItem(int32_t AIndex, void* AItem) {
    if (static_cast<uint32_t>(AIndex) >= static_cast<uint32_t>(FTotalCount)) return;
    ++FStamp;
    *Slot(AIndex) = AItem;
  }
  void* Items(int32_t AIndex) const { return GetItem(AIndex); }
  void SetItems(int32_t AIndex, void* AItem) { SetItem(AIndex, AItem); }
  // Typed read of an item the caller knows to be a T.
  template <typename T>
  T* ItemAs(int32_t AIndex) const {
    return static_cast<T*>(GetItem(AIndex));
  }

  int32_t Count() const { return FTotalCount; }
  // Grows with every change of the items (never repeats for one list), so that a copy of
  // facts about the items can tell whether it is still current.
  uint64_t Stamp() const { return FStamp; }
  // A size hint; it allocates nothing.
  int32_t Capacity() const { return FCapacity; }
  // The hint becomes the larger of AValue and Count.
  void SetCapacity(int32_t AValue) { FCapacity = AValue > FTotalCount ? AValue : FTotalCount; }

  // Bulk paths. AddMany leaves the same sub-lists as one Add per item.
  void AddMany(std::span<void* const> AItems);
  // Makes the list hold exactly AItems. With an unchanged Count the items are written over
  // the existing sub-lists without allocating; otherwise the list is rebuilt as by Clear and
  // AddMany. AItems must not point into this list.
  void Assign(std::span<void* const> AItems);
  std::vector<void*> ToVector() const;
  // Appends ASource's items AFrom .. AFrom + ACount - 1 (valid positions of another list)
  // as AddMany would, a sub-list's run at a time.
  void AddRangeOf(const TzylList& ASource, int32_t AFrom, int32_t ACount);
  // Requests from memory the slots of positions AFrom .. AFrom + ACount - 1 that lie in the
  // list, so that reading them next does not wait on their cache lines one at a time.
  void PrefetchSlots(int32_t AFrom, int32_t ACount) const;
  // Calls AFunc(item) for every item in list order, walking the sub-lists directly.
  template <typename F>
  void ForEach(F&& AFunc) const {
    for (int32_t i = 0; i < FListCount; ++i) {
      void* const* items = FLists[i].FArray.get();
      for (int32_t j = 0, n = FListCounts[i]; j < n; ++j) AFunc(items[j]);
    }
  }

  // Read-only view of the chain, for diagnostics and tests; SubList* take 0 .. ListCount - 1.
  int32_t ListCount() const { return FListCount; }
  int32_t SubListCount(int32_t AList) const { return FListCounts[AList]; }
  int32_t SubListCapacity(int32_t AList) const { return FLists[AList].FCapacity; }

 private:
  // The slot of a valid position.
  void** Slot(int32_t AIndex) const {
    int32_t list = ListOf(AIndex);
    return FLists[list].FArray.get() + (AIndex - FStarts[list]);
  }
  // The sub-list holding a valid position: the cached one when it holds it, else found.
  int32_t ListOf(int32_t AIndex) const {
    int32_t list = FCacheList.load(std::memory_order_relaxed);
    if (list < FListCount && static_cast<uint32_t>(AIndex - FStarts[list]) < FListCounts[list])
      return list;
    return Locate(AIndex);
  }
  // The sub-list holding a valid position; refreshes the cache.
  int32_t Locate(int32_t AIndex) const;
  void CacheList(int32_t AList) const { FCacheList.store(AList, std::memory_order_relaxed); }
  void Swap(TzylList& AOther) noexcept;
  // Reallocates a full sub-list with fewer than cMaxSubListItems items one growth step up.
  void Grow(int32_t AList);
  void Reallocate(int32_t AList, int32_t ACapacity);
  // Makes room in the chain's arrays for ACount sub-lists before any of them changes.
  void ReserveLists(int32_t ACount);
  bool FullAtSplitSize(int32_t AList) const {
    return FListCounts[AList] == FLists[AList].FCapacity && FListCounts[AList] >= cMaxSubListItems;
  }
  // The sub-list that takes an appended item: the last, or a new one when the last is full
  // at the split size.
  int32_t TailForAppend();
  void AppendSubList();
  void RemoveSubList(int32_t AList);
  void ShiftStarts(int32_t AFromList, int32_t ADelta);
  void Split(int32_t AList, int32_t ALocal, void* AItem);
  void ReleaseAll();

  std::vector<TzylArrayList> FLists;
  TzylArrayCounts FListCounts;
  int32_t FListCount = 0;
  int32_t FTotalCount = 0;
  int32_t FCapacity = 0;
  std::vector<int32_t> FStarts;
  mutable std::atomic<int32_t> FCacheList{0};
  uint64_t FStamp = 0;
};
