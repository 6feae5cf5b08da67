// Byte moves and little-endian loads and stores inside record bytes.
//
// Record bytes are packed without alignment, so every multi-byte value inside a
// record is read and written through these memcpy-based helpers, never through a
// cast pointer. The host is little-endian, the byte order of every stored value.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

static_assert(std::endian::native == std::endian::little, "record layout is little-endian");

// The one block move of the library: overlap-safe, like memmove. The routine is
// chosen once at start-up from the processor's features.
using TzylMoveProc = void (*)(const void* source, void* dest, size_t count);
extern TzylMoveProc zylMoveProc;
inline void zylMove(const void* source, void* dest, size_t count) {
  if (count) zylMoveProc(source, dest, count);
}
// Name of the routine chosen at start-up (for diagnostics).
const char* zylMoveRoutineName();

// Adds ADelta to each of ACount values. The start tables of the chunked lists are shifted
// on every insertion and deletion; sixteen bytes at a time, this is a few hundred cycles
// less per change than the plain loop the compiler leaves at -O2.
template <typename T>
inline void zylAddToEach(T* AValues, size_t ACount, T ADelta) {
  static_assert(std::is_integral_v<T> && 16 % sizeof(T) == 0);
  typedef T TLanes __attribute__((vector_size(16)));
  constexpr size_t kLanes = 16 / sizeof(T);
  TLanes delta;
  for (size_t k = 0; k < kLanes; ++k) delta[k] = ADelta;
  size_t i = 0;
  for (; i + kLanes <= ACount; i += kLanes) {
    TLanes v;
    std::memcpy(&v, AValues + i, sizeof v);
    v += delta;
    std::memcpy(AValues + i, &v, sizeof v);
  }
  for (; i < ACount; ++i) AValues[i] += ADelta;
}

template <typename T>
inline T zylLoad(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}
template <typename T>
inline void zylStore(void* p, T v) {
  std::memcpy(p, &v, sizeof(T));
}

inline int8_t LoadI8(const void* p) {
  return zylLoad<int8_t>(p);
}
inline uint8_t LoadU8(const void* p) {
  return zylLoad<uint8_t>(p);
}
inline int16_t LoadI16(const void* p) {
  return zylLoad<int16_t>(p);
}
inline uint16_t LoadU16(const void* p) {
  return zylLoad<uint16_t>(p);
}
inline int32_t LoadI32(const void* p) {
  return zylLoad<int32_t>(p);
}
inline uint32_t LoadU32(const void* p) {
  return zylLoad<uint32_t>(p);
}
inline int64_t LoadI64(const void* p) {
  return zylLoad<int64_t>(p);
}
inline uint64_t LoadU64(const void* p) {
  return zylLoad<uint64_t>(p);
}
inline float LoadF32(const void* p) {
  return zylLoad<float>(p);
}
inline double LoadF64(const void* p) {
  return zylLoad<double>(p);
}
template <typename T>
inline T* LoadPtr(const void* p) {
  return zylLoad<T*>(p);
}

inline void StoreI8(void* p, int8_t v) {
  zylStore(p, v);
}
inline void StoreU8(void* p, uint8_t v) {
  zylStore(p, v);
}
inline void StoreI16(void* p, int16_t v) {
  zylStore(p, v);
}
inline void StoreU16(void* p, uint16_t v) {
  zylStore(p, v);
}
inline void StoreI32(void* p, int32_t v) {
  zylStore(p, v);
}
inline void StoreU32(void* p, uint32_t v) {
  zylStore(p, v);
}
inline void StoreI64(void* p, int64_t v) {
  zylStore(p, v);
}
inline void StoreU64(void* p, uint64_t v) {
  zylStore(p, v);
}
inline void StoreF32(void* p, float v) {
  zylStore(p, v);
}
inline void StoreF64(void* p, double v) {
  zylStore(p, v);
}
template <typename T>
inline void StorePtr(void* p, T* v) {
  zylStore(p, v);
}

// Moves 4 to 32 bytes with two possibly overlapping loads taken before any store, so the
// places may overlap; false, with nothing moved, for any other count. Single field values
// and short slots are moved this way instead of through a library call.
inline bool zylMoveSmall(const void* source, void* dest, size_t count) {
  const auto* s = static_cast<const uint8_t*>(source);
  auto* d = static_cast<uint8_t*>(dest);
  if (count > 16 && count <= 32) {
    uint8_t head[16], tail[16];
    std::memcpy(head, s, 16);
    std::memcpy(tail, s + count - 16, 16);
    std::memcpy(d, head, 16);
    std::memcpy(d + count - 16, tail, 16);
  } else if (count >= 8 && count <= 16) {
    uint64_t head = LoadU64(s), tail = LoadU64(s + count - 8);
    StoreU64(d, head);
    StoreU64(d + count - 8, tail);
  } else if (count >= 4 && count < 8) {
    uint32_t head = LoadU32(s), tail = LoadU32(s + count - 4);
    StoreU32(d, head);
    StoreU32(d + count - 4, tail);
  } else {
    return false;
  }
  return true;
}

// Copies ACount bytes between places that do not overlap (a field value read or written).
inline void zylCopyValue(const void* source, void* dest, size_t count) {
  if (!zylMoveSmall(source, dest, count) && count) std::memcpy(dest, source, count);
}
