// The record pool and the block cache its chunks come from.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "storage/zylRecordPool.h"

namespace {

TEST(RecordPool, BlocksAreDistinctReusedAndRecognised) {
  TzylRecordPool pool(40);
  // The requested 40 bytes are rounded up to the strictest alignment: where that is 16, a block
  // takes at least 48.
  ASSERT_EQ(pool.BlockSize() % alignof(std::max_align_t), 0u);
  ASSERT_GE(pool.BlockSize(), 40u);
  // Enough blocks to need several chunks.
  std::vector<void*> blocks;
  std::set<void*> seen;
  for (int i = 0; i < 20000; ++i) {
    blocks.push_back(pool.Alloc());
    // Writing the full block size, not just the 40 bytes asked for, while all earlier blocks are
    // still held shows the padding belongs to the caller too.
    std::memset(blocks.back(), 0xAB, pool.BlockSize());
    EXPECT_TRUE(seen.insert(blocks.back()).second);
  }
  EXPECT_EQ(pool.Live(), blocks.size());
  if (TzylRecordPool::UsesChunks()) {
    for (void* b : blocks) {
      EXPECT_TRUE(pool.Owns(b));
      EXPECT_TRUE(pool.IsBlockStart(b));
      // Eight bytes in is still inside the same block, so ownership alone is not enough to pass as
      // a start.
      EXPECT_FALSE(pool.IsBlockStart(static_cast<uint8_t*>(b) + 8));
    }
    int outside = 0;
    EXPECT_FALSE(pool.Owns(&outside));
  }
  void* freed = blocks[123];
  pool.Free(freed);
  EXPECT_EQ(pool.Live(), blocks.size() - 1);
  blocks[123] = pool.Alloc();
  // With chunks, the block freed last is handed out first; otherwise the address is not
  // predictable.
  if (TzylRecordPool::UsesChunks()) {
    EXPECT_EQ(blocks[123], freed);
  }
  for (void* b : blocks) pool.Free(b);
  EXPECT_EQ(pool.Live(), 0u);
}

TEST(BlockCache, KeepsGivenBackBlocksWithinItsLimit) {
  // The cache is shared by the whole process, so blocks left by earlier tests must go before bytes
  // are counted.
  TzylBlockCache::Trim();
  EXPECT_EQ(TzylBlockCache::CachedBytes(), 0u);
  if (!TzylRecordPool::UsesChunks()) GTEST_SKIP() << "nothing is kept under the address sanitizer";

  EXPECT_EQ(TzylBlockCache::Capacity(1), TzylBlockCache::kMinBlockBytes);
  EXPECT_EQ(TzylBlockCache::Capacity(TzylBlockCache::kMinBlockBytes + 1),
            2 * TzylBlockCache::kMinBlockBytes);

  size_t big = size_t{3} << 20;  // served as 4 MiB
  void* a = TzylBlockCache::Acquire(big);
  TzylBlockCache::Release(a, big);
  // The count uses the rounded size, 4 MiB, not the 3 MiB passed in.
  EXPECT_EQ(TzylBlockCache::CachedBytes(), size_t{4} << 20);
  EXPECT_EQ(TzylBlockCache::Acquire((size_t{4} << 20) - 1), a);  // same size class
  EXPECT_EQ(TzylBlockCache::CachedBytes(), 0u);
  TzylBlockCache::Release(a, big);

  // More given back than the cache keeps: the excess goes back to the system.
  std::vector<void*> blocks;
  // Eight blocks more than fit, all held at once, so the releases below must overrun the limit.
  size_t count = TzylBlockCache::kMaxCachedBytes / (size_t{4} << 20) + 8;
  for (size_t i = 0; i < count; ++i) blocks.push_back(TzylBlockCache::Acquire(big));
  for (void* b : blocks) TzylBlockCache::Release(b, big);
  EXPECT_EQ(TzylBlockCache::CachedBytes(), TzylBlockCache::kMaxCachedBytes);
  TzylBlockCache::Trim();
  EXPECT_EQ(TzylBlockCache::CachedBytes(), 0u);
}

TEST(BlockCache, PoolChunksReturnToTheCache) {
  TzylBlockCache::Trim();
  {
    TzylRecordPool pool(100);
    std::vector<void*> blocks(1000);
    for (void*& b : blocks) b = pool.Alloc();
    for (void* b : blocks) pool.Free(b);
  }
  // Checked after the inner scope, because the pool's destructor is what gives its chunks back.
  if (TzylRecordPool::UsesChunks()) {
    EXPECT_GT(TzylBlockCache::CachedBytes(), 0u);
  }
  TzylBlockCache::Trim();
}

TEST(Scratch, GrowingKeepsTheItems) {
  TzylScratch<int> s(10);
  for (int i = 0; i < 10; ++i) s[static_cast<size_t>(i)] = i * i;
  s.Resize(100000);
  ASSERT_EQ(s.Size(), 100000u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(s[static_cast<size_t>(i)], i * i);
  TzylScratch<int> other(3);
  other[0] = 7;
  s.Swap(other);
  EXPECT_EQ(s.Size(), 3u);
  EXPECT_EQ(s[0], 7);
  // Index 9 is valid only after the swap, which exchanges sizes as well as items: 9 * 9 = 81.
  EXPECT_EQ(other[9], 81);
}

}  // namespace
