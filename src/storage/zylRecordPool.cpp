/*
 * Hands out memory at three levels: process-wide lists of large power-of-two blocks, a
 * process-wide stack of equal slabs, and pools that carve records out of the large blocks. A pool
 * serves a request from its own free list, then from the unused rest of its newest chunk, and
 * turns to TzylBlockCache only when both are used up; its destructor gives the chunks back there.
 * Both caches guard their state with a mutex, but a pool has no lock, so calls on one pool must
 * not overlap. With ZYL_POOL_USES_HEAP defined, requests go to the system allocator instead.
 */
#include "storage/zylRecordPool.h"

#include "storage/zylAllocHook.h"

#include <array>
#include <bit>
#include <cstdlib>
#include <mutex>
#include <new>

#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__)
#define ZYL_POOL_USES_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZYL_POOL_USES_HEAP 1
#endif
#endif

namespace {

constexpr size_t kMaxChunkBytes = size_t{4} << 20;

size_t RoundUp(size_t n) {
  // The mask works because an alignment is a power of two: with 16, a size of 20 becomes 35 and is
  // cut to 32.
  return (n + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
}

// The kept blocks, one list per power-of-two size.
struct TBlockLists {
  std::mutex Lock;
  // Indexed by the exponent of the block size: blocks of 64 KiB, 2 to the 16th, are in list 16.
  std::array<std::vector<void*>, 64> Free;
  size_t Bytes = 0;
};

TBlockLists& Lists() {
  static TBlockLists lists;
  return lists;
}

constexpr size_t kHugePage = size_t{2} << 20;

// Page-aligned, so that a record of 128 bytes fills exactly two cache lines. Blocks of
// 2 MiB and more are aligned to 2 MiB and asked to be backed by large pages: a walk in
// index order touches records all over the pool, and one TLB entry then covers 512
// times more of them.
void* AllocateBlock(size_t bytes) {
  size_t align = bytes >= kHugePage ? kHugePage : 4096;
  // aligned_alloc is given a whole multiple of the alignment, so 5000 bytes become 8192.
  void* p = std::aligned_alloc(align, (bytes + align - 1) / align * align);
  if (!p) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  // Only a hint: the result is ignored because the block is usable either way.
  if (align == kHugePage) madvise(p, bytes, MADV_HUGEPAGE);
#endif
  return p;
}

}  // namespace

// ---- TzylBlockCache

size_t TzylBlockCache::Capacity(size_t ABytes) {
#ifdef ZYL_POOL_USES_HEAP
  return ABytes;
#else
  // A request for 100,000 bytes gets 131,072. The exact power of two is what lets countr_zero pick
  // the list.
  return std::bit_ceil(ABytes < kMinBlockBytes ? kMinBlockBytes : ABytes);
#endif
}

void* TzylBlockCache::Acquire(size_t ABytes) {
  zylAllocPoint();
  size_t bytes = Capacity(ABytes);
#ifndef ZYL_POOL_USES_HEAP
  TBlockLists& lists = Lists();
  {
    // The guard's scope ends before AllocateBlock, so other threads need not wait for the system.
    std::lock_guard<std::mutex> guard(lists.Lock);
    auto& list = lists.Free[static_cast<size_t>(std::countr_zero(bytes))];
    if (!list.empty()) {
      void* p = list.back();
      list.pop_back();
      lists.Bytes -= bytes;
      return p;
    }
  }
#endif
  // Only heap mode can get here with zero bytes. Asking for one keeps a null result meaning
  // failure.
  return AllocateBlock(bytes == 0 ? 1 : bytes);
}

void TzylBlockCache::Release(void* ABlock, size_t ABytes) noexcept {
  if (!ABlock) return;
#ifndef ZYL_POOL_USES_HEAP
  // ABytes must lead to the same capacity as the request that got the block, or the block would
  // land in the list of another size.
  size_t bytes = Capacity(ABytes);
  TBlockLists& lists = Lists();
  std::lock_guard<std::mutex> guard(lists.Lock);
  if (lists.Bytes + bytes <= kMaxCachedBytes) {
    auto& list = lists.Free[static_cast<size_t>(std::countr_zero(bytes))];
    // Growing the list can throw, which would end the program in a noexcept method. Bytes is
    // raised only once the block is in the list.
    try {
      list.push_back(ABlock);
      lists.Bytes += bytes;
      return;
    } catch (...) {
      // No room to remember it: it goes back to the system below.
    }
  }
#endif
  std::free(ABlock);
}

void TzylBlockCache::Trim() noexcept {
  TBlockLists& lists = Lists();
  std::lock_guard<std::mutex> guard(lists.Lock);
  for (auto& list : lists.Free) {
    for (void* p : list) std::free(p);
    // Swapping with an empty vector also frees the list's own storage, which clear() would keep.
    std::vector<void*>().swap(list);
  }
  lists.Bytes = 0;
}

size_t TzylBlockCache::CachedBytes() {
  TBlockLists& lists = Lists();
  std::lock_guard<std::mutex> guard(lists.Lock);
  return lists.Bytes;
}

// ---- TzylSlabCache

namespace {
struct TSlabs {
  std::mutex Lock;
  std::vector<void*> Free;
};

// Never destroyed: lists held by static objects may still be freed during exit.
TSlabs& Slabs() {
  static TSlabs* const slabs = new TSlabs;
  return *slabs;
}
}  // namespace

void* TzylSlabCache::Acquire() {
#ifndef ZYL_POOL_USES_HEAP
  TSlabs& slabs = Slabs();
  {
    std::lock_guard<std::mutex> guard(slabs.Lock);
    if (!slabs.Free.empty()) {
      void* p = slabs.Free.back();
      slabs.Free.pop_back();
      return p;
    }
  }
#endif
  return ::operator new(kBytes);
}

void TzylSlabCache::Release(void* ASlab) noexcept {
  if (!ASlab) return;
#ifndef ZYL_POOL_USES_HEAP
  TSlabs& slabs = Slabs();
  std::lock_guard<std::mutex> guard(slabs.Lock);
  if (slabs.Free.size() < kMaxKept) {
    try {
      slabs.Free.push_back(ASlab);
      return;
    } catch (...) {
      // No room to remember it: it is freed below.
    }
  }
#endif
  ::operator delete(ASlab);
}

// ---- TzylRecordPool

TzylRecordPool::TzylRecordPool(size_t blockSize)
    : FBlockSize(RoundUp(blockSize < sizeof(void*) ? sizeof(void*) : blockSize)) {}

TzylRecordPool::~TzylRecordPool() {
  // Asked, not Bytes, leads back to the block's size class. Records still in use become invalid
  // here.
  for (const TChunk& c : FChunks) TzylBlockCache::Release(c.Data, c.Asked);
}

void TzylRecordPool::NewChunk() {
  size_t asked = FNextChunkBytes;
  while (asked < FBlockSize * 4) asked *= 2;
  // Reserving first means push_back cannot throw after Acquire, which would lose the new block.
  FChunks.reserve(FChunks.size() + 1);
  auto* data = static_cast<uint8_t*>(TzylBlockCache::Acquire(asked));
  // Only whole blocks count: with blocks of 48 bytes, 65,536 becomes 65,520. The cursor therefore
  // meets FEnd exactly, as the equality test in Alloc requires.
  size_t bytes = TzylBlockCache::Capacity(asked) / FBlockSize * FBlockSize;
  FChunks.push_back(TChunk{data, bytes, asked});
  FCursor = data;
  FEnd = FCursor + bytes;
  if (FNextChunkBytes < kMaxChunkBytes) FNextChunkBytes *= 2;
}

void* TzylRecordPool::Alloc() {
  zylAllocPoint();
#ifdef ZYL_POOL_USES_HEAP
  ++FLive;
  void* p = std::malloc(FBlockSize);
  if (!p) throw std::bad_alloc();
  return p;
#else
  if (FFreeList) {
    void* p = FFreeList;
    std::memcpy(&FFreeList, p, sizeof(void*));
    ++FLive;
    return p;
  }
  // Both pointers start out null, so the first call makes a chunk too.
  if (FCursor == FEnd) NewChunk();
  void* p = FCursor;
  FCursor += FBlockSize;
  ++FLive;
  return p;
#endif
}

void TzylRecordPool::Free(void* block) {
  if (!block) return;
  --FLive;
#ifdef ZYL_POOL_USES_HEAP
  std::free(block);
#else
  // The link overwrites the start of the record, so its contents are lost. The block must come
  // from this pool and must not be free already.
  std::memcpy(block, &FFreeList, sizeof(void*));
  FFreeList = block;
#endif
}

bool TzylRecordPool::Owns(const void* block) const {
#ifdef ZYL_POOL_USES_HEAP
  return FLive > 0;
#else
  auto* p = static_cast<const uint8_t*>(block);
  for (const TChunk& c : FChunks)
    if (p >= c.Data && p < c.Data + c.Bytes) return true;
  return false;
#endif
}

bool TzylRecordPool::UsesChunks() {
#ifdef ZYL_POOL_USES_HEAP
  return false;
#else
  return true;
#endif
}

bool TzylRecordPool::IsBlockStart(const void* block) const {
#ifdef ZYL_POOL_USES_HEAP
  return false;
#else
  auto* p = static_cast<const uint8_t*>(block);
  for (const TChunk& c : FChunks) {
    // The last chunk is handed out only up to the cursor.
    const uint8_t* used = c.Data == FChunks.back().Data ? FCursor : c.Data + c.Bytes;
    // Freed blocks count as well. With 48-byte blocks, offset 96 is a start and 100 is not.
    if (p >= c.Data && p < used) return static_cast<size_t>(p - c.Data) % FBlockSize == 0;
  }
  return false;
#endif
}
