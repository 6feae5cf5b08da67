// Seedable pseudo-random numbers: a generator object, and a process-wide one for callers
// that need no reproducible sequence.
#pragma once

#include <cstdint>

// xoshiro256** seeded through splitmix64: fast, 2^256 - 1 period, same sequence for the
// same seed on every platform. Not for cryptography.
class TRandomSource {
 public:
  explicit TRandomSource(uint64_t seed);
  // A uniform integer with 0 <= r < range; 0 when range <= 0.
  int64_t Next(int64_t range);
  // A uniform double with 0 <= r < 1 (53 random bits).
  double NextDouble();
  // 64 random bits.
  uint64_t NextBits();

 private:
  uint64_t FState[4];
};

namespace zyl {
// The process-wide generator starts from seed 0, as a fixed sequence, until one of these.
// Reseeds the process-wide generator from the clock and the system's entropy source.
void Randomize();
// Reseeds the process-wide generator so that its sequence repeats.
void RandSeed(uint64_t seed);
// Process-wide forms of Next and NextDouble; safe to call from several threads.
int64_t Random(int64_t range);
double Random();
}  // namespace zyl
