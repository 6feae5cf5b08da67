#include "storage/zylMove.h"

namespace {

void MoveGeneric(const void* source, void* dest, size_t count) {
  std::memmove(dest, source, count);
}

// Most record moves are short slots. Up to 16 bytes the move is done with two
// possibly overlapping 8-byte (or 4/2/1-byte) loads taken before any store, which
// is overlap-safe; longer blocks go to the C library's move.
void MoveShortFirst(const void* source, void* dest, size_t count) {
  const auto* s = static_cast<const uint8_t*>(source);
  auto* d = static_cast<uint8_t*>(dest);
  if (count >= 8 && count <= 16) {
    uint64_t a = LoadU64(s), b = LoadU64(s + count - 8);
    StoreU64(d, a);
    StoreU64(d + count - 8, b);
  } else if (count >= 4 && count < 8) {
    uint32_t a = LoadU32(s), b = LoadU32(s + count - 4);
    StoreU32(d, a);
    StoreU32(d + count - 4, b);
  } else if (count < 4) {
    uint8_t tmp[4];
    for (size_t i = 0; i < count; ++i) tmp[i] = s[i];
    for (size_t i = 0; i < count; ++i) d[i] = tmp[i];
  } else {
    std::memmove(dest, source, count);
  }
}

TzylMoveProc ChooseMove() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("sse2")) return MoveShortFirst;
#endif
  return MoveGeneric;
}

}  // namespace

TzylMoveProc zylMoveProc = ChooseMove();

const char* zylMoveRoutineName() {
  return zylMoveProc == MoveShortFirst ? "short-first" : "generic";
}
