#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "storage/zylMove.h"

namespace {

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 3);
  return v;
}

// Moves count bytes from offset from to offset to inside a patterned buffer and compares the
// whole buffer with a move made through a separate copy.
void ExpectMove(size_t count, size_t from, size_t to) {
  const size_t size = std::max(from, to) + count + 8;
  std::vector<uint8_t> actual = Pattern(size), expected = Pattern(size);
  std::vector<uint8_t> copy(expected.begin() + from, expected.begin() + from + count);
  std::copy(copy.begin(), copy.end(), expected.begin() + to);
  zylMove(actual.data() + from, actual.data() + to, count);
  ASSERT_EQ(actual, expected) << "count " << count << ", from " << from << ", to " << to;
}

TEST(zylMove, OverlappingMovesInBothDirections) {
  SCOPED_TRACE(zylMoveRoutineName());
  for (size_t count = 0; count <= 40; ++count)
    for (size_t base = 0; base < 8; ++base)
      for (size_t shift = 0; shift <= count + 1; ++shift) {
        ExpectMove(count, base, base + shift);
        ExpectMove(count, base + shift, base);
      }
  for (size_t count : {63u, 64u, 65u, 255u, 256u, 1000u, 4096u, 4099u})
    for (size_t shift : {1u, 7u, 8u, 9u, 16u, 17u, 100u, 4100u}) {
      ExpectMove(count, 3, 3 + shift);
      ExpectMove(count, 3 + shift, 3);
    }
  zylMove(nullptr, nullptr, 0);
}

// Every load and store at every offset within a word reads and writes exactly sizeof(T)
// bytes, least significant first, and round-trips the value's bits.
template <typename T, typename Bits>
void ExpectLittleEndian(T (*load)(const void*), void (*store)(void*, T), T value) {
  const Bits bits = std::bit_cast<Bits>(value);
  for (size_t offset = 0; offset < 16; ++offset) {
    std::vector<uint8_t> buffer(sizeof(T) + 32, 0xA5);
    std::vector<uint8_t> expected = buffer;
    for (size_t i = 0; i < sizeof(T); ++i)
      expected[offset + i] = static_cast<uint8_t>(static_cast<uint64_t>(bits) >> (8 * i));
    store(buffer.data() + offset, value);
    ASSERT_EQ(buffer, expected) << "offset " << offset;
    ASSERT_EQ(std::bit_cast<Bits>(load(buffer.data() + offset)), bits) << "offset " << offset;
  }
}

TEST(zylMove, LoadsAndStoresAtUnalignedAddresses) {
  ExpectLittleEndian<int8_t, uint8_t>(LoadI8, StoreI8, -2);
  ExpectLittleEndian<uint8_t, uint8_t>(LoadU8, StoreU8, 0xF1);
  ExpectLittleEndian<int16_t, uint16_t>(LoadI16, StoreI16, -32768);
  ExpectLittleEndian<uint16_t, uint16_t>(LoadU16, StoreU16, 0x1234);
  ExpectLittleEndian<int32_t, uint32_t>(LoadI32, StoreI32, -123456789);
  ExpectLittleEndian<uint32_t, uint32_t>(LoadU32, StoreU32, 0x11223344u);
  ExpectLittleEndian<int64_t, uint64_t>(LoadI64, StoreI64, std::numeric_limits<int64_t>::min() + 5);
  ExpectLittleEndian<uint64_t, uint64_t>(LoadU64, StoreU64, 0x0102030405060708ull);
  ExpectLittleEndian<float, uint32_t>(LoadF32, StoreF32, -1.5f);
  ExpectLittleEndian<double, uint64_t>(LoadF64, StoreF64, 3.141592653589793);
  // A NaN keeps its payload: values travel as bytes, never through a floating-point register
  // conversion.
  ExpectLittleEndian<double, uint64_t>(LoadF64, StoreF64,
                                       std::bit_cast<double>(0x7FF4000000000123ull));

  int target = 0;
  uint8_t slot[17] = {};
  StorePtr(slot + 1, &target);
  EXPECT_EQ(LoadPtr<int>(slot + 1), &target);
  EXPECT_EQ(slot[0], 0);
  EXPECT_EQ(slot[9], 0);
  EXPECT_EQ(LoadU64(slot + 1), std::bit_cast<uint64_t>(&target));
}

}  // namespace

// Every count around the vector width, from every offset of a larger array: only the
// values in the span change, each by the delta, in both directions.
template <typename T>
void CheckAddToEach(T ADelta) {
  for (size_t from = 0; from < 4; ++from)
    for (size_t count = 0; count <= 37; ++count) {
      std::vector<T> v(48), want(48);
      for (size_t i = 0; i < v.size(); ++i) v[i] = want[i] = static_cast<T>(i * 1000 + 7);
      // Unsigned values wrap as the start tables' deltas do.
      if constexpr (std::is_unsigned_v<T>) v[from] = want[from] = std::numeric_limits<T>::max();
      for (size_t i = from; i < from + count; ++i) want[i] = static_cast<T>(want[i] + ADelta);
      zylAddToEach(v.data() + from, count, ADelta);
      ASSERT_EQ(v, want) << "from " << from << " count " << count;
    }
}

TEST(zylMove, AddToEachChangesExactlyTheSpan) {
  for (int32_t d : {1, -1, 123456}) CheckAddToEach<int32_t>(d);
  for (size_t d : {size_t{1}, static_cast<size_t>(-1)}) CheckAddToEach<size_t>(d);
}

// A value copy writes exactly its count of bytes, whatever the count and the offsets on
// either side (the short copies use overlapping loads and stores).
TEST(zylMove, CopyValueWritesExactlyItsBytes) {
  for (size_t count = 0; count <= 40; ++count)
    for (size_t from = 0; from < 3; ++from)
      for (size_t to = 0; to < 3; ++to) {
        std::vector<uint8_t> source(48), dest(48, 0xEE), want(48, 0xEE);
        for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 7 + 1);
        std::copy_n(source.begin() + static_cast<ptrdiff_t>(from), count,
                    want.begin() + static_cast<ptrdiff_t>(to));
        zylCopyValue(source.data() + from, dest.data() + to, count);
        ASSERT_EQ(dest, want) << "count " << count << " from " << from << " to " << to;
      }
}
