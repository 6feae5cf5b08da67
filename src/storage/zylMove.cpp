#include "storage/zylMove.h"

namespace {

void MoveGeneric(const void* source, void* dest, size_t count) {
  std::memmove(dest, source, count);
}

// Most record moves are short slots. Up to 32 bytes the move is done with two
// possibly overlapping loads taken before any store, which is overlap-safe; longer
// blocks go to the C library's move.
void MoveShortFirst(const void* source, void* dest, size_t count) {
  if (zylMoveSmall(source, dest, count)) return;
  const auto* s = static_cast<const uint8_t*>(source);
  auto* d = static_cast<uint8_t*>(dest);
  if (count < 4) {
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
