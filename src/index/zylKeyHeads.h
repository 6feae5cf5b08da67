// TzylKeyHeads: the 64-bit key prefixes ("heads") of a sorted index's references, one
// per position, kept in chunks so that an insertion or deletion in the middle of a million
// heads moves at most one chunk's worth of them and shifts one start per chunk.
//
// Invariants:
//  1. Every chunk holds at least one head and at most cChunkItems; an empty list has no
//     chunks.
//  2. FStarts[c] is the position of chunk c's first head (the sum of the counts before
//     it); FCount is the sum of all counts.
//  3. FUniform: every chunk but the last holds exactly cChunkItems (as Reset lays them
//     out, until the first insertion or deletion), so position p is in chunk
//     p / cChunkItems without a search.
//  4. The position cache names the chunk last found; a read checks the position against
//     it before using it, so a stale entry only costs a search. It is one atomic word:
//     readers running side by side may each update it.
//  5. Fences: FFirsts[c] is chunk c's first head, and a chunk's Samples[k] is its head at
//     k * cBlockItems for every such position below its count. A search for a key's
//     place reads the fences (a few kilobytes, kept in cache), one chunk's samples (a few
//     cache lines) and one block of cBlockItems heads, instead of probing a million heads
//     from the middle out. An insertion or deletion refreshes only its own chunk's samples
//     from the changed position on.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "storage/zylMove.h"
#include "storage/zylRecordPool.h"

class TzylKeyHeads {
 public:
  // Most heads a chunk holds; an insertion into a full one splits it.
  static constexpr uint32_t cChunkItems = 2048;
  // Heads between two samples of a chunk: eight cache lines.
  static constexpr uint32_t cBlockItems = 64;
  static constexpr uint32_t cSamples = cChunkItems / cBlockItems;
  // Slots a chunk grows by when full below cChunkItems, and a split half's spare room.
  static constexpr uint32_t cGrowStep = 256;

  TzylKeyHeads() = default;
  TzylKeyHeads(const TzylKeyHeads&) = delete;
  TzylKeyHeads& operator=(const TzylKeyHeads&) = delete;

