// TzylRecordPool: fixed-size blocks carved from large chunks and reused through a
// free list, so that a million records cost a few hundred allocations and freed
// records are reused before fresh memory is touched.
//
// Invariants:
//  1. Every block handed out lies inside one of FChunks and is BlockSize() bytes.
//  2. The free list links blocks through their first pointer-sized bytes.
//  3. FLive counts blocks handed out and not yet returned.
// Under AddressSanitizer the pool hands out separate heap blocks instead, so that
// overruns and uses after free are still caught.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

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
  void NewChunk();

  size_t FBlockSize;
  std::vector<std::pair<std::unique_ptr<uint8_t[]>, size_t>> FChunks;
  void* FFreeList = nullptr;
  uint8_t* FCursor = nullptr;
  uint8_t* FEnd = nullptr;
  size_t FLive = 0;
  size_t FNextChunkBytes = 64 * 1024;
};
