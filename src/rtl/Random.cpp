/*
 * Produces pseudo-random numbers from a four-word state that a seed fills and NextBits advances.
 * Next and NextDouble shape those bits into a range. The free functions do the same on one shared
 * generator, taking its lock for each call.
 */
#include "rtl/Random.h"

#include <chrono>
#include <mutex>
#include <random>

using namespace zyl;

namespace {

// Advances x itself, so repeated calls on one seed give different words.
uint64_t SplitMix64(uint64_t& x) {
  uint64_t z = (x += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

uint64_t Rotl(uint64_t x, int k) {
  // k must lie in 1..63, since a shift by 64 is undefined.
  return (x << k) | (x >> (64 - k));
}

struct Global {
  std::mutex Lock;
  TRandomSource Source{0};
};

Global& TheGlobal() {
  static Global g;
  return g;
}

}  // namespace

TRandomSource::TRandomSource(uint64_t seed) {
  // splitmix64 never yields four zero words, the one state xoshiro cannot leave.
  for (uint64_t& s : FState) s = SplitMix64(seed);
}

uint64_t TRandomSource::NextBits() {
  // Taken before the state changes, as is t below.
  const uint64_t result = Rotl(FState[1] * 5, 7) * 9;
  const uint64_t t = FState[1] << 17;
  FState[2] ^= FState[0];
  FState[3] ^= FState[1];
  FState[1] ^= FState[2];
  FState[0] ^= FState[3];
  FState[2] ^= t;
  FState[3] = Rotl(FState[3], 45);
  return result;
}

int64_t TRandomSource::Next(int64_t range) {
  if (range <= 0) return 0;
  const auto r = static_cast<uint64_t>(range);
  // Reject the top partial block of 2^64 values so every result is equally likely.
  const uint64_t limit = UINT64_MAX - (UINT64_MAX % r + 1) % r;
  uint64_t x;
  do {
    x = NextBits();
  } while (x > limit);
  return static_cast<int64_t>(x % r);
}

double TRandomSource::NextDouble() {
  // The largest result is 1 - 2^-53, so 1 never occurs.
  return static_cast<double>(NextBits() >> 11) * 0x1.0p-53;
}

void zyl::Randomize() {
  std::random_device rd;
  const uint64_t entropy = (static_cast<uint64_t>(rd()) << 32) ^ rd();
  const auto clock =
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  RandSeed(entropy ^ clock);
}

void zyl::RandSeed(uint64_t seed) {
  Global& g = TheGlobal();
  std::lock_guard lock(g.Lock);
  g.Source = TRandomSource(seed);
}

int64_t zyl::Random(int64_t range) {
  Global& g = TheGlobal();
  std::lock_guard lock(g.Lock);
  return g.Source.Next(range);
}

double zyl::Random() {
  Global& g = TheGlobal();
  std::lock_guard lock(g.Lock);
  return g.Source.NextDouble();
}
