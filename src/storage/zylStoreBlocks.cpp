// The store's var-length blocks and their compression.
#include "storage/zylCommon.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "db/FieldDefs.h"
#include "db/Fields.h"
#include "rtl/Format.h"
#include "rtl/Random.h"
#include "storage/zylRecordCodec.h"
#include "storage/zylRecordPool.h"

using namespace zyl;

PzylVarLength TzylCommon::AllocBlock(uint32_t length) {
  // The block is a four-byte length followed by zeroed data, so a length of 10 takes 14 bytes.
  // Adding in size_t keeps a length near the 32-bit limit from wrapping around.
  auto* block = static_cast<uint8_t*>(std::calloc(1, size_t{4} + length));
  if (!block) throw std::bad_alloc();
  StoreU32(block, length);
  return block;
}

PzylVarLength TzylCommon::AllocBlock(std::span<const uint8_t> bytes) {
  PzylVarLength block = AllocBlock(static_cast<uint32_t>(bytes.size()));
  // An empty span may have a null pointer, which memcpy must not be given.
  if (!bytes.empty()) std::memcpy(BlockData(block), bytes.data(), bytes.size());
  return block;
}

void TzylCommon::FreeBlock(PzylVarLength block) {
  std::free(block);
}

PzylVarLength TzylCommon::ResolveBlock(PzylRecord ARecord, const uint8_t* slot, int) const {
  // The record's own block wins. Without one, the stored record with the same RecordID is asked,
  // unless the ID is negative or that record is this very one.
  if (PzylVarLength block = GetBlock(slot)) return block;
  if (ARecord->RecordID < 0) return nullptr;
  PzylRecord stored = RecordAt(ARecord->RecordID);
  if (!stored || stored == ARecord) return nullptr;
  // Both records share one layout, so the slot's offset carries over; slot must point into
  // ARecord's data.
  return GetBlock(stored->Data + (slot - ARecord->Data));
}

// ---- compression of var-length values

std::vector<uint8_t> TzylCommon::CompressFieldBuffer(const TField* Field,
                                                     std::span<const uint8_t> Buffer,
                                                     int& Size) const {
  // A negative Size counts as zero, and a Size beyond the buffer is cut to it.
  size_t n = std::min(Buffer.size(), static_cast<size_t>(std::max(Size, 0)));
  switch (Field->DataType()) {
    case ftString:
    case ftFixedChar: {
      size_t len = 0;
      while (len < n && Buffer[len] != 0) ++len;
      // The terminator is kept if there is one: six bytes holding ab, a zero and three more are
      // cut to three. Text without a terminator keeps all n bytes.
      n = std::min(n, len + 1);
      break;
    }
    case ftWideString:
    case ftFixedWideChar: {
      size_t chars = 0;
      while (chars * 2 + 1 < n && (Buffer[chars * 2] | Buffer[chars * 2 + 1]) != 0) ++chars;
      // Two zero bytes end the text and are kept. The minimum matters when no terminator is found
      // or n is odd.
      n = std::min(n, (chars + 1) * 2);
      break;
    }
    default: break;
  }
  Size = static_cast<int>(n);
  return std::vector<uint8_t>(Buffer.begin(), Buffer.begin() + static_cast<ptrdiff_t>(n));
}

std::vector<uint8_t> TzylCommon::DecompressFieldBuffer(const TField*,
                                                       std::span<const uint8_t> Buffer,
                                                       int& Size) const {
  Size = static_cast<int>(Buffer.size());
  return std::vector<uint8_t>(Buffer.begin(), Buffer.end());
}

std::vector<uint8_t> TzylCommon::CompressValue(TDataSet* ds, TField* Field,
                                               std::span<const uint8_t> bytes) const {
  std::vector<uint8_t> result;
  // The owner may transform the value itself. Only if there is no owner or it returns false does
  // the built-in trimming apply.
  if (FOwner && FOwner->StoreTransformValue(ds, Field, false, bytes, result)) return result;
  int size = static_cast<int>(bytes.size());
  return CompressFieldBuffer(Field, bytes, size);
}

std::vector<uint8_t> TzylCommon::DecompressValue(TDataSet* ds, TField* Field,
                                                 std::span<const uint8_t> bytes) const {
  std::vector<uint8_t> result;
  // The flag is true here and false in CompressValue, telling the owner which direction is wanted.
  if (FOwner && FOwner->StoreTransformValue(ds, Field, true, bytes, result)) return result;
  int size = static_cast<int>(bytes.size());
  return DecompressFieldBuffer(Field, bytes, size);
}