  size_t Size() const { return FCount; }
  // Replaces every head by AHeadAt(p) for p below n, laid out in full chunks.
  template <typename F>
  void Assign(size_t n, F&& AHeadAt) {
    Clear();
    FChunks.reserve(n / cChunkItems + 1);
    FStarts.reserve(n / cChunkItems + 1);
    FFirsts.reserve(n / cChunkItems + 1);
    for (size_t at = 0; at < n; at += cChunkItems) {
      auto count = static_cast<uint32_t>(std::min<size_t>(cChunkItems, n - at));
      FChunks.push_back({NewItems(count), count, count, {}});
      uint64_t* items = FChunks.back().Items.get();
      for (uint32_t k = 0; k < count; ++k) items[k] = AHeadAt(at + k);
      FStarts.push_back(at);
      FFirsts.push_back(0);
      Resample(FChunks.size() - 1, 0);
    }
    FCount = n;
    FUniform = true;
  }
  void Clear() {
    std::vector<TChunk>().swap(FChunks);
    std::vector<size_t>().swap(FStarts);
    std::vector<uint64_t>().swap(FFirsts);
    FCount = 0;
    FUniform = true;
    FCache.store(0, std::memory_order_relaxed);
  }
  // The head at a position below Size.
  uint64_t operator[](size_t p) const {
    size_t c = Locate(p);
    return FChunks[c].Items[p - FStarts[c]];
  }
  // The first position whose head under AMask is not below AWord (AAfter: not at or
  // below it); Size when there is none. The heads must be ordered under AMask.
  size_t Bound(uint64_t AWord, uint64_t AMask, bool AAfter) const {
    return AAfter ? BoundOf<true>(AWord, AMask, NoBlock) : BoundOf<false>(AWord, AMask, NoBlock);
  }
  // As Bound (not AAfter), calling AOnBlock(first, count) with the positions of the block of
  // heads that holds the answer (the answer is in first .. first + count) as soon as that block
  // is known and requested from memory, so that the caller can request what it will read at
  // the answer's position alongside.
  template <typename F>
  size_t BoundNoting(uint64_t AWord, uint64_t AMask, F&& AOnBlock) const {
    return BoundOf<false>(AWord, AMask, AOnBlock);
  }
  // Inserts a head before position p (p at most Size).
  void Insert(size_t p, uint64_t AHead) {
    FUniform = false;
    if (FChunks.empty()) {
      FChunks.push_back({NewItems(cGrowStep), 0, cGrowStep, {}});
      FStarts.push_back(0);
      FFirsts.push_back(0);
    }
    size_t c = p >= FCount ? FChunks.size() - 1 : Locate(p);
    if (FChunks[c].Count == FChunks[c].Capacity) {
      if (FChunks[c].Capacity < cChunkItems) {
        Reallocate(FChunks[c], std::min(FChunks[c].Capacity + cGrowStep, cChunkItems));
      } else {
        Split(c);
        if (p - FStarts[c] > FChunks[c].Count) ++c;
      }
    }
    TChunk& chunk = FChunks[c];
    size_t local = p - FStarts[c];
    uint64_t* items = chunk.Items.get();
    std::memmove(items + local + 1, items + local, (chunk.Count - local) * sizeof(uint64_t));
    items[local] = AHead;
    ++chunk.Count;
    Resample(c, local);
    ShiftStarts(c + 1, 1);
    ++FCount;
  }
  // Removes the head at a position below Size.
  void Erase(size_t p) {
    FUniform = false;
    size_t c = Locate(p);
    TChunk& chunk = FChunks[c];
    size_t local = p - FStarts[c];
    uint64_t* items = chunk.Items.get();
    std::memmove(items + local, items + local + 1, (chunk.Count - local - 1) * sizeof(uint64_t));
    --FCount;
    if (--chunk.Count == 0) {
      FChunks.erase(FChunks.begin() + static_cast<ptrdiff_t>(c));
      FStarts.erase(FStarts.begin() + static_cast<ptrdiff_t>(c));
      FFirsts.erase(FFirsts.begin() + static_cast<ptrdiff_t>(c));
      ShiftStarts(c, -1);
      if (FChunks.empty()) Clear();
    } else {
      Resample(c, local);
      ShiftStarts(c + 1, -1);
    }
  }
  // Bytes held: every chunk's slots with a heap block header each, and the chunk tables.
  size_t Bytes() const {
    size_t bytes = FChunks.capacity() * sizeof(TChunk) + FStarts.capacity() * sizeof(size_t) +
                   FFirsts.capacity() * sizeof(uint64_t);
    for (const TChunk& chunk : FChunks) bytes += chunk.Capacity * sizeof(uint64_t) + 16;
    return bytes;
  }

 private:
  // A chunk's slots: full-size ones in the slab cache's arrays (a rebuilt index asks for
  // the same arrays again), others on the heap.
  static_assert(cChunkItems * sizeof(uint64_t) == TzylSlabCache::kBytes);
  struct TItemsRelease {
    uint32_t Capacity = 0;
    void operator()(uint64_t* AItems) const noexcept {
      if (Capacity == cChunkItems)
        TzylSlabCache::Release(AItems);
      else
        delete[] AItems;
    }
  };
  using TItems = std::unique_ptr<uint64_t[], TItemsRelease>;
  // Slots for ACapacity heads, left unwritten.
  static TItems NewItems(uint32_t ACapacity) {
    const TItemsRelease release{ACapacity};
    if (ACapacity == cChunkItems)
      return TItems(static_cast<uint64_t*>(TzylSlabCache::Acquire()), release);
    return TItems(new uint64_t[ACapacity], release);
  }

  struct TChunk {
    TItems Items;
    uint32_t Count;
    uint32_t Capacity;
    uint64_t Samples[cSamples];  // Items[k * cBlockItems] while below Count
  };

