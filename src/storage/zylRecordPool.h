// TzylRecordPool: fixed-size blocks carved from large chunks and reused through a
// free list, so that a million records cost a few hundred allocations and freed
// records are reused before fresh memory is touched.
// TzylBlockCache: the process-wide cache of large blocks those chunks, and other large
// working buffers (TzylScratch, such as the index sort's), come from.
//
// Touching fresh memory is costly: every first write to a page faults, and where the
// system hands freed pages back to a hypervisor, a page is fresh again each time it
// went back to the system. Large blocks given back are therefore kept for the next
// request of their size, up to TzylBlockCache::kMaxCachedBytes in all.
//
// Invariants:
//  1. Every block handed out lies inside one of FChunks and is BlockSize() bytes.
//  2. The free list links blocks through their first pointer-sized bytes.
//  3. FLive counts blocks handed out and not yet returned.
//  4. A cached block is Capacity(n) bytes for the n it was asked for; the cache holds
//     at most kMaxCachedBytes, each block in the list of its size class.
// Under AddressSanitizer the pool hands out separate heap blocks and the cache keeps
// nothing, so that overruns, uses after free and leaks are still caught.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

class TzylBlockCache {
 public:
  static constexpr size_t kMinBlockBytes = size_t{64} << 10;
  static constexpr size_t kMaxCachedBytes = size_t{256} << 20;

  // An uninitialized block of Capacity(ABytes) bytes; raises std::bad_alloc.
  static void* Acquire(size_t ABytes);
  // Gives back a block Acquire returned for ABytes: kept for reuse, or freed when the
  // cache is full.
  static void Release(void* ABlock, size_t ABytes) noexcept;
  // Frees every kept block.
  static void Trim() noexcept;
  // Bytes of the blocks kept now.
  static size_t CachedBytes();
  // The size a request is served with: a power of two, at least kMinBlockBytes.
  static size_t Capacity(size_t ABytes);
};

// Arrays of exactly kBytes kept for reuse, process-wide, up to kMaxKept of them: the chunked
// lists of an index (its references and their key heads) come in arrays of this size, and a
// rebuilt or re-created index asks for the same arrays again, while memory the allocator
// handed back to the system faults in afresh, page by page, at more cost than filling it.
// When the record pool lives on the heap (memory checkers), nothing is kept.
class TzylSlabCache {
 public:
  static constexpr size_t kBytes = 16384;
  static constexpr size_t kMaxKept = 4096;  // 64 MB

  // kBytes, uninitialized, aligned for any scalar; raises std::bad_alloc.
  static void* Acquire();
  // Gives back what Acquire returned: kept, or freed when kMaxKept are kept already.
  static void Release(void* ASlab) noexcept;
};

// A working array of trivially copyable T from the block cache, uninitialized, given
// back when it goes out of scope.
template <typename T>
class TzylScratch {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  explicit TzylScratch(size_t ACount = 0) { Resize(ACount); }
  ~TzylScratch() { Free(); }
  TzylScratch(const TzylScratch&) = delete;
  TzylScratch& operator=(const TzylScratch&) = delete;

  // Room for ACount items; the first min(ACount, Size()) items are kept.
  void Resize(size_t ACount) {
    if (ACount * sizeof(T) > FBytes) {
      size_t bytes = ACount * sizeof(T);
      auto* data = static_cast<T*>(TzylBlockCache::Acquire(bytes));
      if (FData) std::memcpy(static_cast<void*>(data), FData, std::min(FCount, ACount) * sizeof(T));
      Free();
      FData = data;
      FBytes = TzylBlockCache::Capacity(bytes);
      FAsked = bytes;
    }
    FCount = ACount;
  }
  void Swap(TzylScratch& AOther) noexcept {
    std::swap(FData, AOther.FData);
    std::swap(FCount, AOther.FCount);
    std::swap(FBytes, AOther.FBytes);
    std::swap(FAsked, AOther.FAsked);
  }
  T* Data() { return FData; }
  const T* Data() const { return FData; }
  size_t Size() const { return FCount; }
  size_t Capacity() const { return FBytes / sizeof(T); }
  T& operator[](size_t i) { return FData[i]; }
  const T& operator[](size_t i) const { return FData[i]; }

 private:
  void Free() {
    if (FData) TzylBlockCache::Release(FData, FAsked);
    FData = nullptr;
    FBytes = FAsked = 0;
  }

  T* FData = nullptr;
  size_t FCount = 0;
  size_t FBytes = 0;  // usable bytes of the block
  size_t FAsked = 0;  // bytes asked of the cache
};

class TzylRecordPool {
 public:
  explicit TzylRecordPool(size_t blockSize);
  ~TzylRecordPool();
  TzylRecordPool(const TzylRecordPool&) = delete;
  TzylRecordPool& operator=(const TzylRecordPool&) = delete;

  void* Alloc();
  void Free(void* block);
  bool Owns(const void* block) const;
  // True when block is the start of a block this pool has handed out at some time
  // (its bytes may be read); false when the pool cannot tell (heap mode).
  bool IsBlockStart(const void* block) const;
  // Whether blocks live in the pool's own chunks (not in separate heap blocks).
  static bool UsesChunks();
  size_t BlockSize() const { return FBlockSize; }
  size_t Live() const { return FLive; }

 private:
  struct TChunk {
    uint8_t* Data;
    size_t Bytes;  // handed out in blocks
    size_t Asked;  // asked of the block cache
  };
  void NewChunk();

  size_t FBlockSize;
  std::vector<TChunk> FChunks;
  void* FFreeList = nullptr;
  uint8_t* FCursor = nullptr;
  uint8_t* FEnd = nullptr;
  size_t FLive = 0;
  size_t FNextChunkBytes = TzylBlockCache::kMinBlockBytes;
};
