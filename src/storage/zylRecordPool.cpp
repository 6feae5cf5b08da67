#include "storage/zylRecordPool.h"

#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define ZYL_POOL_USES_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZYL_POOL_USES_HEAP 1
#endif
#endif

namespace {
constexpr size_t kMaxChunkBytes = 4 * 1024 * 1024;
size_t RoundUp(size_t n) { return (n + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1); }
}  // namespace

TzylRecordPool::TzylRecordPool(size_t blockSize) : FBlockSize(RoundUp(blockSize < sizeof(void*) ? sizeof(void*) : blockSize)) {}

TzylRecordPool::~TzylRecordPool() = default;

void TzylRecordPool::NewChunk() {
  size_t bytes = FNextChunkBytes < FBlockSize * 4 ? FBlockSize * 4 : FNextChunkBytes;
  bytes = bytes / FBlockSize * FBlockSize;
  FChunks.emplace_back(std::unique_ptr<uint8_t[]>(new uint8_t[bytes]), bytes);
  FCursor = FChunks.back().first.get();
  FEnd = FCursor + bytes;
  if (FNextChunkBytes < kMaxChunkBytes) FNextChunkBytes *= 2;
}

void* TzylRecordPool::Alloc() {
#ifdef ZYL_POOL_USES_HEAP
  ++FLive;
  void* p = std::malloc(FBlockSize);
  if (!p) throw std::bad_alloc();
  return p;
#else
  ++FLive;
  if (FFreeList) {
    void* p = FFreeList;
    std::memcpy(&FFreeList, p, sizeof(void*));
    return p;
  }
  if (FCursor == FEnd) NewChunk();
  void* p = FCursor;
  FCursor += FBlockSize;
  return p;
#endif
}

void TzylRecordPool::Free(void* block) {
  if (!block) return;
  --FLive;
#ifdef ZYL_POOL_USES_HEAP
  std::free(block);
#else
  std::memcpy(block, &FFreeList, sizeof(void*));
  FFreeList = block;
#endif
}

bool TzylRecordPool::Owns(const void* block) const {
#ifdef ZYL_POOL_USES_HEAP
  return FLive > 0;
#else
  auto* p = static_cast<const uint8_t*>(block);
  for (const auto& [chunk, bytes] : FChunks)
    if (p >= chunk.get() && p < chunk.get() + bytes) return true;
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
  for (const auto& [chunk, bytes] : FChunks) {
    const uint8_t* start = chunk.get();
    // The last chunk is handed out only up to the cursor.
    const uint8_t* used = start == FChunks.back().first.get() ? FCursor : start + bytes;
    if (p >= start && p < used) return static_cast<size_t>(p - start) % FBlockSize == 0;
  }
  return false;
#endif
}