  // Refreshes chunk c's first head and its samples from local position AFrom on.
  void Resample(size_t c, size_t AFrom) {
    TChunk& chunk = FChunks[c];
    FFirsts[c] = chunk.Items[0];
    for (size_t k = AFrom / cBlockItems, at = k * cBlockItems; at < chunk.Count;
         ++k, at += cBlockItems)
      chunk.Samples[k] = chunk.Items[at];
  }
  template <bool AAfter>
  static bool Below(uint64_t AHead, uint64_t AWord, uint64_t AMask) {
    return AAfter ? (AHead & AMask) <= AWord : (AHead & AMask) < AWord;
  }
  // Bound: the last chunk whose first head is below the key, then the last of its blocks
  // whose sample is, then the place within that block, whose cache lines are requested
  // together before the search reads them.
  static constexpr auto NoBlock = [](size_t, size_t) {};
  template <bool AAfter, typename F>
  size_t BoundOf(uint64_t AWord, uint64_t AMask, F&& AOnBlock) const {
    auto below = [&](uint64_t h) { return Below<AAfter>(h, AWord, AMask); };
    size_t c = static_cast<size_t>(std::partition_point(FFirsts.begin(), FFirsts.end(), below) -
                                   FFirsts.begin());
    if (c-- == 0) return 0;
    const TChunk& chunk = FChunks[c];
    const uint64_t* samples = chunk.Samples;
    size_t blocks = (chunk.Count + cBlockItems - 1) / cBlockItems;
    // The samples' few cache lines are requested together rather than one probe at a time.
    for (const uint64_t* line = samples; line < samples + blocks; line += 8)
      __builtin_prefetch(line);
    __builtin_prefetch(samples + blocks - 1);
    size_t b =
        static_cast<size_t>(std::partition_point(samples + 1, samples + blocks, below) - samples) -
        1;
    const uint64_t* from = chunk.Items.get() + b * cBlockItems;
    const uint64_t* to = chunk.Items.get() + std::min<size_t>((b + 1) * cBlockItems, chunk.Count);
    for (const uint64_t* line = from; line < to; line += 8) __builtin_prefetch(line);
    __builtin_prefetch(to - 1);
    AOnBlock(FStarts[c] + b * cBlockItems, static_cast<size_t>(to - from));
    // The block's first head is its sample, already known to be below the key.
    size_t local =
        static_cast<size_t>(std::partition_point(from + 1, to, below) - chunk.Items.get());
    // An insertion at the bound reads and changes this chunk next.
    FCache.store(c, std::memory_order_relaxed);
    return FStarts[c] + local;
  }

  // The chunk holding a position below Size; refreshes the cache.
  size_t Locate(size_t p) const {
    if (FUniform) return p / cChunkItems;
    size_t c = FCache.load(std::memory_order_relaxed);
    if (c < FChunks.size() && p - FStarts[c] < FChunks[c].Count) return c;
    c = static_cast<size_t>(std::upper_bound(FStarts.begin(), FStarts.end(), p) - FStarts.begin()) -
        1;
    FCache.store(c, std::memory_order_relaxed);
    return c;
  }
  static void Reallocate(TChunk& AChunk, uint32_t ACapacity) {
    TItems items = NewItems(ACapacity);
    std::memcpy(items.get(), AChunk.Items.get(), AChunk.Count * sizeof(uint64_t));
    AChunk.Items = std::move(items);
    AChunk.Capacity = ACapacity;
  }
  // Splits a full chunk into two halves, each with room to grow.
  void Split(size_t c) {
    uint32_t left = FChunks[c].Count / 2, right = FChunks[c].Count - left;
    TChunk upper{NewItems(right + cGrowStep), right, right + cGrowStep, {}};
    std::memcpy(upper.Items.get(), FChunks[c].Items.get() + left, right * sizeof(uint64_t));
    FChunks[c].Count = left;
    Reallocate(FChunks[c], left + cGrowStep);
    FChunks.insert(FChunks.begin() + static_cast<ptrdiff_t>(c) + 1, std::move(upper));
    FStarts.insert(FStarts.begin() + static_cast<ptrdiff_t>(c) + 1, FStarts[c] + left);
    FFirsts.insert(FFirsts.begin() + static_cast<ptrdiff_t>(c) + 1, 0);
    Resample(c + 1, 0);
  }
  void ShiftStarts(size_t AFrom, ptrdiff_t ADelta) {
    if (AFrom < FStarts.size())
      zylAddToEach(FStarts.data() + AFrom, FStarts.size() - AFrom, static_cast<size_t>(ADelta));
  }

  std::vector<TChunk> FChunks;
  std::vector<size_t> FStarts;
  std::vector<uint64_t> FFirsts;
  size_t FCount = 0;
  bool FUniform = true;
  mutable std::atomic<size_t> FCache{0};
};
